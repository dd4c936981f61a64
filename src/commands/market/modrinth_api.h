#pragma once

// The road to the Modrinth API: a GET of an API path with query pairs, answered from a file in a
// cache folder while a copy of the same request is fresh, else from the network; every answer is
// held to 16 MiB, checked for UTF-8 and parsed as JSON. The market reads through its own cache
// (900 seconds), the recommended mods through theirs (six hours) in their own words. Beside it the
// pieces the modpack creation's own, uncached road shares with it: the client, the id form, the
// cache's freshness, the body reader and the JSON reading.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.h"

namespace market {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::seconds kMarketCacheFreshness{900};
inline constexpr std::chrono::seconds kModrinthConnectTimeout{15};

// How a client meets a redirect: handed back unfollowed on HTTP/1.1 (the market and modpacks, which
// check each address they fetch), or followed, up to 10, on any HTTP version (recommended mods).
enum class ModrinthRedirects { handed_back, followed };

// A new client for Modrinth and the files its answers point to: the program's web settings, 15 s
// to connect, `total` for a whole request, redirects as `redirects` says. When it cannot be
// built, `failure` (a text with one "{}") takes the builder's text.
std::expected<platform::HttpClient, std::string> modrinth_http_client(
    std::chrono::seconds total, std::string_view failure, ModrinthRedirects redirects = ModrinthRedirects::handed_back);

// A cached answer serves while its file was last written less than `freshness` ago (a time ahead of
// the clock never serves).
bool is_fresh_cache_entry(const std::filesystem::path& entry, std::chrono::seconds freshness);

// A project or version id as a caller received it: trimmed, 1 to 128 bytes, ASCII letters, digits,
// "_" and "-" only; else the caller's `refusal`.
std::expected<std::string, std::string> check_modrinth_id(std::string_view text, std::string_view refusal);

// Where a road keeps its answers, and how long one serves.
struct ModrinthCache {
  std::filesystem::path folder;
  std::chrono::seconds freshness{};
};

// How a road words its failures, each "{}" taking the detail; the market's words by default.
struct ModrinthTexts {
  std::string_view cache_unreadable = "마켓 캐시를 읽지 못했습니다: {}";
  std::string_view request_failed = "Modrinth API 요청에 실패했습니다: {}";
  std::string_view body_unreadable = "Modrinth 응답을 읽지 못했습니다: {}";
  // A body that is not UTF-8, refused before it is read as JSON; empty leaves it to the JSON reader.
  std::string_view not_utf8 = "Modrinth API 응답의 문자 인코딩이 올바르지 않습니다.";
  std::string_view not_json = "Modrinth 응답 형식이 올바르지 않습니다: {}";
  // Why a request that got no status failed; the client's own text when not given.
  std::string (*unanswered)(const platform::HttpError&) = nullptr;
  // Why a request answered with an error status failed; `http_status_text` when not given.
  std::string (*status_reason)(int status) = nullptr;
};

// `url` is the full address of the API path, without query; the key names every variable part of
// the request and becomes the entry's file name ("{key}.json") in the cache folder. A request
// stops when `cancel` turns true.
std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, const ModrinthCache& cache,
                                                               std::string_view cache_key, const ModrinthTexts& texts,
                                                               const std::atomic<bool>* cancel = nullptr);
// The market's: its cache folder, 900 seconds, its words.
std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, std::string_view cache_key,
                                                               const std::atomic<bool>* cancel = nullptr);

// One answer of the Modrinth API through `send`: a 2xx body of at most 16 MiB (a longer one, declared
// or received, fails with `too_large`); other statuses and transport failures in the road's texts
// ("Modrinth API 요청에 실패했습니다: …", "Modrinth 응답을 읽지 못했습니다: …" for the market).
std::expected<std::string, std::string> read_modrinth_body(
    const std::function<std::expected<void, platform::HttpError>(platform::HttpBodySink&)>& send,
    std::string_view too_large, const ModrinthTexts& texts = {});

// An answer's body as JSON; else "Modrinth 응답 형식이 올바르지 않습니다: …" (or the road's `not_json`).
std::expected<nlohmann::json, std::string> parse_modrinth_json(std::string_view body,
                                                               std::string_view not_json = ModrinthTexts{}.not_json);

// "HTTP 404 Not Found": the status number and its standard reason phrase, never the server's own.
std::string http_status_text(int status);

}  // namespace market
