/*
 * Answers a Modrinth GET with parsed JSON, from a cache file while that is fresh and from the
 * network otherwise. A fetch tries the cache entry first, then sends the request through a capped
 * sink, checks the encoding, parses the body and only then stores it. Failures come back as
 * finished sentences built from the caller's ModrinthTexts, so the same steps serve roads that
 * word things differently. No state is kept between calls except the cache files.
 */
#include "commands/market/modrinth_api.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/market/modrinth_service.h"
#include "commands/models/stored_file.h"
#include "commands/storage/web_settings.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/text.h"
#include "common/utf8.h"
#include "json/record.h"
#include "platform/url.h"

namespace market {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTooLarge = "Modrinth API 응답이 안전 크기(16MB)를 초과합니다.";

// One of a road's texts with its detail.
std::string worded(std::string_view text, std::string_view detail) { return fmt::format(fmt::runtime(text), detail); }

// Both places that can see a bad status, the sink's head and the client's error, go through here,
// so the wording is the same whichever notices first.
std::string status_failure(const ModrinthTexts& texts, int status) {
  return worded(texts.request_failed, texts.status_reason ? texts.status_reason(status) : http_status_text(status));
}

// Collects a 2xx answer of at most 16 MiB.
class ApiBodySink : public platform::CappedBody {
 public:
  ApiBodySink(std::string_view too_large, const ModrinthTexts& texts)
      : CappedBody({kModrinthBodyLimit, std::string(too_large)}), texts_(texts) {}
  // Refusing a non-2xx status before the base class sees the head keeps an error page from being
  // collected or reported as too large.
  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status < 200 || head.status > 299) return std::unexpected(status_failure(texts_, head.status));
    return CappedBody::head(head);
  }

 private:
  // Held by reference, so the texts must outlive the sink; in read_modrinth_body the sink is a
  // local and dies first.
  const ModrinthTexts& texts_;
};

}  // namespace

bool is_fresh_cache_entry(const fs::path& entry, std::chrono::seconds freshness) {
  std::error_code ec;
  auto modified = fs::last_write_time(entry, ec);
  // A missing entry lands here too, which makes a first request simply count as stale instead of
  // failing.
  if (ec) return false;
  auto modified_at = std::chrono::file_clock::to_sys(modified);
  auto now = common::clock::now();
  // The limit itself is excluded: with 900 seconds, a file written 899 seconds ago serves and one
  // written exactly 900 seconds ago does not.
  return modified_at <= now && now - modified_at < freshness;
}

std::expected<platform::HttpClient, std::string> modrinth_http_client(std::chrono::seconds total,
                                                                      std::string_view failure,
                                                                      ModrinthRedirects redirects) {
  // The web settings come first so that the timeouts and redirect choice below override them.
  platform::HttpClientOptions options = storage::web_client_options();
  options.connect_timeout = kModrinthConnectTimeout;
  options.total_timeout = total;
  if (redirects == ModrinthRedirects::handed_back) {
    options.follow_redirects = false;
    options.http_1_1 = true;
  }
  auto client = platform::HttpClient::build(std::move(options));
  if (!client) return std::unexpected(fmt::format(fmt::runtime(failure), client.error()));
  return client;
}

std::expected<std::string, std::string> check_modrinth_id(std::string_view text, std::string_view refusal) {
  std::string_view id = common::trim(text);
  const bool plain = std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  // The empty test is needed because all_of is true for an empty range. The size is taken after
  // trimming, so surrounding blanks don't count towards the 128.
  if (id.empty() || id.size() > 128 || !plain) return std::unexpected(std::string(refusal));
  return std::string(id);
}

std::expected<nlohmann::json, std::string> parse_modrinth_json(std::string_view body, std::string_view not_json) {
  auto document = json::parse(body);
  if (!document) return std::unexpected(worded(not_json, document.error()));
  // The document is moved out because it may be a large tree, and returning the dereferenced value
  // would copy it.
  return std::move(*document);
}

std::string http_status_text(int status) {
  return fmt::format("HTTP {} {}", status, platform::standard_reason_phrase(status));
}

std::expected<std::string, std::string> read_modrinth_body(
    const std::function<std::expected<void, platform::HttpError>(platform::HttpBodySink&)>& send,
    std::string_view too_large, const ModrinthTexts& texts) {
  ApiBodySink sink(too_large, texts);
  // A status on the error outranks its stage: the server did answer, so the number explains more
  // than the transport text.
  if (auto sent = send(sink); !sent) {
    const platform::HttpError& error = sent.error();
    if (error.status) return std::unexpected(status_failure(texts, *error.status));
    switch (error.stage) {
      case platform::HttpError::Stage::Request:
        return std::unexpected(worded(texts.request_failed, texts.unanswered ? texts.unanswered(error) : error.text));
      case platform::HttpError::Stage::Body: return std::unexpected(worded(texts.body_unreadable, error.text));
      // Passed on unwrapped, since the sink's refusals, such as the one from head, are already
      // whole sentences.
      case platform::HttpError::Stage::Sink: return std::unexpected(error.text);
    }
  }
  // A member of a local is not moved implicitly on return, so without std::move up to 16 MiB would
  // be copied.
  return std::move(sink.body);
}

std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, std::string_view cache_key,
                                                               const std::atomic<bool>* cancel) {
  const ModrinthCache cache{TRY(market_cache_dir()), kMarketCacheFreshness};
  return fetch_modrinth_json(client, url, query, cache, cache_key, ModrinthTexts{}, cancel);
}

std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, const ModrinthCache& cache,
                                                               std::string_view cache_key, const ModrinthTexts& texts,
                                                               const std::atomic<bool>* cancel) {
  // The key goes into the file name unchanged, so it must be valid as one, and two requests
  // sharing a key would share an answer.
  const fs::path entry = cache.folder / fmt::format("{}.json", cache_key);

  if (is_fresh_cache_entry(entry, cache.freshness)) {
    auto bytes = stored_file::read_bytes(entry);
    // A fresh entry that cannot be read ends the fetch with an error; the network is not tried.
    if (!bytes) return std::unexpected(worded(texts.cache_unreadable, common::error_text(bytes.error())));
    // An entry that reads but does not parse falls through to the network, and the new answer then
    // overwrites it.
    if (auto cached = json::parse(*bytes)) return std::move(*cached);
  }

  platform::HttpRequest request;
  request.url = std::string(url);
  request.cancel = cancel;
  if (!query.empty()) request.url.append(1, '?').append(platform::form_encode(query));
  const std::string body =
      TRY(read_modrinth_body([&](platform::HttpBodySink& sink) { return client.send(request, sink); }, kTooLarge, texts));
  // Skipped when the road leaves not_utf8 empty; parsing then decides.
  if (!texts.not_utf8.empty() && !utf8::valid(body)) return std::unexpected(std::string(texts.not_utf8));
  // Parsing comes before the write, so a body that is not JSON never reaches the cache.
  nlohmann::json document = TRY(parse_modrinth_json(body, texts.not_json));
  // The cache only saves requests; a failed write costs nothing but a later fetch.
  (void)stored_file::write_text(entry, body);
  return document;
}

}  // namespace market
