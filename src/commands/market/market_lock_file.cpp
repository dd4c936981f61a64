/*
 * Keeps the record of what the market put into a server folder, and changes that record and the
 * content folder together. Reading the lock also merges in mods known only from the modpack
 * record, so listing and removal see one combined list. A removal claims the server's market job,
 * copies the content folder and lock, then takes the update gate, deletes the files and rewrites
 * the lock. If a step after the copy fails, the copy is put back and both failure texts can reach
 * the caller.
 */
#include "commands/market/market_lock_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/market/request_checks.h"
#include "commands/models/app_state.h"
#include "commands/models/modpack_records.h"
#include "commands/models/server_instance.h"
#include "commands/models/stored_file.h"
#include "commands/server/status.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "json/record.h"

namespace market {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockName = "quellorin-market-lock.json";

std::string text_with(std::string_view sentence, const std::error_code& ec, const fs::path& file) {
  return fmt::format("{}: {}", sentence, storage::step_error_text(ec, file));
}

constexpr storage::TransactionTexts kTransactionTexts{
    .make_folder = "마켓 백업 폴더를 만들지 못했습니다",
    .copy_content = "기존 마켓 폴더를 백업하지 못했습니다",
    .copy_lock = "기존 마켓 잠금 파일을 백업하지 못했습니다",
    .clear_content = "실패한 마켓 폴더를 정리하지 못했습니다",
    .restore_content = "마켓 폴더를 복원하지 못했습니다",
    .clear_lock = "실패한 마켓 잠금 파일을 정리하지 못했습니다",
    .restore_lock = "마켓 잠금 파일을 복원하지 못했습니다",
};

// Backup and restore both build their description here, so what is put back is what was copied.
// The content folder goes by its bare name, such as "mods", and is kept under "content" in the
// copy.
storage::TransactionItems transaction_items(const MarketPaths& paths) {
  return {paths.server_folder,     paths.content_folder.filename().string(), "content",
          paths.lock_file.filename().string(), storage::LockClearing::whole_tree, kTransactionTexts};
}

// The recommended mods a Fabric server got before the market recorded them stand in its
// "modpack-lock.json" alone. They are the program's own files as the market's are: each one still
// in "mods" that the market's lock does not name (by project or file) reads as its item, with no
// version id, digest or install time known, so the market lists, updates and removes it; the
// lock's next write keeps it.
void take_in_recommended_mods(const platform::FolderHandle& server, MarketLock& lock) {
  // This record only adds to the lock, so one that is absent, unreadable, not UTF-8 or not a JSON
  // object leaves the lock as it was and reports nothing.
  auto text = storage::read_managed_file(server, "modpack-lock.json", stored_file::kRecordReadLimit);
  if (!text || !*text || !utf8::valid(**text)) return;
  auto value = json::parse(**text);
  if (!value || !value->is_object() || value->value("loader", nlohmann::json()) != "fabric") return;
  const auto mods = value->find("mods");
  if (mods == value->end() || !mods->is_array()) return;
  auto mods_folder = storage::open_linkable_folder(server, "mods");
  if (!mods_folder || !*mods_folder) return;
  for (const auto& element : *mods) {
    auto mod = read_mod_info_value(element);
    // Removal finds items by project id. An entry with no id could not be singled out, and
    // removing the id "local" would take every item that carries it.
    if (!mod || mod->projectId.empty() || mod->projectId == "local") continue;
    // The name comes from a file on disk and later serves to delete an entry, so it must pass the
    // JAR name check before it enters the lock.
    if (!storage::require_jar_file_name(mod->fileName)) continue;
    // The search covers items added earlier in this loop too, so two entries with the same
    // project, or with "A.jar" and "a.jar" as files, yield one item.
    const bool named = std::ranges::any_of(lock.items, [&](const MarketInstalledItem& item) {
      return item.projectId == mod->projectId || common::ascii_iequals(item.fileName, mod->fileName);
    });
    if (named) continue;
    // Removing an item does not edit "modpack-lock.json". Without this look at the folder, a mod
    // deleted through the market would return to the list at the next read.
    auto there = (*mods_folder)->info(mod->fileName);
    if (!there || there->type == platform::ItemType::none) continue;
    MarketInstalledItem item;
    item.projectId = mod->projectId;
    item.title = mod->name;
    item.versionNumber = mod->version;
    item.fileName = mod->fileName;
    item.loader = "fabric";
    item.kind = "mod";
    item.required = mod->required;
    lock.items.push_back(std::move(item));
  }
}

}  // namespace

