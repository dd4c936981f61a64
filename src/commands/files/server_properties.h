#pragma once

// A server's "server.properties": `read_server_properties` gives its entries as the server reads
// them (or the defaults of a server that has none yet); `save_server_properties` edits the file in
// place, rewriting only the lines of the values that changed, after copying it into
// backups/properties, and mirrors a saved port into the registry. Every reader of the file in the
// program goes through `read_properties_file`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/settings_requests.h"
#include "commands/storage/properties_text.h"
#include "commands/storage/server_port.h"
#include "platform/folder_handle.h"

namespace files {

inline constexpr std::string_view kServerPropertiesName = "server.properties";

// The file's text as the server reads it, and its careful rewrite (storage/properties_text.h).
using storage::PropertyMap;
using storage::changed_properties;
using storage::describe_key_line;
using storage::parse_server_properties;
using storage::read_port_value;
using storage::rewrite_server_properties;
using storage::typed_property_value;

// The entries of the folder's "server.properties" as `parse_server_properties` reads them, or
// nothing when the folder has none; a file that cannot be read (through the managed read of
// storage/beneath.h: a link, a FIFO, socket or device, or one past 1 MiB is refused, naming the
// file) fails with "server.properties를 읽지 못했습니다: {reason}". The path form holds the folder
// first (a missing folder has no file).
std::expected<std::optional<PropertyMap>, std::string> read_properties_file(const platform::FolderHandle& server);
std::expected<std::optional<PropertyMap>, std::string> read_properties_file(const std::filesystem::path& server_folder);

// The value the server reads for `key` from the folder's file, with surrounding white space
// removed; nothing when there is no file or no such key. Failures as `read_properties_file`.
std::expected<std::optional<std::string>, std::string> read_trimmed_property(const platform::FolderHandle& server,
                                                                             std::string_view key);
std::expected<std::optional<std::string>, std::string> read_trimmed_property(const std::filesystem::path& server_folder,
                                                                             std::string_view key);

// The file's careful writes (storage/server_port.h): its replacement through a hidden sibling, and
// the save of one `server-port` with the backup copy first.
using storage::replace_properties_file;
using storage::save_properties_port;

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id);
std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload);

// A new port in the server's own settings file, and in its record: a game server's through the
// save above (its `server-port` line alone), a proxy's in velocity.toml or config.yml by the
// careful save of storage/server_port.h.
std::expected<void, std::string> save_port_setting(std::string_view server_id, std::uint16_t port);

}  // namespace files
