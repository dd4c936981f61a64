/*
 * Installs, lists and removes the mods of a server, working on its "mods" folder and the lock file
 * "modpack-lock.json" beside it. An installation copies both first and puts them back if it fails,
 * so backup and restore must agree on the same items. Listing trusts the lock file's records when
 * it has them and otherwise falls back to the jar names in the folder. The two operations that
 * change files refuse a running server before they do anything else.
 */
#include "commands/mods/installed_mods.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "commands/models/app_state.h"
#include "commands/mods/recommended_mods.h"
#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"
#include "commands/plugins/plugin_files.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "json/record.h"

namespace mods {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kLockName = "modpack-lock.json";

constexpr storage::TransactionTexts kTransactionTexts{
    .make_folder = "",  // the file system's text alone
    .copy_content = "기존 mods 폴더 백업에 실패했습니다",
    .copy_lock = "기존 모드 잠금 파일 백업에 실패했습니다",
    .clear_content = "실패한 mods 폴더 정리에 실패했습니다",
    .restore_content = "기존 mods 폴더 복원에 실패했습니다",
    .clear_lock = "실패한 모드 잠금 파일 정리에 실패했습니다",
    .restore_lock = "기존 모드 잠금 파일 복원에 실패했습니다",
};

// Backup and restore both take their items from here; if the two differed, a restore would not put
// back what was copied.
storage::TransactionItems transaction_items(const fs::path& server_folder) {
  return {server_folder, "mods", "mods", std::string(kLockName), storage::LockClearing::entry_only, kTransactionTexts};
}

// The jar is not opened, so version and side stay "unknown". The displayed name loses each
// trailing ".jar" ("a.jar.jar" becomes "a"), while fileName keeps the full name, which remove_mod
// needs to find the file.
ModInfo local_mod(const std::string& file_name) {
  ModInfo mod;
  std::string_view name = file_name;
  while (name.ends_with(".jar")) name.remove_suffix(4);
  mod.name = std::string(name);
  mod.projectId = "local";
  mod.version = "unknown";
  mod.fileName = file_name;
  mod.side = "unknown";
  return mod;
}

}  // namespace

// The timestamped id gives each attempt a folder of its own, so a new backup does not mix with an
// earlier one.
std::expected<storage::FolderTransaction, std::string> backup_mods_for_install(const fs::path& server_folder) {
  const fs::path folder = fs::path("backups") / "mods" /
                          fmt::format("{}-install-transaction", storage::make_timestamped_id("mods"));
  return storage::copy_for_transaction(folder, transaction_items(server_folder));
}

// `server_folder` must be the one the transaction was made from, as the items are built again from
// it.
std::expected<void, std::string> restore_mods_folder(const fs::path& server_folder,
                                                     const storage::FolderTransaction& transaction) {
  return storage::restore_from_transaction(transaction, transaction_items(server_folder));
}

std::string failed_rollback_text(std::string_view failure, std::string_view restore_error) {
  return fmt::format("추천 모드 설치 실패 후 자동 원복에도 실패했습니다: {} / {}", failure, restore_error);
}

// Returns an error text in both cases, since the installation has failed either way; the wording
// tells whether the old mods are back. A failed restore reports both causes, so the first one is
// not lost.
std::string restore_mods_after_failed_install(const fs::path& server_folder,
                                              const storage::FolderTransaction& transaction, std::string_view failure) {
  if (auto restored = restore_mods_folder(server_folder, transaction); !restored) {
    return failed_rollback_text(failure, restored.error());
  }
  return fmt::format("추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: {}", failure);
}

// All or nothing: the first record that can't be read fails the whole list, so a damaged lock file
// does not show up as a shorter one.
std::expected<std::vector<ModInfo>, std::string> collect_mod_infos(std::span<const Json> elements) {
  std::vector<ModInfo> out;
  for (const auto& element : elements) out.push_back(TRY(read_mod_info_value(element)));
  return out;
}

