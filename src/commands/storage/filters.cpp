#include "commands/storage/filters.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/market/market_target.h"
#include "common/text.h"

namespace storage {
namespace {

std::vector<std::string> category_facets(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(fmt::format("categories:{}", name));
  return out;
}

}  // namespace

std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days) {
  std::vector<std::uint8_t> out(days.begin(), days.end());
  for (auto& day : out) {
    if (day == 0) day = 7;
  }
  return out;
}

std::vector<std::string> json_string_list(std::span<const nlohmann::json> values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<std::string> loader_category_facets(std::span<const std::string> names) { return category_facets(names); }

std::vector<std::string> selected_category_facets(std::span<const std::string> categories) {
  return category_facets(categories);
}

std::vector<std::string> normalize_categories(std::vector<std::string> categories) {
  std::vector<std::string> out;
  out.reserve(categories.size());
  for (const auto& category : categories) {
    std::string_view trimmed = common::trim(category);
    if (!trimmed.empty()) out.push_back(common::ascii_lower(trimmed));
  }
  return out;
}

std::vector<MarketItem> collect_market_search_items(std::span<const nlohmann::json> hits,
                                                    const market::MarketTarget& target, std::string_view kind) {
  std::vector<MarketItem> items;
  for (const auto& hit : hits) {
    if (auto item = market::market_item_from_hit(target, kind, hit)) items.push_back(std::move(*item));
  }
  return items;
}

std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders) {
  std::vector<const nlohmann::json*> out;
  if (!versions.is_array()) return out;
  for (const auto& version : versions) {
    if (market::version_matches_target(version, minecraft_version, loaders)) out.push_back(&version);
  }
  return out;
}

std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id) {
  std::vector<MarketInstalledItem> out;
  for (const auto& item : items) {
    if (item.projectId == project_id) out.push_back(item);
  }
  return out;
}

void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id) {
  std::erase_if(items, [&](const MarketInstalledItem& item) { return item.projectId == project_id; });
}

std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply) {
  std::vector<std::string> out;
  if (!reply.is_array()) return out;
  for (const auto& tag : reply) {
    if (!tag.is_object()) continue;
    auto type = tag.find("version_type");
    auto version = tag.find("version");
    if (type == tag.end() || !type->is_string() || type->get_ref<const std::string&>() != "release") continue;
    if (version == tag.end() || !version->is_string()) continue;
    if (auto checked = market::check_market_minecraft_version(version->get_ref<const std::string&>())) {
      out.push_back(std::move(*checked));
    }
  }
  return out;
}

}  // namespace storage
