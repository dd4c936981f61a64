#include "commands/backup/restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/models/stored_file.h"
#include "commands/server/status.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/tree_swap.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/durable_write.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kManifest = kSafetyCopyManifest;
constexpr const char* kNoBackupsFolder = "백업 폴더를 찾을 수 없습니다.";
constexpr const char* kNoBackup = "백업을 찾을 수 없습니다.";
constexpr const char* kUnknownKind = "백업 종류를 판별할 수 없습니다.";
constexpr const char* kNoWorldFolders = "복원할 월드 폴더가 백업 안에 없습니다.";
constexpr const char* kUnreadableWorldName = "백업 월드 이름을 읽을 수 없습니다.";
constexpr const char* kWorldFolderLabel = "월드 폴더";
constexpr const char* kNoJarInBackup = "선택한 JAR 백업에 server.jar 파일이 없습니다.";
constexpr const char* kModsLock = "modpack-lock.json";

// The name of a world folder of an import backup, as the server folder's item it replaces.
std::expected<std::string, std::string> world_folder_name(const fs::path& folder) {
  const std::string name = folder.filename().native();
  if (name.empty() || !utf8::valid(name)) return std::unexpected(kUnreadableWorldName);
  TRY(storage::plain_file_name(name, kWorldFolderLabel));
  // The server's own "backups" in its place would delete every backup, this restore's safety copy
  // too; "mods", "server.jar" and the other own items are no world either.
  if (storage::is_own_item_name(name)) return std::unexpected(fmt::format("{} 이름이 안전하지 않습니다.", kWorldFolderLabel));
  return name;
}

// A world or full backup puts its worlds under the server's level name; the others name the
// server's items as they are.
bool uses_level_name(BackupKind kind, const fs::path& backup) {
  return kind == BackupKind::full || (kind == BackupKind::world && !is_world_import_backup(backup));
}

std::expected<RestoreTargets, std::string> targets_of(BackupKind kind, const fs::path& backup, std::string_view level) {
  RestoreTargets targets;
  auto add = [&](std::string_view kept) { targets.emplace(server_item_name(kept, level), std::string(kept)); };
  switch (kind) {
    case BackupKind::jar:
      add("server.jar");
      break;
    case BackupKind::mods:
      add("mods");
      if (is_mods_transaction_backup(backup)) add(kModsLock);
      break;
    case BackupKind::plugins:
      add("plugins");
      break;
    case BackupKind::world:
      if (is_world_import_backup(backup)) {
        for (const auto& folder : TRY(list_backup_world_folders(backup))) {
          const std::string name = TRY(world_folder_name(folder));
          targets.emplace(name, name);
        }
        break;
      }
      add("world");
      for (const char* name : {"world_nether", "world_the_end"}) {
        if (storage::is_folder(backup / name)) add(name);
      }
      break;
    case BackupKind::full:
      for (std::string_view file : storage::kFullBackupFiles) add(file);
      for (std::string_view folder : kFullBackupFolders) add(folder);
      break;
  }
  return targets;
}

// One item a restore puts in place: the backup's file or folder, or none when the server's item of
// that name goes (a full backup without it).
struct RestoreItem {
  std::string name;  // in the server folder
  std::string kept;  // in the safety copy
  std::optional<fs::path> source;
  bool folder = false;
};

// The restore's items in the order of its kind.
std::expected<std::vector<RestoreItem>, std::string> items_of(const fs::path& backup, std::string_view level) {
  std::vector<RestoreItem> items;
  auto add = [&](std::string_view kept, std::optional<fs::path> source, bool folder) {
    items.push_back({server_item_name(kept, level), std::string(kept), std::move(source), folder});
  };
  auto folder_from = [&](const fs::path& source, std::string_view kept) -> std::expected<void, std::string> {
    if (!storage::is_folder(source)) return std::unexpected(fmt::format("복원할 폴더가 없습니다: {}", storage::path_text(source)));
    add(kept, source, true);
    return {};
  };
  auto folder_or_none = [&](const fs::path& source, std::string_view kept) {
    add(kept, storage::is_folder(source) ? std::optional(source) : std::nullopt, true);
  };
  auto file_or_none = [&](const fs::path& source, std::string_view kept) {
    std::error_code ec;
    add(kept, fs::is_regular_file(fs::status(source, ec)) ? std::optional(source) : std::nullopt, false);
  };
  switch (TRY(detect_backup_kind(backup))) {
    case BackupKind::jar: {
      std::error_code ec;
      const fs::path source = fs::is_regular_file(fs::status(backup, ec)) ? backup : backup / "server.jar";
      if (!fs::is_regular_file(fs::status(source, ec))) return std::unexpected(kNoJarInBackup);
      add("server.jar", source, false);
      break;
    }
    case BackupKind::mods:
      if (is_mods_transaction_backup(backup)) {
        // The copy holds the folder and the lock beside each other, each only if it existed then.
        folder_or_none(backup / "mods", "mods");
        file_or_none(backup / kModsLock, kModsLock);
      } else {
        TRY(folder_from(backup, "mods"));
      }
      break;
    case BackupKind::plugins:
      TRY(folder_from(backup, "plugins"));
      break;
    case BackupKind::world:
      if (is_world_import_backup(backup)) {
        for (const auto& folder : TRY(list_backup_world_folders(backup))) {
          const std::string name = TRY(world_folder_name(folder));
          items.push_back({name, name, folder, true});
        }
      } else if (!storage::is_folder(backup / "world")) {
        TRY(folder_from(backup, "world"));
      } else {
        for (const char* name : {"world", "world_nether", "world_the_end"}) {
          if (storage::is_folder(backup / name)) TRY(folder_from(backup / name, name));
        }
      }
      break;
    case BackupKind::full:
      // A full restore leaves the ten items as the backup has them: one it lacks goes.
      for (std::string_view file : storage::kFullBackupFiles) file_or_none(backup / file, file);
      for (std::string_view folder : kFullBackupFolders) folder_or_none(backup / folder, folder);
      break;
  }
  return items;
}

