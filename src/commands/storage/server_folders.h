#pragma once

// Server names, their folder names under the servers folder, and a server folder's layout: the
// items the program and the server keep there for themselves, and the "backups" folder's own.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/models/server_instance.h"

namespace platform {
enum class NameCase;
}

namespace storage {

inline constexpr std::string_view kDefaultServerName = "Minecraft 서버";

// The name trimmed of white space, or "Minecraft 서버" when nothing is left.
std::string server_name_or_default(std::string_view name);

// A folder name that Windows accepts and the JVM can start a JAR from: forbidden and control
// characters become "_", characters beyond U+FFFF are left out, blanks then dots are trimmed, a
// reserved device name gets "_server"; never empty.
std::string server_folder_name(std::string_view name);

// The first of "name", "name(1)" … "name(9999)" that no record is called; then "name(timestamp)".
std::string unique_server_name(std::string_view name, const std::vector<ServerInstance>& servers);

// Like `unique_server_name` against the registry, also skipping names whose folder already exists.
std::expected<std::pair<std::string, std::filesystem::path>, std::string> new_server_name_and_folder(
    std::string_view name);

// Creates logs, backups/{jars,mods,plugins,worlds}, and mods and plugins where the core takes them.
std::expected<void, std::string> ensure_server_folders(const std::filesystem::path& server_dir,
                                                       std::string_view core);

// The files of a server folder that a full backup keeps, in copy order, by their names in the
// folder and in the backup.
inline constexpr std::string_view kFullBackupFiles[] = {"server.jar", "server.properties", "eula.txt", "runtime.json",
                                                        "core.json"};

// The name (one component) is an item the program or the server keeps in a server folder: its own
// folders and files, the full backup's files, and a restore's temporary siblings. Compared with
// ASCII case ignored: a world may not take such a name on any disk, as the folder may be copied to
// one that ignores case.
bool is_own_item_name(std::string_view name);
// The same, compared as a folder of `rule` compares names: what stands in a given folder.
bool is_own_item_name(std::string_view name, platform::NameCase rule);

// A restore's temporary sibling of a server folder's item: ".file-…-restore" or ".folder-…-restore".
bool is_restore_sibling_name(std::string_view name);

// The folders of "backups" that hold the backups of each kind (jar, mods, plugins, world, full, in
// this order); a backup is built under a name of `kBackupStagingPrefix` in its kind's folder and
// renamed to its id once complete.
inline constexpr std::string_view kBackupKindFolders[] = {"jars", "mods", "plugins", "worlds", "full"};
inline constexpr std::string_view kBackupStagingPrefix = ".quellorin-backup-";
bool is_backup_staging_name(std::string_view name);

// Finishes what a killed backup (its staging folders), restore or import (`recover_swaps`) of the
// server left; the text of a journal set aside unread, if any. Run with the backup job held.
std::optional<std::string> recover_server_folder(std::string_view server_id, const std::filesystem::path& server_folder);

}  // namespace storage
