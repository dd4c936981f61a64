#pragma once

// The copy of a content folder and its lock file that precedes a change of the folder (the
// market's "plugins" or "mods" with "quellorin-market-lock.json", the recommended mods' "mods"
// with "modpack-lock.json"), and the restore from it after a failure. Every step is taken below
// the held server folder (beneath.h). The content folder may be a link the user made to keep it
// elsewhere (a folder shared by several servers, with other files of the user's in it), and then
// stays that link and is never copied whole: each name the change writes or removes in it is
// copied just before (`keep_before_change`), and the restore takes away only the names the change
// added and puts back only the names it copied; nothing else there is listed, read or touched.
// Every copy and removal passes the test seam of file_faults.h.

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_handle.h"

namespace storage {

struct FolderTransaction {
  std::filesystem::path folder;     // the transaction folder; it stays after the operation
  std::filesystem::path relative;   // the same below the server folder
  bool had_content_folder = false;  // the content folder was a folder (and was copied)
  bool had_lock_file = false;       // the lock was a file or a link (and was copied as it was)
  // The content folder is followed through its link: it is kept name by name in `kept` (the
  // transaction folder's copy of it), `copied` what stood at a name before the change touched it,
  // `added` the names that were not there.
  bool by_name = false;
  std::shared_ptr<const platform::FolderHandle> kept;
  std::vector<std::string> copied, added;
  std::string keep_failed;  // the sentence of a failed copy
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
// it is a folder; one followed through its link is kept name by name instead) and the lock (when it
// is a file or a link) into it. A failure leaves the partly filled folder.
std::expected<FolderTransaction, std::string> copy_for_transaction(const std::filesystem::path& folder,
                                                                   const TransactionItems& items);

// To be called by the change just before it writes or removes the entry `name` of the content
// folder (`content`, as the change holds it): for a folder kept name by name, what stands at the
// name is copied into the transaction folder as what it is, or the name is recorded as added when
// nothing does; once for each name. Nothing for a content folder copied whole.
std::expected<void, std::string> keep_before_change(FolderTransaction& transaction, const platform::FolderHandle& content,
                                                    std::string_view name);

// In this order, each step only after the one before succeeded: clears the content folder, copies
// its copy back when there was one, clears the lock, copies its copy back when there was one. A
// content folder kept name by name stays the link: inside it the names recorded as added go and
// the names copied come back from the copy.
std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items);

// The copy a single change of a content folder ("plugins", "mods") takes first, into `copy` below
// the server folder: the whole folder, or, for one followed through its link, only the entries
// named in `changed` that stand there as a file or a link (as the link). A missing content folder
// copies nothing. A failure answers the file system's text alone.
std::expected<void, std::string> copy_before_change(const platform::FolderHandle& server, std::string_view content_folder,
                                                    std::span<const std::string> changed,
                                                    const std::filesystem::path& copy);

}  // namespace storage
