/*
 * Cleans and bounds the texts of a market request, then turns them into search facets. A check
 * returns the cleaned value or a Korean message for the user, while the sort cannot fail and falls
 * back to "relevance". The facet builder checks nothing itself, so its kind, game version and
 * categories must have been through their checks first.
 */
#include "commands/market/request_checks.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/market/content_target.h"
#include "commands/market/modrinth_api.h"
#include "common/text.h"
#include "common/utf8.h"

namespace market {

namespace {

std::vector<std::string> category_facets(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(fmt::format("categories:{}", name));
  return out;
}

}  // namespace

std::string_view market_kind_label(std::string_view kind) {
  if (kind == "plugin") return "플러그인";
  if (kind == "shader") return "셰이더";
  if (kind == "modpack") return "모드팩";
  if (kind == "datapack") return "데이터팩";
  if (kind == "resourcepack") return "리소스팩";
  return "모드";
}

std::expected<std::string, std::string> check_market_project_id(std::string_view id) {
  return check_modrinth_id(id, "마켓 프로젝트 ID 형식이 올바르지 않습니다.");
}

// The limit counts decoded characters, not bytes: 200 Hangul syllables take 600 bytes in UTF-8 and
// still pass. An empty query is accepted.
std::expected<std::string, std::string> check_market_query(std::string_view query) {
  std::string_view trimmed = common::trim(query);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trimmed.size(); i += utf8::decode(trimmed, i).length) ++characters;
  if (characters > 200) return std::unexpected(std::string("마켓 검색어는 200자 이하로 입력하세요."));
  return std::string(trimmed);
}

// A blank request gives `fallback` as it stands, without comparing it to the known kinds; " Shader
// " gives "shader".
std::expected<std::string, std::string> normalize_market_kind(std::string_view requested, std::string_view fallback) {
  std::string_view trimmed = common::trim(requested);
  if (trimmed.empty()) return std::string(fallback);
  std::string kind = common::ascii_lower(trimmed);
  for (std::string_view known : {"mod", "plugin", "shader", "resourcepack", "datapack", "modpack"}) {
    if (kind == known) return kind;
  }
  return std::unexpected(std::string("지원하지 않는 마켓 콘텐츠 종류입니다."));
}

std::expected<std::vector<std::string>, std::string> check_market_categories(std::span<const std::string> categories) {
  // Counted before repeats are removed, so 25 copies of one category are refused.
  if (categories.size() > 24) return std::unexpected(std::string("카테고리는 한 번에 24개까지 선택할 수 있습니다."));
  std::vector<std::string> cleaned =
      common::normalize_categories(std::vector<std::string>(categories.begin(), categories.end()));
  for (const auto& category : cleaned) {
    bool ok = category.size() <= 40;
    for (char c : category) {
      if (!((c >= 'a' && c <= 'z') || c == '-')) ok = false;
    }
    if (!ok) return std::unexpected(std::string("카테고리 검색 조건 형식이 올바르지 않습니다."));
  }
  // The removal below only sees neighbours, so sorting must come first: "tech", "magic", "tech"
  // becomes "magic", "tech".
  sort_categories(cleaned);
  common::remove_adjacent_repeats(cleaned);
  return cleaned;
}

void sort_categories(std::vector<std::string>& categories) { std::ranges::stable_sort(categories); }

std::string normalize_market_sort(std::string_view sort) {
  std::string index = common::ascii_lower(common::trim(sort));
  for (std::string_view known : {"newest", "follows", "updated", "downloads"}) {
    if (index == known) return index;
  }
  return "relevance";
}

// Modrinth requires every group to match, and within a group one facet is enough. Kind "mod",
// version "1.20.1" and the accepted loader "fabric" give [project_type:mod], [versions:1.20.1],
// [categories:fabric].
std::vector<std::vector<std::string>> build_market_search_facets(std::string_view kind, std::string_view game_version,
                                                                 const MarketTarget& target,
                                                                 std::span<const std::string> categories) {
  std::vector<std::vector<std::string>> groups;
  if (kind == "resourcepack" || kind == "datapack") {
    groups.push_back({fmt::format("all_project_types:{}", kind)});
  } else {
    groups.push_back({fmt::format("project_type:{}", kind)});
  }
  groups.push_back({fmt::format("versions:{}", game_version)});
  // Loaders narrow the search only for the target's own kind of content; a search for another kind
  // would otherwise be held to loaders that do not apply to it.
  if (kind == target.content_kind) groups.push_back(loader_category_facets(target.accepted_loaders));
  if (!categories.empty()) groups.push_back(selected_category_facets(categories));
  return groups;
}

std::vector<std::string> loader_category_facets(std::span<const std::string> names) { return category_facets(names); }

std::vector<std::string> selected_category_facets(std::span<const std::string> categories) {
  return category_facets(categories);
}

}  // namespace market
