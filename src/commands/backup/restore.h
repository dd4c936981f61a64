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

struct AppState;

namespace backup {

// The items of the server folder that a restore replaces, by their names there in byte order, each
// with its name in a backup (and in the safety copy): the level's worlds are "world",
// "world_nether" and "world_the_end" there (`server_item_name`), every other item keeps its name.
using RestoreTargets = std::map<std::string, std::string>;

std::expected<void, std::string> restore_backup(AppState& state, std::string_view server_id,
                                                std::string_view backup_id);

// The kind of a backup, from the folder that holds it (a ".jar" file elsewhere is a jar backup).
std::expected<BackupKind, std::string> detect_backup_kind(const std::filesystem::path& backup);

// A world folder set aside by a world import: "worlds/import-…".
bool is_world_import_backup(const std::filesystem::path& backup);
// A recommended-mods install's copy: "mods/…-install-transaction", holding "mods" and
// "modpack-lock.json" as they were.
bool is_mods_transaction_backup(const std::filesystem::path& backup);

// The entries of the listing that are folders (a link to a folder counts), in listing order;
// entries that cannot be read are skipped. The caller opens the listing.
std::vector<std::filesystem::path> list_subfolders(std::filesystem::directory_iterator listing);

// The sub-folders of a world-import backup, in listing order; none is an error.
std::expected<std::vector<std::filesystem::path>, std::string> list_backup_world_folders(
    const std::filesystem::path& backup);

// The safety copy, the restore and, on failure, the rollback; `level` is the server's level name.
std::expected<void, std::string> restore_backup_files(std::string_view server_id,
                                                      const std::filesystem::path& server_folder,
                                                      const std::filesystem::path& safety_folder,
                                                      const RestoreTargets& targets,
                                                      const std::filesystem::path& backup, std::string_view level);

}  // namespace backup
