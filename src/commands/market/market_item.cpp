/*
 * Turns Modrinth search hits into the market items the front end shows, each with a verdict on
 * whether the searched server can take it. The list function passes each hit through the
 * single-hit mapping and drops those that yield nothing. Absent texts fall back to a placeholder
 * or stay unset, so only a hit without a project id is lost.
 */
#include "commands/market/market_item.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/market/modrinth_service.h"
#include "commands/market/request_checks.h"
#include "json/members.h"
#include "platform/url.h"

namespace market {

namespace {

// A JSON integer from 0 to 2^64-1; fractions, exponents and negatives count 0.
std::uint64_t count_of(const nlohmann::json& hit, const char* key) {
  auto it = hit.find(key);
  return it == hit.end() ? 0 : json::unsigned_integer(*it).value_or(0);
}

// Yields the address only when it is https and on the host of the configured CDN. With any other
// address the item is still listed, just without an icon.
std::optional<std::string> icon_url(const nlohmann::json& hit) {
  auto text = json::string_member(hit, "icon_url");
  if (!text) return std::nullopt;
  auto url = platform::parse_url(*text);
  if (!url || url->scheme != "https" || url->host != modrinth_cdn_host()) return std::nullopt;
  return url->text;
}

}  // namespace

std::optional<MarketItem> market_item_from_hit(const MarketTarget& target, std::string_view kind,
                                               const nlohmann::json& hit) {
  if (!hit.is_object()) return std::nullopt;
  auto project_id = json::string_member(hit, "project_id");
  if (!project_id) return std::nullopt;
  MarketItem item;
  item.projectId = std::move(*project_id);
  item.title = json::string_member(hit, "title").value_or("이름 없는 자료");
  item.description = json::string_member(hit, "description").value_or("설명이 없습니다.");
  item.author = json::string_member(hit, "author");
  item.downloads = count_of(hit, "downloads");
  item.follows = count_of(hit, "follows");
  item.latestVersion = json::string_member(hit, "latest_version");
  item.updatedAt = json::string_member(hit, "date_modified");
  item.iconUrl = icon_url(hit);
  item.slug = json::string_member(hit, "slug");
  // Categories of another JSON type leave the item's list empty; they do not cost the hit its
  // place.
  if (auto categories = hit.find("categories"); categories != hit.end() && categories->is_array()) {
    item.categories = json::string_elements(json::array_elements(*categories));
  }
  item.license = json::string_member(hit, "license");
  item.kind = std::string(kind);
  // The first of the two members that holds text wins. The fallback "unknown" passes the
  // server-side test below, so a hit that says nothing about its side is not ruled out.
  item.serverEnvironment = json::string_member(hit, "server_side").or_else([&] { return json::string_member(hit, "environment"); }).value_or("unknown");

  bool own_kind = kind == target.content_kind;
  bool modpack = kind == "modpack";
  // A modpack passes whatever the server's own kind, since it leads to a new server. For a target
  // of kind "plugin", the kinds "plugin" and "modpack" can pass, while "mod" and "shader" cannot.
  item.compatible = (own_kind || modpack) && is_server_side_environment(item.serverEnvironment);
  if (item.compatible && modpack) {
    item.compatibilityMessage = "새 서버를 만들기 전에 모드팩의 Minecraft 버전, 로더와 서버용 파일을 다시 확인합니다.";
  } else if (item.compatible) {
    item.compatibilityMessage = "서버 설치 가능 여부를 설치 전에 한 번 더 확인합니다.";
  } else if (own_kind) {
    item.compatibilityMessage = "클라이언트 전용 또는 싱글플레이 전용 자료로 표시되어 설치할 수 없습니다.";
  } else {
    item.compatibilityMessage = fmt::format(
        "{}은(는) 현재 탐색만 지원합니다. 서버 자동 설치는 모드와 플러그인만 지원합니다.", market_kind_label(kind));
  }
  return item;
}

std::vector<MarketItem> collect_market_search_items(std::span<const nlohmann::json> hits,
                                                    const MarketTarget& target, std::string_view kind) {
  std::vector<MarketItem> items;
  for (const auto& hit : hits) {
    if (auto item = market_item_from_hit(target, kind, hit)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace market
