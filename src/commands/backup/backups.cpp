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
#include "commands/storage/beneath.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/folder_handle.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kUnsupportedKind = "지원하지 않는 백업 종류입니다.";
constexpr const char* kNoJar = "백업할 server.jar가 없습니다.";
constexpr const char* kNoFolder = "백업할 {} 폴더가 없습니다.";
constexpr const char* kLinkedWorld = "월드 폴더가 링크라서 백업할 수 없습니다: {}";

using platform::FolderHandle;
using platform::ItemType;

bool is_world_item(std::string_view backup_name) {
  return backup_name == "world" || backup_name == "world_nether" || backup_name == "world_the_end";
}

// The server's items copied as they stand into the backup being built: folders as trees (links
// inside as links), files, and a "mods" or "plugins" kept elsewhere as the link it is. A world
// that is a link is refused: its backup would hold nothing of it, and a copy through it would
// read whatever it leads to.
std::expected<void, std::string> copy_kind(BackupKind kind, const FolderHandle& server, const FolderHandle& staging,
                                           std::string_view level) {
  switch (kind) {
    case BackupKind::jar: {
      const platform::ItemInfo jar = TRY(storage::item_info(server, "server.jar"));
      if (jar.type == ItemType::none) return std::unexpected(kNoJar);
      TRY(storage::copy_item(server, "server.jar", staging, "server.jar"));
      return {};
    }
    case BackupKind::mods:
    case BackupKind::plugins:
    case BackupKind::world: {
      // A kept-elsewhere "mods" or "plugins" was taken as its link before the staging folder.
      const std::string name = kind == BackupKind::world ? std::string(level) : kind == BackupKind::mods ? "mods" : "plugins";
      const platform::ItemInfo item = TRY(storage::item_info(server, name));
      if (item.type == ItemType::link && kind == BackupKind::world) return std::unexpected(fmt::format(kLinkedWorld, name));
      if (item.type != ItemType::folder) return std::unexpected(fmt::format(fmt::runtime(kNoFolder), name));
      return storage::copy_tree(server, name, staging, {});
    }
    case BackupKind::full:
      for (std::string_view file : storage::kFullBackupFiles) TRY(storage::copy_item(server, file, staging, file));
      for (std::string_view folder : kFullBackupFolders) {
        const std::string item = server_item_name(folder, level);
        const platform::ItemInfo info = TRY(storage::item_info(server, item));
        if (info.type == ItemType::link && is_world_item(folder)) return std::unexpected(fmt::format(kLinkedWorld, item));
        TRY(storage::copy_item(server, item, staging, folder));
      }
      return {};
  }
  return {};
}

// A world or full backup refuses a world folder that is a link, naming it.
std::expected<void, std::string> refuse_linked_world(BackupKind kind, const FolderHandle& server, std::string_view level) {
  for (std::string_view folder : kFullBackupFolders) {
    if (!is_world_item(folder) || (kind == BackupKind::world && folder != "world")) continue;
    const std::string item = server_item_name(folder, level);
    if (TRY(storage::item_info(server, item)).type == ItemType::link) return std::unexpected(fmt::format(kLinkedWorld, item));
  }
  return {};
}

std::string created_at(const platform::ItemInfo& info) {
  const auto ns = info.born_ns.value_or(info.modified_ns);
  if (ns == 0) return storage::now_rfc3339();
  return storage::rfc3339_local(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns)));
}

std::string listed_kind(const std::string& folder_name) {
  if (folder_name == "jars") return "jar";
  if (folder_name == "worlds") return "world";
  if (folder_name == kSafetyCopyHolder) return "full";
  return folder_name;  // "mods", "plugins" and every other name stand for themselves
}

// A safety copy counts the items it keeps: its manifest is the restore's own record, so a copy of
// nothing lists 0 bytes rather than the manifest's few. Nothing is sized through a link.
std::uint64_t listed_size(const FolderHandle& holder, const std::string& entry, bool safety_copy) {
  const std::uint64_t size = storage::item_size(holder, entry);
  if (!safety_copy) return size;
  auto manifest = holder.info(fs::path(entry) / kSafetyCopyManifest);
  if (!manifest || manifest->type != ItemType::file) return size;
  return manifest->size > size ? size : size - manifest->size;
}

