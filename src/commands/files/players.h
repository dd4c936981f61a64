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

namespace platform {
class FolderHandle;
}

namespace files {

// "usercache.json", "ops.json", "whitelist.json" and "banned-players.json" of the server folder;
// the first list refused is the answer.
std::expected<PlayerOverview, std::string> list_player_overview(std::string_view server_id);

// The players of the file `name` of the held server folder, read within 16 MiB: a link, a FIFO,
// socket or device, or a larger file is refused naming it; a file that is missing, another item
// (a folder), not UTF-8, not JSON or not an array is empty.
std::expected<std::vector<PlayerEntry>, std::string> read_player_file(const platform::FolderHandle& server,
                                                                      const std::filesystem::path& name);

// An object with a string `name`; its id from `uuid`, or from `id` only when there is no `uuid`
// member at all. Anything else yields nothing.
std::optional<PlayerEntry> read_player_entry(const nlohmann::json& value);

// The entries of the elements that `read_player_entry` accepts, in order.
std::vector<PlayerEntry> collect_player_list_entries(std::span<const nlohmann::json> elements);

}  // namespace files
