#pragma once

// The text of a server's "server.properties" as the server's own `Properties.load` reads it, and
// its careful rewrite: the one reader that every part of the program takes a server's settings
// from (its editor, its level name, its port), apart from the file, so that it builds (and is
// fuzzed) alone.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

using PropertyMap = std::map<std::string, std::string>;  // ascending byte order of the keys

// The entries of the file's bytes as the server's `Properties.load` reads them. The bytes are
// taken as UTF-8 when they are well-formed UTF-8, else as ISO-8859-1 (as Minecraft falls back).
// Lines and their continuations are Java's: a line ends at LF, CR LF or CR; blanks (space, tab,
// form feed) at the start of a line are skipped; a line whose first character is "#" or "!" is a
// comment and never continued; an odd run of backslashes at the end of any other line joins the
// next line to it, without that line's leading blanks. A key ends at its first unescaped "=", ":"
// or blank; blanks after it, one "=" or ":" among them, are skipped, and the value is the rest
// (its trailing blanks kept). A line of a key alone is that key with an empty value; a byte order
// mark at the start is a character of the first key, as Java takes it. Key and value are decoded
// as Java does (`\uXXXX` as UTF-16, `\t`, `\n`, `\r`, `\f`, a backslash before any other
// character dropped); a `\u` without four hex digits stays text, and an unpaired surrogate reads
// as U+FFFD. The last of a repeated key wins.
PropertyMap parse_server_properties(std::string_view bytes);

// The bytes with every entry of `changes` written so that Java reads it back as its typed value
// (`typed_property_value`): each line that carries a changed key (its continued lines with it)
// becomes one line of its own key and separator as written (the blanks around the separator kept,
// those before the key dropped) and the escaped value, and the keys the file lacks are appended in key order as
// "key=escaped value". Every other byte stays as it was. A rewritten or appended line takes the
// line end of the file's first line (`new_file_line_end` when the file has none); a file without a
// final line end keeps none unless a line is appended, and a last line that waits for its
// continuation gets an empty line before the appended ones, so Java still ends it where it ended.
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

}  // namespace storage
