#pragma once

// List operations over the values that the market gathers: search categories and the market items
// of a project. Each keeps the order of its input.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/market_lock.h"

namespace storage {

// "categories:{}" for each name, in order.
std::vector<std::string> loader_category_facets(std::span<const std::string> names);
std::vector<std::string> selected_category_facets(std::span<const std::string> categories);

// Copies of the items of one project (ids compared byte for byte), in order.
std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id);
// Removes the items of one project; the others close up in their order.
void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id);

}  // namespace storage