std::expected<std::vector<ModInfo>, std::string> install_mods(AppState& state, std::string_view server_id) {
  TRY(server::refuse_while_running(state, server_id, "서버 실행 중에는 mods 폴더를 교체할 수 없습니다."));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (core_row(server.core).family != CoreFamily::Fabric) {
    return std::unexpected(std::string("Fabric 서버에서만 기본 추천 모드 자동 설치를 지원합니다."));
  }
  // The market writes into the same mods folder: each waits for the other, so that neither's
  // rollback puts back a folder from before the other's files.
  Claim job = state.market_jobs.take(server.id);
  const fs::path folder = server.path;
  // Copied only once the claim is held, so the backup includes what an earlier market job wrote.
  // `job` stays in scope until the return, which keeps the claim through a restore as well.
  storage::FolderTransaction transaction = TRY(backup_mods_for_install(folder));
  auto installed = install_recommended_mods(server, transaction);
  if (!installed) return std::unexpected(restore_mods_after_failed_install(folder, transaction, installed.error()));
  return installed;
}

std::expected<std::vector<ModInfo>, std::string> list_installed_mods(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  std::vector<ModInfo> out;
  auto held = storage::hold_folder_if_present(server.path);
  // A server folder that is absent or can't be held gives an empty list, not an error. Failures
  // after this point are reported.
  if (!held || !*held) return out;
  const storage::FolderHandle& folder = **held;
  // A "mods" array in the lock file settles the answer even when it is empty, and the folder is
  // not looked at. A missing file, or a document without such an array, falls through to the
  // folder; broken UTF-8 or JSON is an error.
  if (const auto text = TRY(storage::read_managed_file(folder, kLockName, stored_file::kRecordReadLimit))) {
    if (!utf8::valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    const Json document = TRY(json::parse(*text));
    if (document.is_object()) {
      auto list = document.find("mods");
      if (list != document.end() && list->is_array()) {
        const auto& elements = list->get_ref<const Json::array_t&>();
        return collect_mod_infos(elements);
      }
    }
  }
  // A mods folder kept elsewhere through a link is listed through it.
  const auto mods_folder = TRY(storage::open_linkable_folder(folder, "mods"));
  if (!mods_folder) return out;
  auto entries = mods_folder->list();
  if (!entries) return std::unexpected(common::error_text(entries.error()));
  for (const platform::ListedItem& entry : *entries) {
    const std::string& name = entry.name;
    // The comparison is case-sensitive, so "A.JAR" is left out, and so is a file named just
    // ".jar", which has no extension for std::filesystem. A name that is not UTF-8 could not be
    // passed on as JSON text.
    if (fs::path(name).extension() != ".jar" || !utf8::valid(name)) continue;
    out.push_back(local_mod(name));
  }
  return out;
}

// Succeeds with true also when the folder or the file is already gone, so a repeated removal is no
// error.
std::expected<bool, std::string> remove_mod(AppState& state, std::string_view server_id, std::string_view file_name) {
  TRY(server::refuse_while_running(state, server_id, "서버 실행 중에는 모드를 삭제할 수 없습니다."));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  // The name is checked before it is used for the backup or the removal, and only the returned
  // form is used from here on.
  const std::string name = TRY(storage::require_jar_file_name(file_name));
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  const auto mods_folder = TRY(storage::open_linkable_folder(folder, "mods"));
  if (!mods_folder) return true;
  // A mods folder kept elsewhere through a link gives only the file removed to the copy.
  TRY(storage::copy_before_change(folder, "mods", std::span(&name, 1), fs::path("backups") / "mods" / storage::timestamp_text()));
  // Reached only after the copy step succeeded; a failed backup leaves through TRY with the mod
  // still in place.
  const platform::ItemInfo file = TRY(storage::item_info(*mods_folder, name));
  if (file.type == platform::ItemType::none) return true;
  // A file as a file: a folder of that name fails as it would on Windows.
  if (file.type == platform::ItemType::folder) {
    return std::unexpected(common::error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  if (std::error_code removed = mods_folder->remove(name)) {
    return std::unexpected(storage::step_error_text(removed, mods_folder->path_of(name)));
  }
  return true;
}

}  // namespace mods
