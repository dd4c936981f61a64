#pragma once

// The copy of a content folder and its lock file that precedes a change of the folder (the
// market's "plugins" or "mods" with "quellorin-market-lock.json", the recommended mods' "mods"
// with "modpack-lock.json"), and the restore from it after a failure. Every step is taken below
// the held server folder (beneath.h); the content folder may be a link the user made to keep it
// elsewhere, and then stays that link: its copy is of what it holds, and the restore puts back
// inside it only what the change made differ. Every copy and removal passes the test seam of
// file_faults.h.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace storage {

struct FolderTransaction {
  std::filesystem::path folder;     // the transaction folder; it stays after the operation
  std::filesystem::path relative;   // the same below the server folder
  bool had_content_folder = false;  // the content folder was a folder (and was copied)
  bool had_lock_file = false;       // the lock was a file or a link (and was copied as it was)
};

// Each kind's sentences; the file system's (or the copy's) text follows after ": ".
struct TransactionTexts {
  std::string_view make_folder;  // empty: the file system's text alone
  std::string_view copy_content;
  std::string_view copy_lock;
  std::string_view clear_content;
  std::string_view restore_content;
  std::string_view clear_lock;
  std::string_view restore_lock;
};

// What the restore clears at the lock path: the market removes a folder there whole; the
// recommended mods remove a file, a link or an empty folder, and a folder with files in it stays
// and fails the restore.
enum class LockClearing { whole_tree, entry_only };

struct TransactionItems {
  std::filesystem::path server_folder;
  std::string content_folder;  // its name at the server folder's top: "plugins" or "mods"
  std::string_view content_copy;    // the name of its copy in the transaction folder
  std::string lock_file;       // its name at the top; its copy keeps the name
  LockClearing lock_clearing;
  const TransactionTexts& texts;
};

// Makes `folder` (below the server folder) with its parents, then copies the content folder (when
// it is a folder, or a link to one) and the lock (when it is a file or a link) into it. A failure
// leaves the partly filled folder.
std::expected<FolderTransaction, std::string> copy_for_transaction(const std::filesystem::path& folder,
                                                                   const TransactionItems& items);

// In this order, each step only after the one before succeeded: clears the content folder, copies
// its copy back when there was one, clears the lock, copies its copy back when there was one. A
// content folder that is a link stays the link: inside it every entry the copy lacks goes, and
// every one that differs from the copy (or is missing) comes back from it.
std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items);

}  // namespace storage
