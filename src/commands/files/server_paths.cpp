/*
 * Maps a target word to a path in the server's folder and opens it with the default program. Most
 * targets are plain joins that touch nothing on disk; "dynmap" goes through map_plugin_path, which
 * holds the folder, asks for the plugin's configuration and may create a folder.
 */
#include "commands/files/server_paths.h"

#include "commands/files/map_plugin.h"
#include "commands/files/server_items.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "common/try.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;

namespace {

// The map plugin's configuration when one is known, else the QuellorinMap folder; what does not
// exist yet is made, as a folder, below the held server folder.
std::expected<fs::path, std::string> map_plugin_path(const fs::path& server_folder) {
  const platform::FolderHandle server = TRY(storage::hold_folder(server_folder));
  auto plugin = detect_server_map_plugin(server);
  fs::path relative = plugin && plugin->config ? *plugin->config : fs::path("plugins") / "QuellorinMap";
  // Whatever already stands at the path is returned as it is, so folders are made only when
  // nothing is there.
  if (TRY(server_item_info(server, relative)).type != platform::ItemType::none) return server.path_of(relative);
  // A name with an extension is taken for a file: a missing "plugins/x/settings.txt" leads to
  // making and returning "plugins/x".
  if (relative.has_extension()) relative = relative.parent_path();
  TRY(server_item_folder(server, relative, true));
  return server.path_of(relative);
}

}  // namespace

std::expected<fs::path, std::string> server_path_for(const fs::path& server_folder, std::string_view target) {
  // The folder is not checked here, so the returned path may not exist.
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
  // For "dynmap" any folder is made in this step, before the shell is called; a failure here means
  // nothing is opened.
  fs::path path = TRY(server_path_for(server.path, target));
  return shell.open(path.native());
}

}  // namespace files
