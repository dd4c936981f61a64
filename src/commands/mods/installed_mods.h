#pragma once

// The `mods` folder of a server: the recommended-mods install inside a transaction (shared with
// server creation), the list of installed mods and the removal of one.

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/modpack_records.h"
#include "commands/storage/folder_transaction.h"

struct AppState;

namespace mods {

// backups/mods/{mods-<ms>}-install-transaction with copies of `mods` and `modpack-lock.json`.
std::expected<storage::FolderTransaction, std::string> backup_mods_for_install(
    const std::filesystem::path& server_folder);

// Puts the copies back; the error is the restore's own text.
std::expected<void, std::string> restore_mods_folder(const std::filesystem::path& server_folder,
                                                     const storage::FolderTransaction& transaction);
// The install's failure when its rollback failed too.
std::string failed_rollback_text(std::string_view failure, std::string_view restore_error);
// Puts the copies back and answers the install's failure with the rollback's outcome; always an
// error text.
std::string restore_mods_after_failed_install(const std::filesystem::path& server_folder,
                                              const storage::FolderTransaction& transaction,
                                              std::string_view failure);

// The elements of a lock file's "mods" array as `ModInfo` records; the first that is not one ends
// with the JSON reader's text.
std::expected<std::vector<ModInfo>, std::string> collect_mod_infos(std::span<const nlohmann::json> elements);

std::expected<std::vector<ModInfo>, std::string> install_mods(AppState& state, std::string_view server_id);
std::expected<std::vector<ModInfo>, std::string> list_installed_mods(std::string_view server_id);
std::expected<bool, std::string> remove_mod(AppState& state, std::string_view server_id, std::string_view file_name);

}  // namespace mods
