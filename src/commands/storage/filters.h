#pragma once

// List operations over the values that other subsystems gather: weekday numbers, the name lists
// of Modrinth replies, search categories. Each keeps the order of its input.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/market/market_item.h"
#include "commands/models/market_lock.h"

namespace market {
struct MarketTarget;
}

namespace storage {

// A copy with every 0 (the older Sunday) turned into 7; no range check.
std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days);

// The text of every value that is a JSON string; other values are skipped.
std::vector<std::string> json_string_list(std::span<const nlohmann::json> values);

// "categories:{}" for each name, in order.
std::vector<std::string> loader_category_facets(std::span<const std::string> names);
std::vector<std::string> selected_category_facets(std::span<const std::string> categories);

// Each text trimmed, blank ones dropped, the rest lower-cased in ASCII.
std::vector<std::string> normalize_categories(std::vector<std::string> categories);

// The market item of each search hit that maps to one (`market::market_item_from_hit`), in order.
std::vector<MarketItem> collect_market_search_items(std::span<const nlohmann::json> hits,
                                                    const market::MarketTarget& target, std::string_view kind);

// The version objects that fit the Minecraft version and one of the loaders, in the array's order;
// the pointers stay valid while the array lives.
std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders);

// Copies of the items of one project (ids compared byte for byte), in order.
std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id);
// Removes the items of one project; the others close up in their order.
void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id);

// The trimmed "version" of each "release" entry that the market supports (1.18 on); a reply that is
// not an array gives none.
std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply);

}  // namespace storage