void remove_staged(const std::vector<storage::TreeSwap>& swaps) {
  for (const auto& swap : swaps) {
    if (swap.stage == storage::TreeSwap::Stage::waiting) (void)storage::remove_path_if_present(swap.staged);
  }
}

// Every new item built beside its target first, then flushed: a failure here changes nothing.
std::expected<std::vector<storage::TreeSwap>, std::string> build_new_items(const fs::path& server, const fs::path& safety,
                                                                          const std::vector<RestoreItem>& items) {
  std::vector<storage::TreeSwap> swaps;
  auto built = [&]() -> std::expected<void, std::string> {
    for (const RestoreItem& item : items) {
      storage::TreeSwap swap;
      swap.target = server / item.name;
      swap.kept = safety / item.kept;
      swap.old_exists = storage::exists_not_following_links(swap.target);
      const bool folder = item.source ? item.folder : storage::is_folder(swap.target);
      swap.staged = server / fmt::format(".{}-restore", storage::make_timestamped_id(folder ? "folder" : "file"));
      swap.has_new = item.source.has_value();
      swaps.push_back(swap);
      if (!item.source) continue;
      TRY(item.folder ? storage::copy_dir_recursive(*item.source, swap.staged)
                      : storage::copy_file_replacing(*item.source, swap.staged));
    }
    if (std::error_code ec = platform::sync_file_system(server)) return std::unexpected(common::error_text(ec));
    return {};
  }();
  if (!built) {
    remove_staged(swaps);
    return std::unexpected(built.error());
  }
  return swaps;
}

// The safety copy's manifest, the names of the items that exist now, on the disk before the first
// of them moves into the safety copy.
std::expected<void, std::string> write_manifest(const fs::path& server, const fs::path& safety,
                                                const RestoreTargets& targets) {
  std::vector<std::string> saved;
  for (const auto& [target, kept] : targets) {
    const std::string name = TRY(storage::plain_file_name(target, "복원 대상"));
    if (storage::exists_not_following_links(server / name)) saved.push_back(kept);
  }
  if (std::error_code ec = platform::write_file_synced(safety / kManifest, json::to_pretty(saved))) {
    return std::unexpected(common::error_text(ec));
  }
  if (std::error_code ec = platform::sync_folder(safety)) return std::unexpected(common::error_text(ec));
  return {};
}

// Every item swapped back, last first; the safety copy, then holding nothing of this restore, goes
// with it, so that no empty full backup is listed.
std::expected<void, std::string> roll_back(const fs::path& safety, const RestoreTargets& targets,
                                           std::vector<storage::TreeSwap>& swaps) {
  auto checked = [&]() -> std::expected<void, std::string> {
    const std::string text = TRY(stored_file::read_text(safety / kManifest));
    TRY(json::from_text<std::vector<std::string>>(text));
    for (const auto& [target, kept] : targets) TRY(storage::plain_file_name(target, "롤백 대상"));
    return {};
  }();
  if (!checked) {
    remove_staged(swaps);
    return checked;
  }
  TRY(storage::swap_all_back(swaps));
  std::error_code ec;
  fs::directory_iterator left(safety, ec);
  const bool only_manifest = !ec && std::all_of(fs::begin(left), fs::end(left), [](const fs::directory_entry& entry) {
    return entry.path().filename() == kManifest;
  });
  if (only_manifest) (void)storage::remove_path_if_present(safety);
  return {};
}

}  // namespace

bool is_world_import_backup(const fs::path& backup) {
  return backup.filename().native().starts_with("import-") && backup.parent_path().filename() == "worlds";
}

bool is_mods_transaction_backup(const fs::path& backup) {
  return backup.filename().native().ends_with("-install-transaction") && backup.parent_path().filename() == "mods";
}

