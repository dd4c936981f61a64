#include "commands/backup/backups.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/orderings.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/tree_swap.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/file_times.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kUnsupportedKind = "지원하지 않는 백업 종류입니다.";
constexpr const char* kNoJar = "백업할 server.jar가 없습니다.";
constexpr const char* kNoFolder = "백업할 {} 폴더가 없습니다.";

// What lies under a folder now, by relative path (links not followed), so that a failed backup
// into a folder an earlier backup of the same second made can take away only its own additions.
std::set<fs::path> entries_under(const fs::path& folder) {
  std::set<fs::path> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(it->path().lexically_relative(folder));
  }
  return out;
}

// Removes what was added under `folder` since `before` was taken; failures are ignored.
void remove_additions(const fs::path& folder, const std::set<fs::path>& before) {
  std::vector<fs::path> added;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (before.contains(it->path().lexically_relative(folder))) continue;
    added.push_back(it->path());
    it.disable_recursion_pending();
  }
  for (const auto& path : added) (void)storage::remove_path_if_present(path);
}

std::expected<void, std::string> copy_kind(BackupKind kind, const fs::path& server, const fs::path& target,
                                           std::string_view level) {
  switch (kind) {
    case BackupKind::jar:
      if (!storage::exists_following_links(server / "server.jar")) return std::unexpected(kNoJar);
      return storage::copy_file_replacing(server / "server.jar", target / "server.jar");
    case BackupKind::mods:
    case BackupKind::plugins:
    case BackupKind::world: {
      const std::string name = kind == BackupKind::world ? std::string(level) : kind == BackupKind::mods ? "mods" : "plugins";
      if (!storage::exists_following_links(server / name)) return std::unexpected(fmt::format(fmt::runtime(kNoFolder), name));
      return storage::copy_dir_recursive(server / name, target);
    }
    case BackupKind::full:
      for (std::string_view file : kFullBackupFiles) {
        if (storage::exists_following_links(server / file)) TRY(storage::copy_file_replacing(server / file, target / file));
      }
      for (std::string_view folder : kFullBackupFolders) {
        const fs::path source = server / server_item_name(folder, level);
        if (storage::exists_following_links(source)) TRY(storage::copy_dir_recursive(source, target / folder));
      }
      return {};
  }
  return {};
}

std::string created_at(const fs::path& path) {
  auto time = platform::creation_time(path);
  return time ? storage::rfc3339_local(*time) : storage::now_rfc3339();
}

std::string listed_kind(const std::string& folder_name) {
  if (folder_name == "jars") return "jar";
  if (folder_name == "worlds") return "world";
  if (folder_name == kSafetyCopyHolder) return "full";
  return folder_name;  // "mods", "plugins" and every other name stand for themselves
}

// A safety copy counts the items it keeps: its manifest is the restore's own record, so a copy of
// nothing lists 0 bytes rather than the manifest's few.
std::uint64_t listed_size(const fs::path& entry, bool safety_copy) {
  const std::uint64_t size = storage::dir_size(entry);
  if (!safety_copy) return size;
  std::error_code ec;
  const fs::path manifest = entry / kSafetyCopyManifest;
  if (!fs::is_regular_file(fs::symlink_status(manifest, ec))) return size;
  const std::uintmax_t manifest_size = fs::file_size(manifest, ec);
  return ec || manifest_size > size ? size : size - manifest_size;
}

}  // namespace

std::string server_item_name(std::string_view backup_name, std::string_view level) {
  if (backup_name == "world") return std::string(level);
  if (backup_name == "world_nether") return fmt::format("{}_nether", level);
  if (backup_name == "world_the_end") return fmt::format("{}_the_end", level);
  return std::string(backup_name);
}

std::optional<KindInfo> kind_of_text(std::string_view text) {
  for (const KindInfo& info : kKinds) {
    if (info.text == text) return info;
  }
  return std::nullopt;
}

std::expected<void, std::string> ensure_server_stopped_for_backup(AppState& state, std::string_view server_id) {
  auto servers = TRY(common::lock_error_text(state.servers.lock()));
  if (servers->contains(std::string(server_id))) return std::unexpected(std::string(kRunningRefusal));
  return {};
}

std::expected<Claim, std::string> claim_backup_job(AppState& state, std::string server_id) {
  return state.backup_jobs.try_take(std::move(server_id), kBackupBusyText);
}

std::expected<BackupEntry, std::string> create_backup(AppState& state, std::string_view server_id,
                                                      std::string_view kind, bool allow_running) {
  if (!allow_running) TRY(ensure_server_stopped_for_backup(state, server_id));
  auto info = kind_of_text(kind);
  if (!info) return std::unexpected(kUnsupportedKind);
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  Claim job = TRY(claim_backup_job(state, server.id));

  const fs::path server_folder = server.path;
  storage::recover_swaps(server_folder);  // a killed restore or import: its old trees are kept first
  // The world is the folder the server loads; an unsafe level name is refused before anything.
  const bool takes_world = info->kind == BackupKind::world || info->kind == BackupKind::full;
  const std::string level = takes_world ? TRY(files::level_name(server_folder)) : std::string("world");
  const std::string id = fmt::format("{}-{}", info->text, storage::timestamp_text());
  const fs::path folder = server_folder / "backups" / info->folder / id;

  // Two backups of one kind in the same second share this folder; the second may only ever take
  // back what it added itself.
  const bool reused = storage::exists_following_links(folder);
  const std::set<fs::path> before = reused ? entries_under(folder) : std::set<fs::path>{};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));

  if (auto copied = copy_kind(info->kind, server_folder, folder, level); !copied) {
    if (reused) {
      remove_additions(folder, before);
    } else {
      (void)storage::remove_path_if_present(folder);
    }
    return std::unexpected(copied.error());
  }
  return BackupEntry{id, std::string(server_id), std::string(info->text), storage::path_text(folder), storage::now_rfc3339(),
                     storage::dir_size(folder)};
}

std::expected<std::vector<BackupEntry>, std::string> list_backups(AppState& state, std::string_view server_id) {
  if (auto server = storage::find_server_by_id(server_id)) {
    if (auto job = claim_backup_job(state, server->id)) storage::recover_swaps(server->path);
  }
  return list_backups(server_id);
}

std::expected<std::vector<BackupEntry>, std::string> list_backups(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path backups = fs::path(server.path) / "backups";
  std::vector<BackupEntry> out;
  if (!storage::exists_following_links(backups)) return out;

  std::error_code ec;
  fs::directory_iterator holders(backups, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  for (; holders != fs::directory_iterator(); holders.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends the listing of `backups` as it stands
    if (!storage::is_folder(holders->path())) continue;
    const std::string holder = storage::path_text(holders->path().filename());
    const std::string kind = listed_kind(holder);
    const bool safety_copies = holder == kSafetyCopyHolder;
    fs::directory_iterator entries(holders->path(), ec);
    if (ec) return std::unexpected(common::error_text(ec));
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
      if (ec) break;
      const fs::path& path = entries->path();
      out.push_back(BackupEntry{storage::path_text(path.filename()), std::string(server_id), kind,
                                storage::path_text(path), created_at(path), listed_size(path, safety_copies)});
    }
    ec.clear();
  }
  storage::sort_backups_newest_first(out);
  return out;
}

}  // namespace backup
