/*
 * Sets a server's content folder and lock file aside before a change and puts them back when the
 * change fails. copy_for_transaction fills a FolderTransaction, keep_before_change extends its
 * name lists while the change runs, and restore_from_transaction reads it to choose what to clear
 * and copy back. An unlinked content folder travels as a whole tree, a linked one name by name
 * through the `kept` handle. copy_before_change stands apart: it makes a copy and records nothing
 * to restore from.
 */
#include "commands/storage/folder_transaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
using platform::ItemType;
namespace {

// An empty sentence leaves out the ": " too, so the error stands alone.
std::unexpected<std::string> failed(std::string_view sentence, std::string_view error) {
  if (sentence.empty()) return std::unexpected(std::string(error));
  return std::unexpected(fmt::format("{}: {}", sentence, error));
}

std::expected<void, std::string> with_sentence(std::expected<void, std::string> step, std::string_view sentence) {
  if (!step) return failed(sentence, step.error());
  return {};
}

template <class T>
std::expected<T, std::string> with_sentence(std::expected<T, std::string> step, std::string_view sentence) {
  if (!step) return failed(sentence, step.error());
  return step;
}

// The names a change recorded, put back inside the linked content folder: what it added goes,
// what it copied comes back over what it wrote there.
std::expected<void, std::string> put_back_by_name(const FolderTransaction& transaction, const platform::FolderHandle& content,
                                                  const TransactionTexts& texts) {
  // A name recorded as added but never written is no failure here, as remove_entry accepts a
  // missing item. A folder with files in it at such a name stops the restore.
  for (const std::string& name : transaction.added) TRY(with_sentence(remove_entry(content, name), texts.clear_content));
  for (const std::string& name : transaction.copied) {
    // Cleared before the copy because copying a folder's tree over another keeps files that only
    // the target has, and what the change put there would survive.
    TRY(with_sentence(remove_item(content, name), texts.clear_content));
    TRY(with_sentence(copy_item(*transaction.kept, name, content, name), texts.restore_content));
  }
  return {};
}

}  // namespace

std::expected<FolderTransaction, std::string> copy_for_transaction(const fs::path& folder, const TransactionItems& items) {
  const platform::FolderHandle server = TRY(with_sentence(hold_folder(items.server_folder), items.texts.make_folder));
  FolderTransaction transaction{server.path_of(folder), folder};
  TRY(with_sentence(make_folder(server, folder), items.texts.make_folder));
  // An owned string, since keep_before_change gets no TransactionItems to take the sentence from.
  transaction.keep_failed = std::string(items.texts.copy_content);
  // The type is read apart from the opening below: the opened handle is of the folder behind a
  // link and no longer shows that a link led there.
  const platform::ItemInfo standing = TRY(with_sentence(item_info(server, items.content_folder), items.texts.copy_content));
  auto content = TRY(with_sentence(open_linkable_folder(server, items.content_folder), items.texts.copy_content));
  if (content && standing.type == ItemType::link) {
    // A folder kept elsewhere may be shared and large, with the user's other files in it.
    transaction.by_name = true;
    transaction.kept = std::make_shared<const platform::FolderHandle>(
        TRY(with_sentence(make_folder(server, folder / items.content_copy), items.texts.copy_content)));
    transaction.had_content_folder = true;
  } else if (content) {
    TRY(with_sentence(copy_tree(*content, server, folder / items.content_copy, InnerLinks::copy_as_link),
                      items.texts.copy_content));
    transaction.had_content_folder = true;
  }
  // With nothing or a folder at the lock path had_lock_file stays false, and the restore then
  // clears that path without copying anything back.
  const platform::ItemInfo lock = TRY(with_sentence(item_info(server, items.lock_file), items.texts.copy_lock));
  if (lock.type == ItemType::file || lock.type == ItemType::link) {
    TRY(with_sentence(copy_item(server, items.lock_file, server, folder / items.lock_file), items.texts.copy_lock));
    transaction.had_lock_file = true;
  }
  return transaction;
}

std::expected<void, std::string> keep_before_change(FolderTransaction& transaction, const platform::FolderHandle& content,
                                                    std::string_view name) {
  if (!transaction.by_name) return {};
  const std::string entry(name);
  // The first call for a name decides. If "a.jar" is replaced and later removed, a second copy
  // would put the replaced file over the original in `kept`.
  if (std::ranges::find(transaction.copied, entry) != transaction.copied.end() ||
      std::ranges::find(transaction.added, entry) != transaction.added.end()) {
    return {};
  }
  TRY(with_sentence(plain_file_name(entry, "파일"), transaction.keep_failed));
  // The name is recorded only after copy_item succeeded, so after a failure it is in neither list
  // and a restore leaves it alone. The change must not touch the name then.
  if (TRY(with_sentence(copy_item(content, entry, *transaction.kept, entry), transaction.keep_failed))) {
    transaction.copied.push_back(entry);
  } else {
    transaction.added.push_back(entry);
  }
  return {};
}

std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items) {
  const TransactionTexts& texts = items.texts;
  const platform::FolderHandle server = TRY(with_sentence(hold_folder(items.server_folder), texts.clear_content));
  const fs::path copy = transaction.relative / items.content_copy;
  if (transaction.by_name) {
    // The user's link stays; inside it only the names the change touched are put back.
    auto target = TRY(with_sentence(open_linkable_folder(server, items.content_folder), texts.clear_content));
    if (!target) return failed(texts.clear_content, common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    TRY(put_back_by_name(transaction, *target, texts));
  } else {
    // Runs without a copy as well: when no content folder stood there before, whatever the change
    // made at that name has to go.
    TRY(with_sentence(remove_item(server, items.content_folder), texts.clear_content));
    if (transaction.had_content_folder) {
      TRY(with_sentence(copy_tree(server, copy, server, items.content_folder), texts.restore_content));
    }
  }
  TRY(with_sentence(items.lock_clearing == LockClearing::whole_tree ? remove_item(server, items.lock_file)
                                                                    : remove_entry(server, items.lock_file),
                    texts.clear_lock));
  if (transaction.had_lock_file) {
    // copy_item answers false, not an error, when its source is missing. As the lock was there
    // before, a lost copy is turned into a failure instead of a restore that seems complete.
    const bool copied = TRY(with_sentence(copy_item(server, transaction.relative / items.lock_file, server, items.lock_file),
                                          texts.restore_lock));
    if (!copied) return failed(texts.restore_lock, common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return {};
}

std::expected<void, std::string> copy_before_change(const platform::FolderHandle& server, std::string_view content_folder,
                                                    std::span<const std::string> changed, const fs::path& copy) {
  const auto folder = TRY(open_linkable_folder(server, content_folder));
  if (!folder) return {};
  const platform::ItemInfo standing = TRY(item_info(server, content_folder));
  if (standing.type != ItemType::link) return copy_tree(*folder, server, copy, InnerLinks::copy_as_link);
  TRY(make_folder(server, copy));
  for (const std::string& name : changed) {
    // A name that is not a single plain component is skipped without an error, so `copy / name`
    // stays directly inside `copy`. The label is empty because the text is dropped.
    if (!plain_file_name(name, "")) continue;
    const platform::ItemInfo item = TRY(item_info(*folder, name));
    // Missing names and folders are passed over; a FIFO, socket or device still reaches copy_item,
    // which refuses it and ends the copy.
    if (item.type == ItemType::none || item.type == ItemType::folder) continue;
    TRY(copy_item(*folder, name, server, copy / name));
  }
  return {};
}

}  // namespace storage
