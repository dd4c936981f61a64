/*
 * Turns category names into "categories:" search facets, and copies or erases one project's market
 * items in a list. The functions share no state, and both facet functions run the same helper.
 */
#include "commands/storage/filters.h"

#include <fmt/format.h>

namespace storage {
namespace {

// Names go in as they are, unescaped and with duplicates kept: "fabric" becomes
// "categories:fabric", and an empty span gives an empty vector.
std::vector<std::string> category_facets(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(fmt::format("categories:{}", name));
  return out;
}

}  // namespace

std::vector<std::string> loader_category_facets(std::span<const std::string> names) { return category_facets(names); }

std::vector<std::string> selected_category_facets(std::span<const std::string> categories) {
  return category_facets(categories);
}

std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id) {
  std::vector<MarketInstalledItem> out;
  for (const auto& item : items) {
    if (item.projectId == project_id) out.push_back(item);
  }
  return out;
}

// An id that no item carries leaves the list as it was.
void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id) {
  std::erase_if(items, [&](const MarketInstalledItem& item) { return item.projectId == project_id; });
}

}  // namespace storage
