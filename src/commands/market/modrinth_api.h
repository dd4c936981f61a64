#pragma once

// The market's one road to the Modrinth API: a GET of an API path with query pairs, answered from
// a file in the market cache while a copy of the same request is younger than 900 seconds, else
// from the network; every answer is held to 16 MiB, checked for UTF-8 and parsed as JSON.

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.h"

namespace market {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::seconds kMarketCacheFreshness{900};

// `url` is the full address of the API path, without query; the key names every variable part of
// the request and becomes the entry's file name ("{key}.json").
std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, std::string_view cache_key);

// "HTTP 404 Not Found": the status number and its standard reason phrase, never the server's own.
std::string http_status_text(int status);

}  // namespace market
