#pragma once

// Server names, their folder names under the servers folder, and a server folder's layout.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/models/server_instance.h"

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

}  // namespace storage
