#pragma once

// The port a server binds, as its folder's "server.properties" gives it: read through the one
// reader of the file (properties_text.h) and its bounded, no-follow read (beneath.h), for the
// server list, the start and every screen that shows or changes the port.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/storage/properties_text.h"
#include "platform/folder_handle.h"

namespace storage {

inline constexpr std::string_view kServerPortKey = "server-port";
inline constexpr std::string_view kPortRangeText = "서버 포트는 1부터 65535 사이로 설정하세요.";

// What the entries say of the port.
struct PortEntry {
  bool present = false;               // they hold `server-port`
  std::optional<std::uint16_t> port;  // its value as a port from 1 to 65535 (as the mirror reads it)
};
PortEntry port_entry(const PropertyMap& entries);

// The port entry of the held folder's file; nothing when there is none. A file that cannot be
// read fails with the read's own text (naming it).
std::expected<std::optional<PortEntry>, std::string> read_port_entry(const platform::FolderHandle& server);

// The valid port of the file in `server_folder`, or nothing (no file, none that can be read so,
// no valid port). A file that stands as it stood at the last look (the same file, size and time
// of change) is not read again: the server list asks for every server each time it is shown.
std::optional<std::uint16_t> properties_port(const std::filesystem::path& server_folder);

}  // namespace storage
