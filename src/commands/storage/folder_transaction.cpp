#include "commands/storage/folder_transaction.h"

#include <fmt/format.h>

#include <system_error>

#include "commands/storage/file_tree.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> failed(std::string_view sentence, std::string_view error) {
  if (sentence.empty()) return std::unexpected(std::string(error));
  return std::unexpected(fmt::format("{}: {}", sentence, error));
}

std::expected<void, std::string> with_sentence(std::expected<void, std::string> step, std::string_view sentence) {
  if (!step) return failed(sentence, step.error());
  return {};
}

}  // namespace

std::expected<FolderTransaction, std::string> copy_for_transaction(const fs::path& folder, const TransactionItems& items) {
  FolderTransaction transaction{folder};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(items.texts.make_folder, common::error_text(ec));
  if (fs::is_directory(items.content_folder, ec)) {
    TRY(with_sentence(copy_dir_recursive(items.content_folder, folder / items.content_copy), items.texts.copy_content));
    transaction.had_content_folder = true;
  }
  if (fs::is_regular_file(items.lock_file, ec)) {
    TRY(with_sentence(copy_file_replacing(items.lock_file, folder / items.lock_file.filename()), items.texts.copy_lock));
    transaction.had_lock_file = true;
  }
  return transaction;
}

std::expected<void, std::string> restore_from_transaction(const FolderTransaction& transaction,
                                                          const TransactionItems& items) {
  const TransactionTexts& texts = items.texts;
  TRY(with_sentence(remove_path_if_present(items.content_folder), texts.clear_content));
  if (transaction.had_content_folder) {
    TRY(with_sentence(copy_dir_recursive(transaction.folder / items.content_copy, items.content_folder),
                      texts.restore_content));
  }
  TRY(with_sentence(items.lock_clearing == LockClearing::whole_tree ? remove_path_if_present(items.lock_file)
                                                                    : remove_entry_if_present(items.lock_file),
                    texts.clear_lock));
  if (transaction.had_lock_file) {
    TRY(with_sentence(copy_file_replacing(transaction.folder / items.lock_file.filename(), items.lock_file),
                      texts.restore_lock));
  }
  return {};
}

}  // namespace storage