// For a server at "/srv/a" with the content folder "mods" this gives "/srv/a", "/srv/a/mods" and
// the lock directly in "/srv/a". Nothing is touched on disk.
MarketPaths market_paths(const ServerInstance& server, const MarketTarget& target) {
  fs::path folder(server.path);
  return {folder, folder / target.content_folder, folder / std::string(kLockName)};
}

std::expected<MarketLock, std::string> read_market_lock(const platform::FolderHandle& server) {
  const fs::path name(kLockName);
  auto text = storage::read_managed_file(server, name, stored_file::kRecordReadLimit);
  // An absent lock is no error, but a read that fails is: the previous copy is tried only in the
  // first case, so a refused lock is not quietly replaced by older data.
  if (text && !*text) text = storage::read_managed_file(server, storage::previous_copy_path(name), stored_file::kRecordReadLimit);
  if (!text) return std::unexpected(fmt::format("마켓 잠금 파일을 읽지 못했습니다: {}", text.error()));
  MarketLock lock;
  // When neither the lock nor its previous copy stands, the lock starts empty and can still gain
  // recommended mods below.
  if (*text) {
    if (!utf8::valid(**text)) return std::unexpected(std::string("마켓 잠금 파일을 읽지 못했습니다: stream did not contain valid UTF-8"));
    auto read = json::from_text<MarketLock>(**text);
    // A malformed lock stops the operation. Treating it as empty would let the next write replace
    // the record of what is installed.
    if (!read) return std::unexpected(fmt::format("마켓 잠금 파일 형식이 올바르지 않습니다: {}", read.error()));
    lock = std::move(*read);
  }
  // The merge happens in memory at each read. A caller that only lists writes nothing, while one
  // that writes the lock afterwards makes the merged items permanent.
  take_in_recommended_mods(server, lock);
  return lock;
}

std::expected<void, std::string> write_market_lock(const platform::FolderHandle& server, const MarketLock& lock) {
  const fs::path name(kLockName);
  auto written = storage::replace_file_atomically(server, name, json::to_pretty(lock), storage::json_store_siblings(name));
  if (written) return {};
  std::string_view sentence;
  // The failed step picks the sentence, and the file system's own text is appended after the
  // switch together with the lock's path.
  switch (written.error().step) {
    case storage::ReplaceStep::CreateTemporary:
    case storage::ReplaceStep::WriteTemporary: sentence = "마켓 잠금 파일을 임시 저장하지 못했습니다"; break;
    case storage::ReplaceStep::RemoveOldPrevious: sentence = "이전 마켓 잠금 파일을 정리하지 못했습니다"; break;
    case storage::ReplaceStep::KeepPrevious: sentence = "기존 마켓 잠금 파일을 보존하지 못했습니다"; break;
    case storage::ReplaceStep::MoveIntoPlace: sentence = "마켓 잠금 파일을 저장하지 못했습니다"; break;
    // The new lock is in place already; the failure is still reported.
    case storage::ReplaceStep::RemovePrevious: sentence = "이전 마켓 잠금 파일을 정리하지 못했습니다"; break;
  }
  return std::unexpected(text_with(sentence, written.error().error, server.path_of(name)));
}

// The answer holds copies, so the removal can go on using them after it has erased the same items
// from the lock.
std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id) {
  std::vector<MarketInstalledItem> out;
  for (const auto& item : items) {
    if (item.projectId == project_id) out.push_back(item);
  }
  return out;
}

void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id) {
  std::erase_if(items, [&](const MarketInstalledItem& item) { return item.projectId == project_id; });
}

// Must run before the first change to the content folder or lock, since the returned transaction
// is what a rollback restores from. The timestamped name keeps the copies of separate operations
// apart.
std::expected<storage::FolderTransaction, std::string> backup_market_content(const MarketPaths& paths) {
  const fs::path folder = fs::path("backups") / "market" /
                          fmt::format("{}-transaction", storage::make_timestamped_id("market"));
  return storage::copy_for_transaction(folder, transaction_items(paths));
}

std::expected<void, std::string> restore_market_content(const MarketPaths& paths,
                                                        const storage::FolderTransaction& transaction) {
  return storage::restore_from_transaction(transaction, transaction_items(paths));
}

std::string rollback_market_operation(const MarketPaths& paths, const storage::FolderTransaction& transaction,
                                      std::string_view failure) {
  // If the restore fails as well, the text carries both reasons, the original failure first,
  // because the folder may then be in neither the old nor the new state.
  if (auto restored = restore_market_content(paths, transaction); !restored) {
    return fmt::format("마켓 작업 실패 후 자동 복원에도 실패했습니다: {} / {}", failure, restored.error());
  }
  return fmt::format("마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: {}", failure);
}

