#include "commands/backup/restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "commands/models/stored_file.h"
#include "commands/storage/closures.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/lists.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/durable_write.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kManifest = "restore-manifest.json";
constexpr const char* kNoBackupsFolder = "백업 폴더를 찾을 수 없습니다.";
constexpr const char* kNoBackup = "백업을 찾을 수 없습니다.";
constexpr const char* kUnknownKind = "백업 종류를 판별할 수 없습니다.";
constexpr const char* kNoWorldFolders = "복원할 월드 폴더가 백업 안에 없습니다.";
constexpr const char* kUnreadableWorldName = "백업 월드 이름을 읽을 수 없습니다.";
constexpr const char* kWorldFolderLabel = "월드 폴더";
constexpr const char* kNoJarInBackup = "선택한 JAR 백업에 server.jar 파일이 없습니다.";
constexpr const char* kModsLock = "modpack-lock.json";

std::string path_text(const fs::path& path) { return utf8::sanitize(path.native()); }

// Copies a folder's tree or a file to `to`; false when nothing stands at `from`.
std::expected<bool, std::string> copy_item(const fs::path& from, const fs::path& to) {
  if (storage::is_folder(from)) {
    TRY(storage::copy_dir_recursive(from, to));
  } else if (storage::is_present(from)) {
    TRY(storage::copy_file_replacing(from, to));
  } else {
    return false;
  }
  return true;
}

// The name of a world folder of an import backup, as the server folder's item it replaces.
std::expected<std::string, std::string> world_folder_name(const fs::path& folder) {
  const std::string name = folder.filename().native();
  if (name.empty() || !utf8::valid(name)) return std::unexpected(kUnreadableWorldName);
  TRY(storage::plain_file_name(name, kWorldFolderLabel));
  // The server's own "backups" in its place would delete every backup, this restore's safety copy
  // too; "mods", "server.jar" and the other own items are no world either.
  if (files::is_own_item_name(name)) return std::unexpected(fmt::format("{} 이름이 안전하지 않습니다.", kWorldFolderLabel));
  return name;
}

// Puts the backup's item in place of the server's, or removes the server's when the backup has none.
std::expected<void, std::string> replace_or_remove_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (fs::is_regular_file(fs::status(source, ec))) return replace_file_safely(source, target);
  return storage::remove_path_if_present(target);
}
std::expected<void, std::string> replace_or_remove_folder(const fs::path& source, const fs::path& target) {
  if (storage::is_folder(source)) return replace_folder_safely(source, target);
  return storage::remove_path_if_present(target);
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
      for (std::string_view file : kFullBackupFiles) add(file);
      for (std::string_view folder : kFullBackupFolders) add(folder);
      break;
  }
  return targets;
}

// Copies each target that exists into the safety folder and writes the manifest of what it holds;
// then flushes the file system, so that the copy is whole on disk before the first target changes.
std::expected<void, std::string> make_safety_copy(const fs::path& server, const fs::path& safety,
                                                  const RestoreTargets& targets) {
  std::vector<std::string> saved;
  for (const auto& [target, kept] : targets) {
    const std::string name = TRY(storage::plain_file_name(target, "복원 대상"));
    if (TRY(copy_item(server / name, safety / kept))) saved.push_back(kept);
  }
  TRY(stored_file::write_text(safety / kManifest, json::to_pretty(saved)));
  if (std::error_code ec = platform::sync_file_system(safety)) return std::unexpected(storage::error_text(ec));
  return {};
}

std::expected<void, std::string> restore_items(const fs::path& server, const fs::path& backup, std::string_view level) {
  switch (TRY(detect_backup_kind(backup))) {
    case BackupKind::jar: {
      std::error_code ec;
      const fs::path source = fs::is_regular_file(fs::status(backup, ec)) ? backup : backup / "server.jar";
      if (!fs::is_regular_file(fs::status(source, ec))) return std::unexpected(kNoJarInBackup);
      return replace_file_safely(source, server / "server.jar");
    }
    case BackupKind::mods:
      if (is_mods_transaction_backup(backup)) {
        // The copy holds the folder and the lock beside each other, each only if it existed then.
        TRY(replace_or_remove_folder(backup / "mods", server / "mods"));
        return replace_or_remove_file(backup / kModsLock, server / kModsLock);
      }
      return replace_folder_safely(backup, server / "mods");
    case BackupKind::plugins:
      return replace_folder_safely(backup, server / "plugins");
    case BackupKind::world:
      if (is_world_import_backup(backup)) {
        for (const auto& folder : TRY(list_backup_world_folders(backup))) {
          TRY(replace_folder_safely(folder, server / TRY(world_folder_name(folder))));
        }
        return {};
      }
      if (!storage::is_folder(backup / "world")) return replace_folder_safely(backup, server / std::string(level));
      for (const char* name : {"world", "world_nether", "world_the_end"}) {
        if (storage::is_folder(backup / name)) TRY(replace_folder_safely(backup / name, server / server_item_name(name, level)));
      }
      return {};
    case BackupKind::full:
      for (std::string_view file : kFullBackupFiles) TRY(replace_or_remove_file(backup / file, server / file));
      for (std::string_view folder : kFullBackupFolders) {
        TRY(replace_or_remove_folder(backup / folder, server / server_item_name(folder, level)));
      }
      return {};
  }
  return {};
}

