#pragma once

// The rules and small services that every market command shares: what a server's core takes from
// the market and where it goes, the client and cache folder for Modrinth, the checks of a search
// request and the facets built from it, the Minecraft version rules, the choice of a version, its
// loader and its file, the installability of a project, the check of a download address, and the
// progress event.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/url.h"

class AppHandle;
struct ServerInstance;

namespace market {

struct MarketTarget {
  std::vector<std::string> accepted_loaders;  // Modrinth loader names, in the table's order
  std::string content_folder;                 // "plugins" or "mods"
  std::string content_kind;                   // "plugin" or "mod"
  friend bool operator==(const MarketTarget&, const MarketTarget&) = default;
};

// The texts joined with the separator between them.
std::string join_texts(std::span<const std::string> texts, std::string_view separator);

// The Korean name of a content kind: "플러그인", "셰이더", "모드팩", "데이터팩", "리소스팩", else "모드".
std::string_view market_kind_label(std::string_view kind);

// A JSON integer from 0 to 2^64-1 (no fraction, no exponent); none for anything else.
std::optional<std::uint64_t> json_count(const nlohmann::json& value);

// The Modrinth service addresses (QUELLORIN_MODRINTH_API_URL, QUELLORIN_MODRINTH_CDN_URL), without a
// trailing "/", and the CDN's host name that download and icon addresses must carry.
std::string modrinth_api_url();
std::string modrinth_cdn_url();
std::string modrinth_cdn_host();

inline constexpr std::uint64_t kModrinthBodyLimit = 16'777'216;  // 16 MiB

std::expected<MarketTarget, std::string> resolve_market_target(const ServerInstance& server);

// A new client: the user agent, 15 s to connect, 180 s a request, redirects handed back unfollowed.
std::expected<platform::HttpClient, std::string> market_http_client();

// `.quellorin-cache/market` in the data folder, created with its parents.
std::expected<std::filesystem::path, std::string> market_cache_dir();

// The first 24 digits of the lower-case hexadecimal SHA-512 of the text.
std::string market_cache_hash(std::string_view text);

std::expected<std::string, std::string> check_market_project_id(std::string_view id);
std::expected<std::string, std::string> check_market_query(std::string_view query);
std::expected<std::string, std::string> normalize_market_kind(std::string_view requested, std::string_view fallback);
std::expected<std::vector<std::string>, std::string> check_market_categories(std::span<const std::string> categories);
std::string normalize_market_sort(std::string_view sort);

std::vector<std::vector<std::string>> build_market_search_facets(std::string_view kind, std::string_view game_version,
                                                                 const MarketTarget& target,
                                                                 std::span<const std::string> categories);

std::expected<std::string, std::string> check_market_minecraft_version(std::string_view text);
// The trimmed "version" of each "release" entry that the market supports (1.18 on); a reply that is
// not an array gives none.
std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply);
std::vector<std::string> build_market_game_versions(const nlohmann::json& tags);

bool version_matches_target(const nlohmann::json& version, std::string_view minecraft_version,
                            std::span<const std::string> loaders);
// The version objects that fit the Minecraft version and one of the loaders, in the array's order;
// the pointers stay valid while the array lives.
std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders);

std::expected<void, std::string> check_market_version_compatible(const nlohmann::json& version,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target);
std::expected<nlohmann::json, std::string> choose_market_version(const nlohmann::json& versions,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target);
std::string pick_market_loader(const nlohmann::json& version, const MarketTarget& target);
std::expected<void, std::string> check_market_project_installable(const nlohmann::json& project,
                                                                  std::string_view label);
bool is_server_side_environment(std::string_view side);
std::expected<nlohmann::json, std::string> choose_market_file(const nlohmann::json& version, std::string_view label);
std::expected<platform::Url, std::string> check_market_download_url(std::string_view text);

// Sends `market-download-progress`; a failure to send is ignored.
void emit_market_download_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                                   std::string_view display_name, std::optional<std::string_view> file_name,
                                   std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                                   std::uint8_t percent, std::string_view stage);

}  // namespace market
