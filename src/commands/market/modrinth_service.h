#pragma once

// The Modrinth service as the market reaches it: its addresses (QUELLORIN_MODRINTH_API_URL,
// QUELLORIN_MODRINTH_CDN_URL, else the real hosts), the body limit of its answers, the market's
// client, and the market's cache folder and the names of its entries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace market {

// The service addresses without a trailing "/", and the CDN's host name that download and icon
// addresses must carry.
std::string modrinth_api_url();
std::string modrinth_cdn_url();
std::string modrinth_cdn_host();

inline constexpr std::uint64_t kModrinthBodyLimit = 16'777'216;  // 16 MiB

// A new client: the user agent, 15 s to connect, 180 s a request, redirects handed back unfollowed.
std::expected<platform::HttpClient, std::string> market_http_client();

// `.quellorin-cache/market` in the data folder, created with its parents.
std::expected<std::filesystem::path, std::string> market_cache_dir();
// `.quellorin-cache/modrinth` in the data folder, created with its parents (failure: the file
// system's text alone), the recommended mods' cache.
std::expected<std::filesystem::path, std::string> modrinth_cache_dir();

// The first 24 digits of the lower-case hexadecimal SHA-512 of the text.
std::string market_cache_hash(std::string_view text);

}  // namespace market
