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
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/tree_swap.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/folder_handle.h"

namespace backup {
namespace fs = std::filesystem;
using platform::FolderHandle;
using platform::ItemType;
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
std::expected<std::string, std::string> world_folder_name(const std::string& name) {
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

ItemType type_in(const FolderHandle& server, const fs::path& item) {
  auto info = server.info(item);
  return info ? info->type : ItemType::none;
}

std::expected<RestoreTargets, std::string> targets_of(BackupKind kind, const FolderHandle& server, const fs::path& backup,
                                                      std::string_view level) {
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
        for (const auto& folder : TRY(list_backup_world_folders(server, backup))) {
          const std::string name = TRY(world_folder_name(folder));
          targets.emplace(name, name);
        }
        break;
      }
      add("world");
      for (const char* name : {"world_nether", "world_the_end"}) {
        if (type_in(server, backup / name) != ItemType::none) add(name);
      }
      break;
    case BackupKind::full:
      for (std::string_view file : storage::kFullBackupFiles) add(file);
      for (std::string_view folder : kFullBackupFolders) add(folder);
      break;
  }
  return targets;
}

// One item a restore puts in place: the backup's file, folder or link (below the server folder),
// or none when the server's item of that name goes (a full backup without it).
struct RestoreItem {
  std::string name;  // in the server folder
  std::string kept;  // in the safety copy
  std::optional<fs::path> source;
  bool folder = false;
};

bool is_world_name(std::string_view kept) { return kept == "world" || kept == "world_nether" || kept == "world_the_end"; }

// A world of a backup that is a link is never restored (a copy through it would take in whatever
// it leads to, and in its place the server would write there), nor a backup of several items that
// is one.
std::unexpected<std::string> refused_link(const FolderHandle& server, const fs::path& source) {
  return std::unexpected(fmt::format(storage::kLinkRefused, storage::path_text(server.path_of(source))));
}

// The restore's items in the order of its kind.
std::expected<std::vector<RestoreItem>, std::string> items_of(const FolderHandle& server, const fs::path& backup,
                                                              std::string_view level) {
  std::vector<RestoreItem> items;
  auto add = [&](std::string_view kept, std::optional<fs::path> source, bool folder) {
    items.push_back({server_item_name(kept, level), std::string(kept), std::move(source), folder});
  };
  // A folder, or a "mods" or "plugins" kept as its link; a world that is a link is refused.
  auto folder_item = [&](const fs::path& source, std::string_view kept, bool required) -> std::expected<void, std::string> {
    const ItemType type = type_in(server, source);
    if (type == ItemType::link && is_world_name(kept)) return refused_link(server, source);
    if (type == ItemType::folder || type == ItemType::link) {
      add(kept, source, type == ItemType::folder);
    } else if (required) {
      return std::unexpected(fmt::format("복원할 폴더가 없습니다: {}", storage::path_text(server.path_of(source))));
    } else {
      add(kept, std::nullopt, true);
    }
    return {};
  };
  // A file or a link as it is; a FIFO, socket or device there is refused by its copy.
  auto file_or_none = [&](const fs::path& source, std::string_view kept) {
    const ItemType type = type_in(server, source);
    add(kept, type == ItemType::none || type == ItemType::folder ? std::nullopt : std::optional(source), false);
  };
  const BackupKind kind = TRY(detect_backup_kind(server, backup));
  // Only a backup that is one item may be a link, kept as such: a JAR, or a "mods" or "plugins"
  // kept elsewhere. Through any other, every item would read as missing.
  const bool one_item = kind == BackupKind::jar || ((kind == BackupKind::mods || kind == BackupKind::plugins) &&
                                                    !is_mods_transaction_backup(backup));
  if (!one_item && type_in(server, backup) == ItemType::link) return refused_link(server, backup);
  switch (kind) {
    case BackupKind::jar: {
      const ItemType type = type_in(server, backup);
      const fs::path source = type == ItemType::file || type == ItemType::link ? backup : backup / "server.jar";
      const ItemType jar = type_in(server, source);
      if (jar != ItemType::file && jar != ItemType::link) return std::unexpected(kNoJarInBackup);
      add("server.jar", source, false);
      break;
    }
    case BackupKind::mods:
      if (is_mods_transaction_backup(backup)) {
        // The copy holds the folder and the lock beside each other, each only if it existed then.
        TRY(folder_item(backup / "mods", "mods", false));
        file_or_none(backup / kModsLock, kModsLock);
      } else {
        TRY(folder_item(backup, "mods", true));
      }
      break;
    case BackupKind::plugins:
      TRY(folder_item(backup, "plugins", true));
      break;
    case BackupKind::world:
      if (is_world_import_backup(backup)) {
        for (const auto& folder : TRY(list_backup_world_folders(server, backup))) {
          const std::string name = TRY(world_folder_name(folder));
          items.push_back({name, name, backup / folder, true});
        }
      } else if (type_in(server, backup / "world") == ItemType::none) {
        TRY(folder_item(backup, "world", true));
      } else {
        for (const char* name : {"world", "world_nether", "world_the_end"}) {
          if (type_in(server, backup / name) != ItemType::none) TRY(folder_item(backup / name, name, true));
        }
      }
      break;
    case BackupKind::full:
      // A full restore leaves the ten items as the backup has them: one it lacks goes.
      for (std::string_view file : storage::kFullBackupFiles) file_or_none(backup / file, file);
      for (std::string_view folder : kFullBackupFolders) TRY(folder_item(backup / folder, folder, false));
      break;
  }
  return items;
}

