#pragma once

// The four player lists a Minecraft server keeps as JSON files in its folder.

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

namespace files {

// "usercache.json", "ops.json", "whitelist.json" and "banned-players.json" of the server folder.
std::expected<PlayerOverview, std::string> list_player_overview(std::string_view server_id);

// The players of one file; a file that is missing, unreadable, not JSON or not an array is empty.
std::vector<PlayerEntry> read_player_file(const std::filesystem::path& path);

// An object with a string `name`; its id from `uuid`, or from `id` only when there is no `uuid`
// member at all. Anything else yields nothing.
std::optional<PlayerEntry> read_player_entry(const nlohmann::json& value);

// The entries of the elements that `read_player_entry` accepts, in order.
std::vector<PlayerEntry> collect_player_list_entries(std::span<const nlohmann::json> elements);

}  // namespace files
