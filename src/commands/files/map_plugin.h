#pragma once

// The web-map plugin of a server (the program's own QuellorinMap, Dynmap, BlueMap or Pl3xMap):
// found by its JAR name in the `plugins` or `mods` folder, its web port and switch read from its
// configuration file, and its local map opened in the browser. Nothing is cached: every call
// lists the folders and reads the configuration again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/reply_records.h"

namespace platform {
class FolderHandle;
class Shell;
}

namespace files {

struct DetectedMapPlugin {
  std::string pluginFile;  // the JAR's name as found on disk
  std::optional<std::filesystem::path> config;  // relative to the server folder
  std::string kind;  // "quellorin", "dynmap", "bluemap", "pl3xmap"
  std::string pluginName;
  std::uint16_t defaultPort = 0;
};

// The first entry of the held server folder's `plugins` folder (followed where it is a link the
// user made), else of its `mods` folder, in listing order, whose extension is exactly "jar" and
// whose name names a map plugin. Nothing when there is none or the folder cannot be read.
std::optional<DetectedMapPlugin> detect_server_map_plugin(const platform::FolderHandle& server);

// The status of the server's map plugin; fails when no server has the id, and when the plugin's
// configuration is a link, a FIFO, socket or device, or past 16 MiB (the text names it).
std::expected<MapPluginStatus, std::string> read_dynmap_status(std::string_view server_id);

// Opens the status's local address with the default browser, whatever the status says.
std::expected<void, std::string> open_dynmap_map(platform::Shell& shell, std::string_view server_id);

}  // namespace files
