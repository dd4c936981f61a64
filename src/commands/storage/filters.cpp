#include "commands/storage/filters.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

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

}  // namespace storage