// Every target back as the safety copy has it; one it lacks did not exist and stays removed.
std::expected<void, std::string> roll_back(const fs::path& server, const fs::path& safety,
                                           const RestoreTargets& targets) {
  const std::string text = TRY(stored_file::read_text(safety / kManifest));
  const auto saved = TRY(json::from_text<std::vector<std::string>>(text));
  for (const auto& [target, kept] : targets) {
    const std::string name = TRY(storage::plain_file_name(target, "롤백 대상"));
    TRY(storage::remove_path_if_present(server / name));
    if (std::ranges::find(saved, kept) == saved.end()) continue;
    if (!TRY(copy_item(safety / kept, server / name))) {
      return std::unexpected(fmt::format("롤백 백업 항목이 없습니다: {}", kept));
    }
  }
  return {};
}

// A copy of `source` (a file or a folder) put at `target` through a temporary sibling.
std::expected<void, std::string> replace_through_sibling(const fs::path& source, const fs::path& target, bool folder) {
  const fs::path parent = target.parent_path();
  if (parent.empty()) return std::unexpected("복원 대상 폴더를 찾을 수 없습니다.");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(storage::error_text(ec));
  const fs::path sibling = parent / fmt::format(".{}-restore", storage::make_timestamped_id(folder ? "folder" : "file"));
  auto replaced = [&]() -> std::expected<void, std::string> {
    TRY(folder ? storage::copy_dir_recursive(source, sibling) : storage::copy_file_replacing(source, sibling));
    TRY(storage::remove_path_if_present(target));
    return storage::rename_path(sibling, target);
  }();
  if (!replaced) (void)storage::remove_path_if_present(sibling);
  return replaced;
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
    if (holder == "pre-restore") return BackupKind::full;
    for (const KindInfo& info : kKinds) {
      if (info.folder == holder) return info.kind;
    }
  }
  std::error_code ec;
  if (fs::is_regular_file(fs::status(backup, ec)) && backup.extension() == ".jar") return BackupKind::jar;
  return std::unexpected(kUnknownKind);
}

std::expected<std::vector<fs::path>, std::string> list_backup_world_folders(const fs::path& backup) {
  std::error_code ec;
  fs::directory_iterator listing(backup, ec);
  if (ec) return std::unexpected(storage::error_text(ec));
  auto folders = storage::list_subfolders(std::move(listing));
  if (folders.empty()) return std::unexpected(kNoWorldFolders);
  return folders;
}

std::expected<void, std::string> replace_file_safely(const fs::path& source, const fs::path& target) {
  return replace_through_sibling(source, target, false);
}

std::expected<void, std::string> replace_folder_safely(const fs::path& source, const fs::path& target) {
  if (!storage::is_folder(source)) return std::unexpected(fmt::format("복원할 폴더가 없습니다: {}", path_text(source)));
  return replace_through_sibling(source, target, true);
}

std::expected<void, std::string> restore_backup_files(const fs::path& server_folder, const fs::path& safety_folder,
                                                      const RestoreTargets& targets, const fs::path& backup,
                                                      std::string_view level) {
  std::error_code ec;
  fs::create_directories(safety_folder, ec);
  if (ec) return std::unexpected(fmt::format("복원 전 안전 백업 폴더를 만들지 못했습니다: {}", storage::error_text(ec)));
  if (auto saved = make_safety_copy(server_folder, safety_folder, targets); !saved) {
    (void)storage::remove_path_if_present(safety_folder);
    return std::unexpected(fmt::format("복원 전 현재 서버 백업에 실패했습니다: {}", saved.error()));
  }

  auto restored = restore_items(server_folder, backup, level);
  if (restored) return {};
  auto rolled_back = roll_back(server_folder, safety_folder, targets);
  if (rolled_back) {
    return std::unexpected(fmt::format("백업 복원에 실패해 복원 전 상태로 되돌렸습니다: {}", restored.error()));
  }
  return std::unexpected(fmt::format(
      "백업 복원에 실패했고 자동 롤백도 완료하지 못했습니다. 복원 오류: {}; 롤백 오류: {}; 안전 백업: {}",
      restored.error(), rolled_back.error(), path_text(safety_folder)));
}

std::expected<void, std::string> restore_backup(AppState& state, std::string_view server_id,
                                                std::string_view backup_id) {
  // Held to the end: a start from another thread (a schedule) waits, then meets the restored files.
  auto gate = state.update_gate.lock();
  TRY(ensure_server_stopped_for_backup(state, server_id));
  ServerJob job = TRY(claim_backup_job(state, std::string(server_id)));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::string id = TRY(storage::plain_file_name(backup_id, "백업"));
  const fs::path server_folder = server.path;

  std::error_code ec;
  const fs::path backups = fs::canonical(server_folder / "backups", ec);
  if (ec) return std::unexpected(kNoBackupsFolder);
  fs::directory_iterator holders(backups, ec);
  if (ec) return std::unexpected(storage::error_text(ec));
  std::optional<fs::path> found;
  for (; !ec && holders != fs::directory_iterator(); holders.increment(ec)) {
    const fs::path candidate = holders->path() / id;
    if (!storage::is_present(candidate)) continue;
    fs::path real = fs::canonical(candidate, ec);
    if (ec) return std::unexpected(storage::error_text(ec));
    if (storage::path_is_within(real, backups)) {
      found = std::move(real);
      break;
    }
  }
  if (!found) return std::unexpected(kNoBackup);

  const fs::path safety = server_folder / "backups" / "pre-restore" / storage::make_timestamped_id("full-pre-restore");
  const BackupKind kind = TRY(detect_backup_kind(*found));
  const std::string level = uses_level_name(kind, *found) ? TRY(files::level_name(server_folder)) : std::string("world");
  const RestoreTargets targets = TRY(targets_of(kind, *found, level));
  return restore_backup_files(server_folder, safety, targets, *found, level);
}

}  // namespace backup
