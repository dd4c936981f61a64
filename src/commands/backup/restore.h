#pragma once

// Restore of a backup into a stopped server: every new item is first built beside its target
// under a temporary sibling name and flushed, the manifest of the safety copy (a full backup in
// "backups/pre-restore") is written, and then each target is exchanged with its sibling in one
// step and its old item moved into the safety copy; any failure swaps the items back.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backup/backups.h"
#include "platform/folder_handle.h"

struct AppState;

namespace backup {

// The items of the server folder that a restore replaces, by their names there in byte order, each
// with its name in a backup (and in the safety copy): the level's worlds are "world",
// "world_nether" and "world_the_end" there (`server_item_name`), every other item keeps its name.
using RestoreTargets = std::map<std::string, std::string>;

std::expected<void, std::string> restore_backup(AppState& state, std::string_view server_id,
                                                std::string_view backup_id);

// The kind of a backup (below the server folder), from the folder that holds it (a ".jar" file
// elsewhere is a jar backup).
std::expected<BackupKind, std::string> detect_backup_kind(const platform::FolderHandle& server,
                                                          const std::filesystem::path& backup);

// A world folder set aside by a world import: "worlds/import-…".
bool is_world_import_backup(const std::filesystem::path& backup);
// A recommended-mods install's copy: "mods/…-install-transaction", holding "mods" and
// "modpack-lock.json" as they were.
bool is_mods_transaction_backup(const std::filesystem::path& backup);

// The names of the world folders of a world-import backup (below the server folder), in listing
// order; none is an error, and so is a link among them ("링크는 따라가지 않습니다: {item}"): a
// world is never restored through a link.
std::expected<std::vector<std::string>, std::string> list_backup_world_folders(const platform::FolderHandle& server,
                                                                               const std::filesystem::path& backup);

// The safety copy, the restore and, on failure, the rollback, every step below the held server
// folder; `safety_folder` and `backup` name folders below it, `level` is the server's level name.
std::expected<void, std::string> restore_backup_files(std::string_view server_id, const platform::FolderHandle& server,
                                                      const std::filesystem::path& safety_folder,
                                                      const RestoreTargets& targets,
                                                      const std::filesystem::path& backup, std::string_view level);

}  // namespace backup
