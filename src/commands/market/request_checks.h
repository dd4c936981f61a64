#pragma once

// The checks of what a market request carries (a project id, search words, a content kind,
// categories, a sort), the Korean names of the content kinds, and the search facets built from a
// checked request.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace market {

struct MarketTarget;

// The Korean name of a content kind: "플러그인", "셰이더", "모드팩", "데이터팩", "리소스팩", else "모드".
std::string_view market_kind_label(std::string_view kind);

std::expected<std::string, std::string> check_market_project_id(std::string_view id);
std::expected<std::string, std::string> check_market_query(std::string_view query);
std::expected<std::string, std::string> normalize_market_kind(std::string_view requested, std::string_view fallback);
std::expected<std::vector<std::string>, std::string> check_market_categories(std::span<const std::string> categories);
// Bytewise ascending; stable.
void sort_categories(std::vector<std::string>& categories);
std::string normalize_market_sort(std::string_view sort);

std::vector<std::vector<std::string>> build_market_search_facets(std::string_view kind, std::string_view game_version,
                                                                 const MarketTarget& target,
                                                                 std::span<const std::string> categories);
// "categories:{}" for each name, in order.
std::vector<std::string> loader_category_facets(std::span<const std::string> names);
std::vector<std::string> selected_category_facets(std::span<const std::string> categories);

}  // namespace market
