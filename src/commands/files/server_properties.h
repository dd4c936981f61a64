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

// Replaces the server folder's file with `bytes` through a hidden sibling renamed over the name,
// so that a link standing there is replaced and never followed; the permission bits of the file it
// replaces are kept. Failure: the system's text.
std::expected<void, std::string> replace_properties_file(const platform::FolderHandle& server, std::string_view bytes);

// The careful save of one `server-port` into the held server folder's file (made with its header
// when missing): the file copied into backups/properties first, every other line kept.
std::expected<void, std::string> save_properties_port(const platform::FolderHandle& server, std::uint16_t port);

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id);
std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload);

}  // namespace files
