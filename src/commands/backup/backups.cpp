#include "commands/backup/backups.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/server/status.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/durable_write.h"
#include "platform/file_swap.h"
#include "platform/file_times.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kUnsupportedKind = "지원하지 않는 백업 종류입니다.";
constexpr const char* kNoJar = "백업할 server.jar가 없습니다.";
constexpr const char* kNoFolder = "백업할 {} 폴더가 없습니다.";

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
      for (std::string_view file : storage::kFullBackupFiles) {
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

// The whole copy at `staging` takes its backup's name: the stamped id, or of a second backup of
// the same kind within that second the id with "-2", "-3" and so on (the higher the newer).
std::expected<std::string, std::string> place_backup(const fs::path& staging, const fs::path& holder,
                                                     const std::string& stamped) {
  for (int suffix = 1;; ++suffix) {
    std::string id = suffix == 1 ? stamped : fmt::format("{}-{}", stamped, suffix);
    std::error_code ec = storage::file_faults::take(storage::file_faults::Step::rename);
    if (!ec) ec = platform::rename_no_replace(staging, holder / id);
    if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty) continue;
    if (ec) return std::unexpected(common::error_text(ec));
    if (std::error_code synced = platform::sync_folder(holder)) return std::unexpected(common::error_text(synced));
    return id;
  }
}

// An id of the form "{kind}-YYYYMMDD-HHMMSS-N" is its stamped id and N (a later backup of the
// same second); every other id is itself with 1. "-10" then comes after "-9", not before "-2".
std::pair<std::string_view, std::uint32_t> backup_order_key(std::string_view id) {
  const std::size_t dash = id.rfind('-');
  constexpr std::size_t kStamp = std::string_view("-YYYYMMDD-HHMMSS").size();
  auto digits = [&](std::size_t from, std::size_t count) {
    return from + count <= id.size() &&
           std::ranges::all_of(id.substr(from, count), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || dash < kStamp || id.size() - dash - 1 > 9 || !digits(dash + 1, id.size() - dash - 1) ||
      dash + 1 == id.size()) {
    return {id, 1};
  }
  const std::size_t stamp = dash - kStamp;
  if (id[stamp] != '-' || !digits(stamp + 1, 8) || id[stamp + 9] != '-' || !digits(stamp + 10, 6)) return {id, 1};
  std::uint32_t suffix = 0;
  for (char c : id.substr(dash + 1)) suffix = suffix * 10 + static_cast<std::uint32_t>(c - '0');
  return {id.substr(0, dash), suffix};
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

std::expected<BackupEntry, std::string> create_backup(AppState& state, std::string_view server_id,
                                                      std::string_view kind, bool allow_running) {
  if (!allow_running) TRY(server::refuse_while_running(state, server_id, kRunningRefusal));
  auto info = kind_of_text(kind);
  if (!info) return std::unexpected(kUnsupportedKind);
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  Claim job = TRY(claim_backup_job(state, server.id));
  // A start holds the job while it launches: one that ran before the claim has its process in the
  // table by now, and one after it waits for this copy.
  if (!allow_running) TRY(server::refuse_while_running(state, server_id, kRunningRefusal));

  const fs::path server_folder = server.path;
  (void)storage::recover_server_folder(server.id, server_folder);  // a killed operation's trees are kept first
  // The world is the folder the server loads; an unsafe level name is refused before anything.
  const bool takes_world = info->kind == BackupKind::world || info->kind == BackupKind::full;
  const std::string level = takes_world ? TRY(files::level_name(server_folder)) : std::string("world");
  const std::string stamped = fmt::format("{}-{}", info->text, storage::timestamp_text());
  const fs::path holder = server_folder / "backups" / info->folder;
  // Built under a staging name that no listing or restore takes, and named as a backup only once
  // it is whole on the disk: a copy cut short by a kill is never taken for a good one.
  const fs::path staging = holder / fmt::format("{}{}", storage::kBackupStagingPrefix, stamped);
  TRY(storage::remove_path_if_present(staging));
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  auto built = [&]() -> std::expected<std::string, std::string> {
    TRY(copy_kind(info->kind, server_folder, staging, level));
    if (std::error_code synced = platform::sync_file_system(staging)) return std::unexpected(common::error_text(synced));
    return place_backup(staging, holder, stamped);
  }();
  if (!built) {
    (void)storage::remove_path_if_present(staging);
    return std::unexpected(built.error());
  }
  const fs::path folder = holder / *built;
  return BackupEntry{*built, std::string(server_id), std::string(info->text), storage::path_text(folder),
                     storage::now_rfc3339(), storage::dir_size(folder)};
}

std::expected<std::vector<BackupEntry>, std::string> list_backups(AppState& state, std::string_view server_id) {
  if (auto server = storage::find_server_by_id(server_id)) {
    if (auto job = claim_backup_job(state, server->id)) {
      if (auto report = storage::recover_server_folder(server->id, server->path)) return std::unexpected(std::move(*report));
    }
  }
  return list_backups(server_id);
}

void sort_backups_newest_first(std::vector<BackupEntry>& backups) {
  std::ranges::stable_sort(backups, std::greater<>(), [](const BackupEntry& entry) { return backup_order_key(entry.id); });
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
      if (storage::is_backup_staging_name(path.filename().string())) continue;
      out.push_back(BackupEntry{storage::path_text(path.filename()), std::string(server_id), kind,
                                storage::path_text(path), created_at(path), listed_size(path, safety_copies)});
    }
    ec.clear();
  }
  sort_backups_newest_first(out);
  return out;
}

}  // namespace backup
