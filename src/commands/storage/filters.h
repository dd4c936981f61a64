#pragma once

// List operations over the values that other subsystems gather: weekday numbers, the name lists
// of Modrinth replies, search categories. Each keeps the order of its input.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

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

}  // namespace storage
