#pragma once

// A server's "server.properties": `read_server_properties` gives its entries as the server reads
// them (or the defaults of a server that has none yet); `save_server_properties` edits the file in
// place, rewriting only the lines of the values that changed, after copying it into
// backups/properties, and mirrors a saved port into the registry. Every reader of the file in the
// program goes through `read_properties_file`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/settings_requests.h"
#include "platform/folder_handle.h"

namespace files {

inline constexpr std::string_view kServerPropertiesName = "server.properties";

using PropertyMap = std::map<std::string, std::string>;  // ascending byte order of the keys

// The entries of the file's bytes as the server's `Properties.load` reads them. The bytes are
// taken as UTF-8 when they are well-formed UTF-8, else as ISO-8859-1 (as Minecraft falls back).
// Lines and their continuations are Java's: a line ends at LF, CR LF or CR; blanks (space, tab,
// form feed) at the start of a line are skipped; a line whose first character is "#" or "!" is a
// comment and never continued; an odd run of backslashes at the end of any other line joins the
// next line to it, without that line's leading blanks. Keys are read the program's way, not
// Java's: the text before the first "=", trimmed; no entry for a line without "=" or whose key
// starts with "#". A value is the text after the "=", its leading blanks skipped, its trailing
// ones kept, with Java's escapes decoded (`\uXXXX` as UTF-16, `\t`, `\n`, `\r`, `\f`, a
// backslash before any other character dropped); a `\u` without four hex digits stays text, and
// an unpaired surrogate reads as U+FFFD. The last of a repeated key wins.
PropertyMap parse_server_properties(std::string_view bytes);

// The bytes with every entry of `changes` written so that Java reads it back as its typed value
// (`typed_property_value`): each line that carries a changed key (its continued lines with it)
// becomes one line "key=escaped value", and the keys the file lacks are appended in key order.
// Every other byte stays as it was. A rewritten or appended line takes the line end of the file's
// first line (`new_file_line_end` when the file has none); a file without a final line end keeps
// none unless a line is appended, and a last line that waits for its continuation gets an empty
// line before the appended ones, so Java still ends it where it ended.
std::string rewrite_server_properties(std::string_view bytes, const PropertyMap& changes,
                                      std::string_view new_file_line_end = "\n");

// What the server reads from a value typed into the editor: the text as it stands, except that
// `\u` with four hex digits is the character it names (guides give colour codes as `\u00A7`).
std::string typed_property_value(std::string_view typed);

// The payload's entries whose value differs from what `read` gives for their key, or whose key
// `read` lacks: the changes a save writes.
PropertyMap changed_properties(const PropertyMap& read, const PropertyMap& payload);

// The line of the file that first carries `key` as "N번째 줄 \"TEXT\"" (its number from 1 and its
// text, trimmed), or nothing when no line carries it.
std::optional<std::string> describe_key_line(std::string_view bytes, std::string_view key);

// A port as the mirror reads it: ASCII digits with one optional leading "+", at most 65535.
std::optional<std::uint16_t> read_port_value(std::string_view value);

// The entries of the folder's "server.properties" as `parse_server_properties` reads them, or
// nothing when the folder has none; a file that cannot be read (through the managed read of
// storage/beneath.h: a link, a FIFO, socket or device, or one past 1 MiB is refused, naming the
// file) fails with "server.properties를 읽지 못했습니다: {reason}".
std::expected<std::optional<PropertyMap>, std::string> read_properties_file(const std::filesystem::path& server_folder);

// The value the server reads for `key` from the folder's file, with surrounding white space
// removed; nothing when there is no file or no such key. Failures as `read_properties_file`.
std::expected<std::optional<std::string>, std::string> read_trimmed_property(const std::filesystem::path& server_folder,
                                                                             std::string_view key);

// Replaces the server folder's file with `bytes` through a hidden sibling renamed over the name,
// so that a link standing there is replaced and never followed; the permission bits of the file it
// replaces are kept. Failure: the system's text.
std::expected<void, std::string> replace_properties_file(const platform::FolderHandle& server, std::string_view bytes);

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id);
std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload);

}  // namespace files