// The whole copy at `staging` takes its backup's name: the stamped id, or of a second backup of
// the same kind within that second the id with "-2", "-3" and so on (the higher the newer).
std::expected<std::string, std::string> place_backup(const FolderHandle& holder, const std::string& staging,
                                                     const std::string& stamped) {
  for (int suffix = 1;; ++suffix) {
    std::string id = suffix == 1 ? stamped : fmt::format("{}-{}", stamped, suffix);
    std::error_code ec = storage::file_faults::take(storage::file_faults::Step::rename);
    if (!ec) ec = holder.rename(staging, holder, id, platform::RenameMode::no_replace);
    if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty) continue;
    if (ec) return std::unexpected(storage::step_error_text(ec, holder.path_of(staging)));
    if (std::error_code synced = holder.sync()) return std::unexpected(common::error_text(synced));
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
  return back_up_folder(server_id, server_folder, *info);
}

std::expected<BackupEntry, std::string> back_up_folder(std::string_view server_id, const fs::path& server_folder,
                                                       const KindInfo& kind) {
  const KindInfo* info = &kind;
  // The world is the folder the server loads; an unsafe level name is refused before anything.
  const bool takes_world = info->kind == BackupKind::world || info->kind == BackupKind::full;
  const std::string level = takes_world ? TRY(files::level_name(server_folder)) : std::string("world");
  const FolderHandle folder = TRY(storage::hold_folder(server_folder));
  if (takes_world) TRY(refuse_linked_world(info->kind, folder, level));  // before any folder is made
  const std::string stamped = fmt::format("{}-{}", info->text, storage::timestamp_text());
  const FolderHandle holder = TRY(storage::make_folder(folder, fs::path("backups") / info->folder));
  // Built under a staging name that no listing or restore takes, and named as a backup only once
  // it is whole on the disk: a copy cut short by a kill is never taken for a good one.
  const std::string staging = fmt::format("{}{}", storage::kBackupStagingPrefix, stamped);
  TRY(storage::remove_item(holder, staging));
  auto built = [&]() -> std::expected<std::string, std::string> {
    const std::string_view content = info->kind == BackupKind::mods ? "mods" : "plugins";
    const bool content_kind = info->kind == BackupKind::mods || info->kind == BackupKind::plugins;
    if (content_kind && TRY(storage::item_info(folder, content)).type == ItemType::link) {
      // A content folder kept elsewhere is kept as the link it is.
      TRY(storage::copy_item(folder, content, holder, staging));
    } else {
      const FolderHandle copy = TRY(storage::make_folder(holder, staging));
      TRY(copy_kind(info->kind, folder, copy, level));
    }
    if (std::error_code synced = holder.sync_file_system()) return std::unexpected(common::error_text(synced));
    return place_backup(holder, staging, stamped);
  }();
  if (!built) {
    (void)storage::remove_item(holder, staging);
    return std::unexpected(built.error());
  }
  return BackupEntry{*built, std::string(server_id), std::string(info->text), storage::path_text(holder.path_of(*built)),
                     storage::now_rfc3339(), storage::item_size(holder, *built)};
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
  std::vector<BackupEntry> out;
  auto folder = storage::hold_folder(server.path);
  if (!folder) return out;  // no folder, no backups
  const platform::ItemInfo backups_info = TRY(storage::item_info(*folder, "backups"));
  if (backups_info.type == ItemType::none) return out;
  const FolderHandle backups = TRY(storage::open_folder(*folder, "backups"));
  auto holders = backups.list();
  if (!holders) return std::unexpected(common::error_text(holders.error()));
  for (const platform::ListedItem& entry : *holders) {
    // A link among the kinds' folders leads elsewhere: nothing of it is listed or sized.
    if (entry.type != ItemType::folder) continue;
    const std::string holder_name = storage::path_text(entry.name);
    const std::string kind = listed_kind(holder_name);
    const bool safety_copies = holder_name == kSafetyCopyHolder;
    const FolderHandle holder = TRY(storage::open_folder(backups, entry.name));
    auto entries = holder.list();
    if (!entries) return std::unexpected(common::error_text(entries.error()));
    for (const platform::ListedItem& backup : *entries) {
      if (storage::is_backup_staging_name(backup.name)) continue;
      auto info = holder.info(backup.name);
      if (!info || info->type == ItemType::none) continue;
      out.push_back(BackupEntry{storage::path_text(backup.name), std::string(server_id), kind,
                                storage::path_text(holder.path_of(backup.name)), created_at(*info),
                                listed_size(holder, backup.name, safety_copies)});
    }
  }
  sort_backups_newest_first(out);
  return out;
}

}  // namespace backup
