#pragma once

// Opening one of a server's folders or files with the system's default program.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {
class Shell;
}

namespace files {

// The path a target names inside the server folder: "logs", "mods", "plugins", "backups" their
// folders, "properties" the file server.properties, "dynmap" the map plugin's configuration (file
// or folder); "worlds", "players" and every other text the server folder itself. For "dynmap" a
// missing folder is created (for a missing file, its folder, which then is the path).
std::expected<std::filesystem::path, std::string> server_path_for(const std::filesystem::path& server_folder,
                                                                  std::string_view target);

// Opens the target's path of the server with the default program; only "dynmap" creates anything,
// so a folder that does not exist yet reports the opener's failure.
std::expected<void, std::string> open_server_path(platform::Shell& shell, std::string_view server_id,
                                                  std::string_view target);

}  // namespace files
