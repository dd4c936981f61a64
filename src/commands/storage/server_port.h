#pragma once

// The port a server binds, as its folder's own settings file gives it: a game server's
// "server.properties", read through the one reader of the file (properties_text.h), a proxy's own
// file (proxy_settings.h: Velocity's "velocity.toml", Waterfall's "config.yml"); each by its
// bounded, no-follow read (beneath.h), for the server list, the start and every screen that shows
// or changes the port.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/core_types.h"
#include "commands/storage/properties_text.h"
#include "platform/folder_handle.h"

namespace storage {

inline constexpr std::string_view kServerPortKey = "server-port";
inline constexpr std::string_view kPortRangeText = "서버 포트는 1부터 65535 사이로 설정하세요.";
// What a file the program makes begins with.
inline constexpr std::string_view kNewPropertiesHeader = "# Minecraft server properties\n";

// What the entries say of the port.
struct PortEntry {
  bool present = false;               // they hold `server-port` (a proxy's own key)
  std::optional<std::uint16_t> port;  // its value as a port from 1 to 65535 (as the mirror reads it)
  std::string value;                  // its value as written (after the separator; a proxy's address)
};

// Where the port of a server of `core` is read and written: its settings file and the key there,
// as the texts name them ("server.properties" and "server-port", "velocity.toml" and "bind",
// "config.yml" and "host").
struct PortPlace {
  SettingsFile file = SettingsFile::ServerProperties;
  std::string_view name;
  std::string_view key;
};
PortPlace port_place(std::string_view core);
PortEntry port_entry(const PropertyMap& entries);

// The held folder's file through the managed read (a link, a FIFO or a file past 1 MiB refused,
// naming the file); nothing when there is none. Failure: "server.properties를 읽지 못했습니다: {reason}".
std::expected<std::optional<std::string>, std::string> read_properties_text(const platform::FolderHandle& server);

// Replaces the held folder's file with `bytes` through a hidden sibling renamed over the name, so
// that a link standing there is replaced and never followed; the permission bits of the file it
// replaces are kept. Failure: the system's text.
std::expected<void, std::string> replace_properties_file(const platform::FolderHandle& server, std::string_view bytes);

// The careful write of a save: the file as it stands (`exists`: there is one, `text` its text)
// copied into backups/properties, then `changes` written into its text.
std::expected<void, std::string> write_properties_changes(const platform::FolderHandle& server, bool exists,
                                                          std::string_view text, const PropertyMap& changes);

// The careful save of one `server-port` into the held server folder's file (made with its header
// when missing): the file copied into backups/properties first, every other line kept.
std::expected<void, std::string> save_properties_port(const platform::FolderHandle& server, std::uint16_t port);

// The port entry of the settings file of `core` in the held folder; nothing when there is no file.
// A file that cannot be read fails with "{file}을(를) 읽지 못했습니다: {reason}".
std::expected<std::optional<PortEntry>, std::string> read_server_port_entry(const platform::FolderHandle& server,
                                                                            std::string_view core);

// The careful save of `port` into the settings file of `core` in the held folder: the file as it
// stands copied into backups/properties first, then only the port's value changed (a proxy's
// `query_port` with it, as proxy_settings.h says). A missing file is made: "server.properties"
// with its header, "velocity.toml" as the default the folder's JAR `jar_name` carries (or the
// program's copy), "config.yml" with the one listener. Failures name the file.
std::expected<void, std::string> save_server_port(const platform::FolderHandle& server, std::string_view core,
                                                  std::uint16_t port, std::string_view jar_name = "server.jar");

// The valid port of the settings file of `core` in `server_folder`, or nothing (no file, none that
// can be read so, no valid port). A file that stands as it stood at the last look (the same file,
// size and time of change) is not read again: the server list asks for every server each time it
// is shown.
std::optional<std::uint16_t> server_file_port(const std::filesystem::path& server_folder, std::string_view core);

}  // namespace storage
