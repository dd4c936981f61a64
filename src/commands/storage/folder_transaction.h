#pragma once

// The copy of a content folder and its lock file that precedes a change of the folder (the
// market's "plugins" or "mods" with "quellorin-market-lock.json", the recommended mods' "mods"
// with "modpack-lock.json"), and the restore from it after a failure. Every copy and removal
// passes the test seam of file_faults.h.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace storage {

struct FolderTransaction {
  std::filesystem::path folder;     // the transaction folder; it stays after the operation
  bool had_content_folder = false;  // the content folder was a folder (and was copied)
  bool had_lock_file = false;       // the lock was a regular file (and was copied)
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
  std::filesystem::path content_folder;
  std::string_view content_copy;  // the name of its copy in the transaction folder
  std::filesystem::path lock_file;  // its copy keeps its name
  LockClearing lock_clearing;
  const TransactionTexts& texts;
};

// Makes `folder` with its parents, then copies the content folder (when it is a folder) and the
// lock (when it is a regular file) into it. A failure leaves the partly filled folder.
std::expected<FolderTransaction, std::string> copy_for_transaction(const std::filesystem::path& folder,
                                                                   const TransactionItems& items);

// In this order, each step only after the one before succeeded: clears the content folder, copies
// its copy back when there was one, clears the lock, copies its copy back when there was one.
std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items);

}  // namespace storage