void remove_staged(const FolderHandle& server, const std::vector<storage::TreeSwap>& swaps) {
  for (const auto& swap : swaps) {
    if (swap.stage == storage::TreeSwap::Stage::waiting) (void)storage::remove_item(server, swap.staged);
  }
}

// Every new item built beside its target first, then flushed: a failure here changes nothing.
std::expected<std::vector<storage::TreeSwap>, std::string> build_new_items(const FolderHandle& server, const fs::path& safety,
                                                                          const std::vector<RestoreItem>& items) {
  std::vector<storage::TreeSwap> swaps;
  auto built = [&]() -> std::expected<void, std::string> {
    for (const RestoreItem& item : items) {
      storage::TreeSwap swap;
      swap.target = item.name;
      swap.kept = safety / item.kept;
      const ItemType old_type = type_in(server, swap.target);
      swap.old_exists = old_type != ItemType::none;
      const bool folder = item.source ? item.folder : old_type == ItemType::folder;
      swap.staged = fmt::format(".{}-restore", storage::make_timestamped_id(folder ? "folder" : "file"));
      swap.has_new = item.source.has_value();
      swaps.push_back(swap);
      if (!item.source) continue;
      TRY(storage::copy_item(server, *item.source, server, swap.staged));
    }
    if (std::error_code ec = server.sync_file_system()) return std::unexpected(common::error_text(ec));
    return {};
  }();
  if (!built) {
    remove_staged(server, swaps);
    return std::unexpected(built.error());
  }
  return swaps;
}

// The safety copy's manifest, the names of the items that exist now, on the disk before the first
// of them moves into the safety copy.
std::expected<void, std::string> write_manifest(const FolderHandle& server, const fs::path& safety,
                                                const RestoreTargets& targets) {
  std::vector<std::string> saved;
  for (const auto& [target, kept] : targets) {
    const std::string name = TRY(storage::plain_file_name(target, "복원 대상"));
    if (type_in(server, name) != ItemType::none) saved.push_back(kept);
  }
  bool created = false;
  if (std::error_code ec = server.create(safety / kManifest, json::to_pretty(saved), created)) {
    return std::unexpected(storage::step_error_text(ec, server.path_of(safety / kManifest)));
  }
  const FolderHandle folder = TRY(storage::open_folder(server, safety));
  if (std::error_code ec = folder.sync()) return std::unexpected(common::error_text(ec));
  return {};
}

// Every item swapped back, last first; the safety copy, then holding nothing of this restore, goes
// with it, so that no empty full backup is listed.
std::expected<void, std::string> roll_back(const FolderHandle& server, const fs::path& safety, const RestoreTargets& targets,
                                           std::vector<storage::TreeSwap>& swaps) {
  auto checked = [&]() -> std::expected<void, std::string> {
    const std::optional<std::string> text =
        TRY(storage::read_managed_file(server, safety / kManifest, stored_file::kRecordReadLimit));
    if (!text) return std::unexpected(common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    TRY(json::from_text<std::vector<std::string>>(*text));
    for (const auto& [target, kept] : targets) TRY(storage::plain_file_name(target, "롤백 대상"));
    return {};
  }();
  if (!checked) {
    remove_staged(server, swaps);
    return checked;
  }
  TRY(storage::swap_all_back(server, swaps));
  auto left = server.folder(safety);
  auto listing = left ? left->list() : std::expected<std::vector<platform::ListedItem>, std::error_code>(std::unexpected(left.error()));
  const bool only_manifest = listing && std::ranges::all_of(*listing, [](const platform::ListedItem& entry) {
    return entry.name == kManifest;
  });
  if (only_manifest) (void)storage::remove_item(server, safety);
  return {};
}

}  // namespace

bool is_world_import_backup(const fs::path& backup) {
  return backup.filename().native().starts_with("import-") && backup.parent_path().filename() == "worlds";
}

bool is_mods_transaction_backup(const fs::path& backup) {
  return backup.filename().native().ends_with("-install-transaction") && backup.parent_path().filename() == "mods";
}

