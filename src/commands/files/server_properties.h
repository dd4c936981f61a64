#pragma once

// A server's "server.properties": `read_server_properties` gives its entries (or the defaults of a
// server that has none yet); `save_server_properties` edits the file in place, rewriting only the
// lines of the saved keys, after copying it into backups/properties, and mirrors a saved port into
// the registry.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/settings_requests.h"

namespace files {

inline constexpr std::string_view kServerPropertiesName = "server.properties";

using PropertyMap = std::map<std::string, std::string>;  // ascending byte order of the keys

// The entries of a properties text: per line (LF or CR LF), blank-trimmed; empty lines, "#" comments
// and lines without "=" carry none; key and value around the first "=" are trimmed; the last of a
// repeated key wins. Nothing else of the Java syntax is read: escapes and continuations stay text.
PropertyMap parse_server_properties(std::string_view text);

// The text with every line that carries a saved key rewritten as "key=value" and the keys it lacks
// appended in key order; every other line kept byte for byte; LF line ends and one final LF.
std::string rewrite_server_properties(std::string_view text, const PropertyMap& properties);

// Whether Java's `Properties.load`, which the server reads the file with, takes the line
// "key=value" as this one entry: an odd run of backslashes at the end of the value joins the next
// line to it, and a "\\u" not followed by four hex digits fails the whole file.
bool java_reads_as_written(std::string_view value);

// Whether the text already holds this very value for the key: at least one line carries the key,
// and after the "=" of every such line (and the blanks that follow it) stands exactly the value,
// trailing blanks included, so rewriting those lines changes nothing a reader of the file sees.
bool holds_value(std::string_view text, std::string_view key, std::string_view value);

// A port as the mirror reads it: ASCII digits with one optional leading "+", at most 65535.
std::optional<std::uint16_t> read_port_value(std::string_view value);

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id);
std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload);

}  // namespace files
