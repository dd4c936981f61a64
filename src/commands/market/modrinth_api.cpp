#include "commands/market/modrinth_api.h"

#include <fmt/format.h>

#include "commands/market/market_target.h"
#include "commands/models/stored_file.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/utf8.h"
#include "json/record.h"
#include "platform/url.h"

namespace market {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTooLarge = "Modrinth API 응답이 안전 크기(16MB)를 초과합니다.";

std::string request_failed(std::string_view detail) { return fmt::format("Modrinth API 요청에 실패했습니다: {}", detail); }

// Collects a 2xx answer of at most 16 MiB. A body without a declared length is read only one byte
// past the cap, so a endless answer cannot fill the memory.
class ApiBodySink : public platform::HttpBodySink {
 public:
  explicit ApiBodySink(std::string_view too_large) : too_large_(too_large) {}
  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status < 200 || head.status > 299) return std::unexpected(request_failed(http_status_text(head.status)));
    if (head.content_length && *head.content_length > kModrinthBodyLimit) return std::unexpected(std::string(too_large_));
    return {};
  }
  std::expected<void, std::string> piece(std::string_view bytes) override {
    if (body.size() + bytes.size() > kModrinthBodyLimit) return std::unexpected(std::string(too_large_));
    body.append(bytes);
    return {};
  }
  std::string body;

 private:
  std::string_view too_large_;
};

enum class Freshness { Missing, Fresh, Stale };

Freshness entry_freshness(const fs::path& entry) {
  std::error_code ec;
  auto modified = fs::last_write_time(entry, ec);
  if (ec) return Freshness::Missing;
  auto modified_at = std::chrono::file_clock::to_sys(modified);
  auto now = common::clock::now();
  if (modified_at > now) return Freshness::Stale;
  return now - modified_at >= kMarketCacheFreshness ? Freshness::Stale : Freshness::Fresh;
}

}  // namespace

std::string http_status_text(int status) {
  return fmt::format("HTTP {} {}", status, platform::standard_reason_phrase(status));
}

std::expected<std::string, std::string> read_modrinth_body(
    const std::function<std::expected<void, platform::HttpError>(platform::HttpBodySink&)>& send,
    std::string_view too_large) {
  ApiBodySink sink(too_large);
  if (auto sent = send(sink); !sent) {
    const platform::HttpError& error = sent.error();
    if (error.status) return std::unexpected(request_failed(http_status_text(*error.status)));
    switch (error.stage) {
      case platform::HttpError::Stage::Request: return std::unexpected(request_failed(error.text));
      case platform::HttpError::Stage::Body:
        return std::unexpected(fmt::format("Modrinth 응답을 읽지 못했습니다: {}", error.text));
      case platform::HttpError::Stage::Sink: return std::unexpected(error.text);
    }
  }
  return std::move(sink.body);
}

std::expected<nlohmann::json, std::string> fetch_modrinth_json(platform::HttpClient& client, std::string_view url,
                                                               const QueryPairs& query, std::string_view cache_key,
                                                               const std::atomic<bool>* cancel) {
  auto folder = market_cache_dir();
  if (!folder) return std::unexpected(folder.error());
  fs::path entry = *folder / fmt::format("{}.json", cache_key);

  if (entry_freshness(entry) == Freshness::Fresh) {
    auto bytes = stored_file::read_bytes(entry);
    if (!bytes) return std::unexpected(fmt::format("마켓 캐시를 읽지 못했습니다: {}", common::error_text(bytes.error())));
    if (auto cached = json::parse(*bytes)) return std::move(*cached);
  }

  platform::HttpRequest request;
  request.url = std::string(url);
  request.cancel = cancel;
  if (!query.empty()) request.url.append(1, '?').append(platform::form_encode(query));
  auto body = read_modrinth_body([&](platform::HttpBodySink& sink) { return client.send(request, sink); }, kTooLarge);
  if (!body) return std::unexpected(body.error());
  if (!utf8::valid(*body)) return std::unexpected(std::string("Modrinth API 응답의 문자 인코딩이 올바르지 않습니다."));
  auto document = json::parse(*body);
  if (!document) return std::unexpected(fmt::format("Modrinth 응답 형식이 올바르지 않습니다: {}", document.error()));
  // The cache only saves requests; a failed write costs nothing but a later fetch.
  (void)stored_file::write_text(entry, *body);
  return std::move(*document);
}

}  // namespace market
