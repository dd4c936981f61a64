/*
 * Answers the two browsing commands. A search resolves the server to its market target, checks and
 * normalizes each request value, and only then asks Modrinth, under a cache name derived from
 * those values. The reply's hits are mapped to items with a verdict for that server. The version
 * list takes the same client and fetch path, but needs no server.
 */
#include "commands/market/market_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/market/market_item.h"
#include "commands/market/modrinth_api.h"
#include "commands/market/modrinth_service.h"
#include "commands/market/request_checks.h"
#include "commands/market/version_choice.h"
#include "commands/storage/registry.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/writer.h"

namespace market {


std::expected<MarketSearchResult, std::string> search_market_items(const MarketSearchRequest& request) {
  ServerInstance server = TRY(storage::find_server_by_id(request.serverId));
  MarketTarget target = TRY(resolve_market_target(server));
  std::string version = TRY(check_market_minecraft_version(request.gameVersion));
  std::string query = TRY(check_market_query(request.query));
  std::string kind = TRY(normalize_market_kind(request.kind, target.content_kind));
  std::vector<std::string> categories = TRY(check_market_categories(request.categories));
  // A limit out of range is adjusted, not refused: 0 becomes 1 and 500 becomes 100. The result
  // reports the adjusted number.
  std::uint32_t limit = std::clamp<std::uint32_t>(request.limit, 1, 100);
  std::string index = normalize_market_sort(request.sort);
  platform::HttpClient client = TRY(market_http_client());

  nlohmann::json facets = build_market_search_facets(kind, version, target, categories);
  // Whatever shapes the request must be part of this text, or two different searches would share
  // one cached answer. Offset 0 and offset 20 of the same query, for example, give different keys.
  // The normalized values are used, so spellings that mean the same search share a key.
  std::string key_text = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", version, target.content_kind,
                                     common::join_texts(target.accepted_loaders, ","), kind,
                                     common::join_texts(categories, ","), query, index, request.offset, limit);
  QueryPairs pairs = {{"query", query},
                      {"facets", json::write_compact(facets)},
                      {"index", index},
                      {"offset", std::to_string(request.offset)},
                      {"limit", std::to_string(limit)}};
  nlohmann::json answer = TRY(fetch_modrinth_json(client, modrinth_api_url() + "/v2/search", pairs,
                                                  "search-" + market_cache_hash(key_text)));

  MarketSearchResult result;
  // A reply without a "hits" array gives an empty page, not a failure.
  if (const nlohmann::json& hits = json::member_or_null(answer, "hits"); hits.is_array()) {
    result.items = collect_market_search_items(json::array_elements(hits), target, kind);
  }
  // Falls back to the number of items on this page when the reply has no usable total.
  result.totalHits = json::unsigned_integer(json::member_or_null(answer, "total_hits")).value_or(result.items.size());
  result.offset = request.offset;
  result.limit = limit;
  result.loader = common::join_texts(target.accepted_loaders, ", ");
  result.kind = kind;
  result.source = "Modrinth";
  result.message = fmt::format("{} {}용 공식 Modrinth 자료를 표시합니다.", version, market_kind_label(kind));
  return result;
}

std::expected<std::vector<std::string>, std::string> list_market_game_versions() {
  platform::HttpClient client = TRY(market_http_client());
  nlohmann::json answer = TRY(fetch_modrinth_json(client, modrinth_api_url() + "/v2/tag/game_version", {}, "game-versions"));
  std::vector<std::string> versions = build_market_game_versions(answer);
  // An empty list counts as a failure, so a reply of an unexpected shape is reported and the front
  // end is not left with nothing to choose.
  if (versions.empty()) return std::unexpected(std::string("Modrinth에서 지원 Minecraft 버전을 찾지 못했습니다."));
  return versions;
}

}  // namespace market