std::expected<BackupKind, std::string> detect_backup_kind(const fs::path& backup) {
  const std::string holder = backup.parent_path().filename().native();
  if (!holder.empty() && utf8::valid(holder)) {
    if (holder == kSafetyCopyHolder) return BackupKind::full;
    for (const KindInfo& info : kKinds) {
      if (info.folder == holder) return info.kind;
    }
  }
  std::error_code ec;
  if (fs::is_regular_file(fs::status(backup, ec)) && backup.extension() == ".jar") return BackupKind::jar;
  return std::unexpected(kUnknownKind);
}

std::vector<fs::path> list_subfolders(fs::directory_iterator listing) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = std::move(listing); it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !type_ec) out.push_back(it->path());
  }
  return out;
}

std::expected<std::vector<fs::path>, std::string> list_backup_world_folders(const fs::path& backup) {
  std::error_code ec;
  fs::directory_iterator listing(backup, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  auto folders = list_subfolders(std::move(listing));
  if (folders.empty()) return std::unexpected(kNoWorldFolders);
  return folders;
}

std::expected<void, std::string> restore_backup_files(std::string_view server_id, const fs::path& server_folder,
                                                      const fs::path& safety_folder,
                                                      const RestoreTargets& targets, const fs::path& backup,
                                                      std::string_view level) {
  constexpr const char* kRolledBack = "백업 복원에 실패해 복원 전 상태로 되돌렸습니다: {}";
  // The new items first: a backup that cannot be read whole changes nothing.
  auto items = items_of(backup, level);
  if (!items) return std::unexpected(fmt::format(kRolledBack, items.error()));
  auto swaps = build_new_items(server_folder, safety_folder, *items);
  if (!swaps) return std::unexpected(fmt::format(kRolledBack, swaps.error()));

  std::error_code ec;
  fs::create_directories(safety_folder, ec);
  if (ec) {
    remove_staged(*swaps);
    return std::unexpected(fmt::format("복원 전 안전 백업 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  }
  if (auto written = write_manifest(server_folder, safety_folder, targets); !written) {
    remove_staged(*swaps);
    (void)storage::remove_path_if_present(safety_folder);
    return std::unexpected(fmt::format("복원 전 현재 서버 백업에 실패했습니다: {}", written.error()));
  }

  std::vector<std::string> manifest_names;
  for (const auto& [target, kept] : targets) manifest_names.push_back(kept);
  auto journal = storage::write_swap_journal(server_id, server_folder, safety_folder, *swaps, manifest_names);
  if (!journal) {
    remove_staged(*swaps);
    (void)storage::remove_path_if_present(safety_folder);
    return std::unexpected(fmt::format("복원 전 현재 서버 백업에 실패했습니다: {}", journal.error()));
  }

  // Each target in one exchange; its old item then goes into the safety copy by rename.
  auto swapped = storage::swap_all_in(*swaps, *journal, [&] { return roll_back(safety_folder, targets, *swaps); });
  if (swapped) return {};
  const storage::TreeSwapsFailure& failed = swapped.error();
  if (failed.undone) return std::unexpected(fmt::format(kRolledBack, failed.failure.error));
  return std::unexpected(fmt::format(
      "백업 복원에 실패했고 자동 롤백도 완료하지 못했습니다. 복원 오류: {}; 롤백 오류: {}; 안전 백업: {}",
      failed.failure.error, failed.undone.error(), storage::path_text(safety_folder)));
}

std::expected<void, std::string> restore_backup(AppState& state, std::string_view server_id,
                                                std::string_view backup_id) {
  // Held to the end: a start from another thread (a schedule) waits, then meets the restored files.
  auto gate = state.update_gate.lock();
  TRY(server::refuse_while_running(state, server_id, kRunningRefusal));
  Claim job = TRY(claim_backup_job(state, std::string(server_id)));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::string id = TRY(storage::plain_file_name(backup_id, "백업"));
  const fs::path server_folder = server.path;
  (void)storage::recover_server_folder(server.id, server_folder);  // what a killed backup, restore or import left
  if (storage::is_backup_staging_name(id)) return std::unexpected(kNoBackup);  // a backup not yet whole

  std::error_code ec;
  const fs::path backups = fs::canonical(server_folder / "backups", ec);
  if (ec) return std::unexpected(kNoBackupsFolder);
  fs::directory_iterator holders(backups, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  std::optional<fs::path> found;
  for (; !ec && holders != fs::directory_iterator(); holders.increment(ec)) {
    const fs::path candidate = holders->path() / id;
    if (!storage::exists_following_links(candidate)) continue;
    fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::unexpected(common::error_text(ec));
    if (storage::path_is_within(real, backups)) {
      found = std::move(real);
      break;
    }
  }
  if (!found) return std::unexpected(kNoBackup);

  const fs::path safety = server_folder / "backups" / kSafetyCopyHolder / storage::make_timestamped_id("full-pre-restore");
  const BackupKind kind = TRY(detect_backup_kind(*found));
  const std::string level = uses_level_name(kind, *found) ? TRY(files::level_name(server_folder)) : std::string("world");
  const RestoreTargets targets = TRY(targets_of(kind, *found, level));
  return restore_backup_files(server.id, server_folder, safety, targets, *found, level);
}

}  // namespace backup