// Answers the names as the folder spells them: asked for "sodium.jar", it can return both
// "Sodium.jar" and "sodium.jar" where the disk tells them apart. A folder that cannot be listed
// gives the same empty answer as one without a match.
std::vector<std::string> content_entries_named(const platform::FolderHandle& folder, std::string_view name) {
  std::vector<std::string> out;
  auto listing = folder.list();
  if (!listing) return out;
  for (const platform::ListedItem& entry : *listing) {
    if (common::ascii_iequals(entry.name, name)) out.push_back(entry.name);
  }
  return out;
}

// Entries deleted before a failure stay deleted here. Putting them back is up to the caller, which
// holds the transaction.
std::expected<void, std::string> remove_entries(const platform::FolderHandle& folder, const std::vector<std::string>& entries,
                                                std::string_view sentence) {
  for (const auto& entry : entries) {
    if (auto removed = storage::remove_entry(folder, entry); !removed) {
      return std::unexpected(fmt::format("{}: {}", sentence, removed.error()));
    }
  }
  return {};
}

std::expected<std::vector<MarketInstalledItem>, std::string> list_market_installed(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MarketTarget target = TRY(resolve_market_target(server));
  // A server whose folder is absent lists nothing instead of failing, unlike a removal, which
  // needs the folder.
  const auto folder = TRY(storage::hold_folder_if_present(market_paths(server, target).server_folder));
  if (!folder) return std::vector<MarketInstalledItem>{};
  MarketLock lock = TRY(read_market_lock(*folder));
  return std::move(lock.items);
}

namespace {

// Steps 4.1–4.5 of the removal; any failure is rolled back by the caller.
std::expected<void, std::string> remove_recorded_files(AppState& state, const MarketPaths& paths,
                                                       const std::string& project_id, std::string_view server_id) {
  const storage::FolderHandle server = TRY(storage::hold_folder(paths.server_folder));
  MarketLock lock = TRY(read_market_lock(server));
  std::vector<MarketInstalledItem> taken = collect_market_items_of_project(lock.items, project_id);
  // One project can have several items in the lock, and all of them go together. Having none is a
  // failure, so an unknown id is not reported as removed.
  if (taken.empty()) return std::unexpected(std::string("Quellorin 마켓으로 설치한 자료를 찾지 못했습니다."));
  // Repeats the check made at the start of the command, because the server may have been started
  // while the copy was being made.
  TRY(server::refuse_while_running(state, server_id, kMarketServerRunning));
  // A content folder kept elsewhere through a link is followed: its files are the market's.
  const auto content = TRY(storage::open_linkable_folder(server, paths.content_folder.filename().string()));
  for (const auto& item : taken) {
    TRY(storage::require_jar_file_name(item.fileName));
    // With no content folder there is no file left to delete. The loop still checks the remaining
    // names, and the lock entries are dropped below.
    if (!content) continue;
    // The recorded name as the folder's own disk looks it up: beside "Sodium.jar" on ext4,
    // "sodium.jar" is another file, the user's; on a disk that ignores case they are one.
    TRY(remove_entries(*content, {item.fileName}, "마켓 파일을 삭제하지 못했습니다"));
  }
  // The lock is rewritten after the files are gone, so a failed deletion leaves the lock on disk
  // untouched.
  remove_market_items_of_project(lock.items, project_id);
  return write_market_lock(server, lock);
}

}  // namespace

std::expected<void, std::string> remove_market_item(AppState& state, std::string_view server_id,
                                                    std::string_view project_id) {
  // This early check spares a running server's owner the wait for a full copy. The one that counts
  // is made later, under the gate.
  TRY(server::refuse_while_running(state, server_id, kMarketServerRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MarketTarget target = TRY(resolve_market_target(server));
  std::string id = TRY(check_market_project_id(project_id));
  // The claim stays in scope until the command returns, so no other market operation on this
  // server can come between copy, deletion and rollback.
  Claim job = TRY(state.market_jobs.try_take(server.id, kMarketBusy));
  MarketPaths paths = market_paths(server, target);
  storage::FolderTransaction transaction = TRY(backup_market_content(paths));
  // From the second running check on, a start waits until the folder and lock are settled.
  auto gate = state.update_gate.lock();
  // A failure is rolled back while the gate and the claim are still held, so the restore is
  // covered by both as well.
  if (auto removed = remove_recorded_files(state, paths, id, server_id); !removed) {
    return std::unexpected(rollback_market_operation(paths, transaction, removed.error()));
  }
  return {};
}

}  // namespace market
