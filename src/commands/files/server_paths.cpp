#include "commands/files/server_paths.h"

#include <system_error>

#include "commands/files/map_plugin.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;

namespace {

// The map plugin's configuration when one is known, else the QuellorinMap folder; what does not
// exist yet is made, as a folder.
std::expected<fs::path, std::string> map_plugin_path(const fs::path& server_folder) {
  auto plugin = detect_server_map_plugin(server_folder);
  fs::path path = plugin && plugin->configPath ? *plugin->configPath : server_folder / "plugins" / "QuellorinMap";
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  if (path.has_extension()) path = path.parent_path();
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return path;
}

}  // namespace

std::expected<fs::path, std::string> server_path_for(const fs::path& server_folder, std::string_view target) {
  if (target == "logs" || target == "mods" || target == "plugins" || target == "backups") {
    return server_folder / target;
  }
  if (target == "properties") return server_folder / "server.properties";
  if (target == "dynmap") return map_plugin_path(server_folder);
  return server_folder;
}

std::expected<void, std::string> open_server_path(platform::Shell& shell, std::string_view server_id,
                                                  std::string_view target) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  fs::path path = TRY(server_path_for(server.path, target));
  return shell.open(path.native());
}

}  // namespace files
