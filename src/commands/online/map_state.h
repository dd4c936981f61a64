#pragma once

// The map plugin's state document (players, worlds) from its local status API, for the online
// player count and the scheduler's player policy.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/reply_records.h"
#include "json/any.h"

namespace online {

inline constexpr std::chrono::milliseconds kMapStateTimeout{900};

// `localUrl` without its trailing slashes, then "/api/state".
std::string map_state_url(std::string_view local_url);

// The state document of the status's plugin when the plugin is installed and enabled and answers
// in time with a status below 300 and a JSON body; nothing otherwise (the caller falls back to
// its other sources). Plain HTTP on 127.0.0.1 only, no user agent, no redirects followed.
std::optional<json::Any> read_map_state(const MapPluginStatus& status);

}  // namespace online
