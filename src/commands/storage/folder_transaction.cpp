#include "commands/storage/folder_transaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
using platform::ItemType;
namespace {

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

// An entry the change left as the copy has it: a file of the same size and time (copies keep the
// time, and the change writes new files), a link to the same place.
bool unchanged(const platform::ItemInfo& live, const platform::ItemInfo& kept, const platform::FolderHandle& folder,
               const platform::FolderHandle& copy, const std::string& name) {
  if (live.type != kept.type) return false;
  if (live.type == ItemType::file) return live.size == kept.size && live.modified_ns == kept.modified_ns;
  if (live.type == ItemType::link) {
    auto a = folder.read_link(name);
    auto b = copy.read_link(name);
    return a && b && *a == *b;
  }
  return false;
}

// The linked content folder made to hold what its copy holds, inside its own target: what the
// change added goes, what it replaced or removed comes back, and what it left alone stays.
std::expected<void, std::string> put_back_inside(const platform::FolderHandle& folder, const platform::FolderHandle& copy,
                                                 const TransactionTexts& texts) {
  auto live = folder.list();
  if (!live) return failed(texts.clear_content, step_error_text(live.error(), folder.path()));
  auto kept = copy.list();
  if (!kept) return failed(texts.restore_content, step_error_text(kept.error(), copy.path()));
  for (const platform::ListedItem& entry : *live) {
    const bool in_copy = std::ranges::any_of(*kept, [&](const platform::ListedItem& k) { return k.name == entry.name; });
    if (!in_copy) TRY(with_sentence(remove_item(folder, entry.name), texts.clear_content));
  }
  for (const platform::ListedItem& entry : *kept) {
    const platform::ItemInfo now = TRY(with_sentence(item_info(folder, entry.name), texts.restore_content));
    const platform::ItemInfo then = TRY(with_sentence(item_info(copy, entry.name), texts.restore_content));
    if (now.type == ItemType::folder && then.type == ItemType::folder) {
      const platform::FolderHandle inner = TRY(with_sentence(open_folder(folder, entry.name), texts.restore_content));
      const platform::FolderHandle inner_copy = TRY(with_sentence(open_folder(copy, entry.name), texts.restore_content));
      TRY(put_back_inside(inner, inner_copy, texts));
      continue;
    }
    if (unchanged(now, then, folder, copy, entry.name)) continue;
    TRY(with_sentence(remove_item(folder, entry.name), texts.clear_content));
    TRY(with_sentence(copy_item(copy, entry.name, folder, entry.name), texts.restore_content));
  }
  return {};
}

}  // namespace

std::expected<FolderTransaction, std::string> copy_for_transaction(const fs::path& folder, const TransactionItems& items) {
  const platform::FolderHandle server = TRY(with_sentence(hold_folder(items.server_folder), items.texts.make_folder));
  FolderTransaction transaction{server.path_of(folder), folder};
  TRY(with_sentence(make_folder(server, folder), items.texts.make_folder));
  auto content = TRY(with_sentence(open_linkable_folder(server, items.content_folder), items.texts.copy_content));
  if (content) {
    TRY(with_sentence(copy_tree(*content, server, folder / items.content_copy, InnerLinks::copy_as_link),
                      items.texts.copy_content));
    transaction.had_content_folder = true;
  }
  const platform::ItemInfo lock = TRY(with_sentence(item_info(server, items.lock_file), items.texts.copy_lock));
  if (lock.type == ItemType::file || lock.type == ItemType::link) {
    TRY(with_sentence(copy_item(server, items.lock_file, server, folder / items.lock_file), items.texts.copy_lock));
    transaction.had_lock_file = true;
  }
  return transaction;
}

std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items) {
  const TransactionTexts& texts = items.texts;
  const platform::FolderHandle server = TRY(with_sentence(hold_folder(items.server_folder), texts.clear_content));
  const fs::path copy = transaction.relative / items.content_copy;
  const platform::ItemInfo content = TRY(with_sentence(item_info(server, items.content_folder), texts.clear_content));
  if (content.type == ItemType::link && transaction.had_content_folder) {
    // The user's link stays; what it leads to is put back as it was.
    auto target = TRY(with_sentence(open_linkable_folder(server, items.content_folder), texts.clear_content));
    if (!target) return failed(texts.clear_content, common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    const platform::FolderHandle kept = TRY(with_sentence(open_folder(server, copy), texts.restore_content));
    TRY(put_back_inside(*target, kept, texts));
  } else {
    TRY(with_sentence(remove_item(server, items.content_folder), texts.clear_content));
    if (transaction.had_content_folder) {
      TRY(with_sentence(copy_tree(server, copy, server, items.content_folder), texts.restore_content));
    }
  }
  TRY(with_sentence(items.lock_clearing == LockClearing::whole_tree ? remove_item(server, items.lock_file)
                                                                    : remove_entry(server, items.lock_file),
                    texts.clear_lock));
  if (transaction.had_lock_file) {
    const bool copied = TRY(with_sentence(copy_item(server, transaction.relative / items.lock_file, server, items.lock_file),
                                          texts.restore_lock));
    if (!copied) return failed(texts.restore_lock, common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return {};
}

}  // namespace storage
