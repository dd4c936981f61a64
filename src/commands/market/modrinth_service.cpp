/*
 * Supplies what the Modrinth requests share: the service addresses, the market's HTTP client, the
 * cache folders under the data folder and the short hash. Nothing is remembered here; addresses
 * and folders are worked out again on each call.
 */
#include "commands/market/modrinth_service.h"

#include <fmt/format.h>

#include "commands/market/modrinth_api.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/web_settings.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/url.h"

namespace market {

namespace fs = std::filesystem;

std::string modrinth_api_url() { return storage::service_address("QUELLORIN_MODRINTH_API_URL", "https://api.modrinth.com"); }

std::string modrinth_cdn_url() { return storage::service_address("QUELLORIN_MODRINTH_CDN_URL", "https://cdn.modrinth.com"); }

std::string modrinth_cdn_host() {
  auto url = platform::parse_url(modrinth_cdn_url());
  // The host follows whatever CDN address is configured; an address that cannot be parsed gives an
  // empty host, not an error.
  return url ? url->host : std::string();
}

std::expected<platform::HttpClient, std::string> market_http_client() {
  // Leaves the redirect argument at its default, handed_back.
  return modrinth_http_client(std::chrono::seconds(180), "마켓 연결을 준비하지 못했습니다: {}");
}

std::expected<fs::path, std::string> market_cache_dir() {
  auto data = storage::app_data_dir();
  if (!data) return std::unexpected(data.error());
  fs::path folder = *data / ".quellorin-cache" / "market";
  std::error_code ec;
  // A folder that already exists is no error, so calling this before every fetch is fine.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("마켓 캐시 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  return folder;
}

std::expected<fs::path, std::string> modrinth_cache_dir() {
  const fs::path folder = TRY(storage::app_data_dir()) / ".quellorin-cache" / "modrinth";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Unlike the market's folder, the bare system text is returned with no sentence around it.
  if (ec) return std::unexpected(common::error_text(ec));
  return folder;
}

std::string market_cache_hash(std::string_view text) {
  // Keeps 24 of the 128 hex digits, which is 96 bits.
  return common::digest_hex(common::DigestKind::Sha512, text).substr(0, 24);
}

}  // namespace market