std::expected<BackupKind, std::string> detect_backup_kind(const FolderHandle& server, const fs::path& backup) {
  const std::string holder = backup.parent_path().filename().native();
  if (!holder.empty() && utf8::valid(holder)) {
    if (holder == kSafetyCopyHolder) return BackupKind::full;
    for (const KindInfo& info : kKinds) {
      if (info.folder == holder) return info.kind;
    }
  }
  if (type_in(server, backup) == ItemType::file && backup.extension() == ".jar") return BackupKind::jar;
  return std::unexpected(kUnknownKind);
}

std::expected<std::vector<std::string>, std::string> list_backup_world_folders(const FolderHandle& server,
                                                                               const fs::path& backup) {
  const FolderHandle folder = TRY(storage::open_folder(server, backup));
  auto listing = folder.list();
  if (!listing) return std::unexpected(common::error_text(listing.error()));
  std::vector<std::string> out;
  for (const platform::ListedItem& entry : *listing) {
    if (entry.type == ItemType::link) return refused_link(server, backup / entry.name);
    if (entry.type == ItemType::folder) out.push_back(entry.name);
  }
  if (out.empty()) return std::unexpected(kNoWorldFolders);
  return out;
}

std::expected<void, std::string> restore_backup_files(std::string_view server_id, const FolderHandle& server,
                                                      const fs::path& safety_folder, const RestoreTargets& targets,
                                                      const fs::path& backup, std::string_view level) {
  constexpr const char* kRolledBack = "백업 복원에 실패해 복원 전 상태로 되돌렸습니다: {}";
  // The new items first: a backup that cannot be read whole changes nothing.
  auto items = items_of(server, backup, level);
  if (!items) return std::unexpected(fmt::format(kRolledBack, items.error()));
  auto swaps = build_new_items(server, safety_folder, *items);
  if (!swaps) return std::unexpected(fmt::format(kRolledBack, swaps.error()));

  if (std::error_code ec = server.make_folders(safety_folder)) {
    remove_staged(server, *swaps);
    return std::unexpected(fmt::format("복원 전 안전 백업 폴더를 만들지 못했습니다: {}",
                                       storage::step_error_text(ec, server.path_of(safety_folder))));
  }
  if (auto written = write_manifest(server, safety_folder, targets); !written) {
    remove_staged(server, *swaps);
    (void)storage::remove_item(server, safety_folder);
    return std::unexpected(fmt::format("복원 전 현재 서버 백업에 실패했습니다: {}", written.error()));
  }

  std::vector<std::string> manifest_names;
  for (const auto& [target, kept] : targets) manifest_names.push_back(kept);
  auto journal = storage::write_swap_journal(server_id, server, safety_folder, *swaps, manifest_names);
  if (!journal) {
    remove_staged(server, *swaps);
    (void)storage::remove_item(server, safety_folder);
    return std::unexpected(fmt::format("복원 전 현재 서버 백업에 실패했습니다: {}", journal.error()));
  }

  // Each target in one exchange; its old item then goes into the safety copy by rename.
  auto swapped =
      storage::swap_all_in(server, *swaps, *journal, [&] { return roll_back(server, safety_folder, targets, *swaps); });
  if (swapped) return {};
  const storage::TreeSwapsFailure& failed = swapped.error();
  if (failed.undone) return std::unexpected(fmt::format(kRolledBack, failed.failure.error));
  return std::unexpected(fmt::format(
      "백업 복원에 실패했고 자동 롤백도 완료하지 못했습니다. 복원 오류: {}; 롤백 오류: {}; 안전 백업: {}",
      failed.failure.error, failed.undone.error(), storage::path_text(server.path_of(safety_folder))));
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

  auto held = storage::hold_folder(server_folder);
  if (!held) return std::unexpected(kNoBackupsFolder);
  const FolderHandle& folder = *held;
  const platform::ItemInfo backups_info = TRY(storage::item_info(folder, "backups"));
  if (backups_info.type == ItemType::none) return std::unexpected(kNoBackupsFolder);
  const FolderHandle backups = TRY(storage::open_folder(folder, "backups"));
  auto holders = backups.list();
  if (!holders) return std::unexpected(common::error_text(holders.error()));
  std::optional<fs::path> found;
  for (const platform::ListedItem& holder : *holders) {
    // Only the kinds' own folders hold backups; a link among them leads elsewhere.
    if (holder.type != ItemType::folder) continue;
    const fs::path candidate = fs::path("backups") / holder.name / id;
    if (type_in(folder, candidate) == ItemType::none) continue;
    found = candidate;
    break;
  }
  if (!found) return std::unexpected(kNoBackup);

  const fs::path safety = fs::path("backups") / kSafetyCopyHolder / storage::make_timestamped_id("full-pre-restore");
  const BackupKind kind = TRY(detect_backup_kind(folder, *found));
  const std::string level = uses_level_name(kind, *found) ? TRY(files::level_name(server_folder)) : std::string("world");
  const RestoreTargets targets = TRY(targets_of(kind, folder, *found, level));
  return restore_backup_files(server.id, folder, safety, targets, *found, level);
}

}  // namespace backup
