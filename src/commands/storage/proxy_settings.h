#pragma once

// The port of a proxy in the proxy's own settings file, read and replaced there and nowhere else:
// Velocity's "velocity.toml" (its top-level `bind`, a TOML string "host:port") and Waterfall's
// (BungeeCord's) "config.yml" (the first listener's `host`, "host:port", with its `query_port`).
// The TOML is never rewritten whole: only the value's bytes change, every comment, blank, line
// end and other value stays. The YAML goes through the program's YAML layer, which keeps the
// order and the styles of what it does not change, as BungeeCord writes the file back itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

namespace storage {

inline constexpr std::string_view kVelocitySettingsName = "velocity.toml";
inline constexpr std::string_view kBungeeSettingsName = "config.yml";
// The default settings a Velocity JAR carries, which Velocity writes out when the file is missing.
inline constexpr std::string_view kVelocityDefaultsEntry = "default-velocity.toml";

// The port of an address "host:port" ("0.0.0.0:25577", "[::]:25577"): the ASCII digits after the
// last colon, 1 to 65535; nothing for anything else ("0.0.0.0", "[::]:", "host:+1").
std::optional<std::uint16_t> address_port(std::string_view address);

// The top-level `bind` of a velocity.toml text: the content of its string (a basic or literal
// one, single- or multi-line), the value as written when it is none; nothing when the top level
// (everything before the first table) has no `bind`.
std::optional<std::string> velocity_bind(std::string_view toml);

// The text with `bind` on `port`: the value's bytes alone replaced, in its own quotes, its host
// kept ("0.0.0.0" when it has none that reads); a missing `bind` is added as a line of its own
// after the last top-level value, in the file's own line ends.
std::string with_velocity_bind(std::string_view toml, std::uint16_t port);

// The program's copy of Velocity's own default-velocity.toml, for a folder whose JAR is not there
// (yet) or carries none.
std::string_view velocity_default_settings();

// A new velocity.toml for the held server folder: the default its JAR `jar_name` carries when it
// is a JAR of the folder that carries one (read within the managed read's bound), else the
// program's copy; with `bind` on `port`.
std::string new_velocity_settings(const platform::FolderHandle& server, std::string_view jar_name, std::uint16_t port);

// The `host` of the first listener of a config.yml text, as text; nothing when there is none.
// A text that is no YAML fails with the reader's text.
std::expected<std::optional<std::string>, std::string> bungee_host(std::string_view yaml);

// The text with the first listener's `host` on `port` (its host kept, "0.0.0.0" when it has none)
// and its `query_port` with it where it stood on the old port or is missing (a query port of the
// owner's own choosing stays); the listener (and the list) made when missing, so an empty text
// gives a file that holds only them, which BungeeCord fills with its defaults at its start.
std::expected<std::string, std::string> with_bungee_port(std::string_view yaml, std::uint16_t port);

}  // namespace storage
