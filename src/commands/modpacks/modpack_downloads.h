#pragma once

// The rules every modpack download rests on: the project id, the one client of a modpack
// creation with its redirect rule, the hosts a pack and its files may come from, the choice of the
// pack's version and file, the digests an index file must carry, where a pack is kept while it is
// checked, and the progress event.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/http_client.h"
#include "platform/url.h"

class AppHandle;

namespace modpacks {

inline constexpr std::uint64_t kModpackPackLimit = 1'073'741'824;  // 1 GiB
inline constexpr std::size_t kModpackRedirectLimit = 2;
inline constexpr std::chrono::seconds kModpackTotalTimeout{300};

struct ModpackVersionChoice {
  std::optional<std::uint64_t> size_bytes;
  std::string version_id;
  std::string version_number;  // "unknown" when the list gives none
  std::string file_name;
  std::string url;
  std::string sha512;
};

// The hosts of the file kinds (QUELLORIN_MODRINTH_CDN_URL, QUELLORIN_GITHUB_URL,
// QUELLORIN_GITHUB_RAW_URL, QUELLORIN_GITLAB_URL), and the release-asset storage hosts that GitHub's
// release downloads redirect to (QUELLORIN_GITHUB_ASSETS_URL, which stands for both).
std::vector<std::string> modpack_file_hosts();
std::vector<std::string> github_asset_hosts();

std::expected<std::string, std::string> check_modrinth_project_id(std::string_view text);

std::expected<platform::Url, std::string> check_modpack_pack_url(std::string_view text);
std::expected<platform::Url, std::string> check_modpack_file_url(std::string_view text);
// A redirect target, and the final address of a download: a file address, or an address on
// GitHub's release-asset storage with the same rules (HTTPS, no user information).
std::expected<platform::Url, std::string> check_modpack_redirect_url(std::string_view text);

// Follow the redirect to `next`? `requested` holds the addresses already requested in this
// request, the first one first.
bool modpack_redirect_rule(std::span<const std::string> requested, std::string_view next);

// The client of one modpack creation: the Modrinth client (15 s to connect) with 300 s for a whole
// request with all its redirects, redirects followed by hand under `modpack_redirect_rule`. A redirect that the rule
// refuses is the answer. The reply head tells the address that gave the final answer.
class ModpackClient {
 public:
  explicit ModpackClient(platform::HttpClient client) : client_(std::move(client)) {}

  // A GET of an address that a check has parsed, exactly as parsed; `cancel` as the platform
  // request's.
  std::expected<void, platform::HttpError> get(const platform::Url& url, platform::HttpBodySink& sink,
                                               const std::atomic<bool>* cancel = nullptr);

 private:
  platform::HttpClient client_;
};

std::expected<ModpackClient, std::string> modpack_http_client();

bool modpack_version_matches(std::string_view minecraft_version, const nlohmann::json& version);
// The chosen element of the version's `files`, or null.
const nlohmann::json* pick_mrpack_file(const nlohmann::json& version);
// The Minecraft versions some version of the pack has a server file for, newest first, once each.
std::vector<std::string> offered_modpack_game_versions(const nlohmann::json& versions);
std::expected<ModpackVersionChoice, std::string> choose_modpack_version(const nlohmann::json& versions,
                                                                        std::string_view minecraft_version,
                                                                        std::string_view label);

// `length` hexadecimal digits, either letter case: the form of a digest text.
bool is_hex_digest(std::string_view text, std::size_t length);

std::expected<std::string, std::string> check_modpack_file_hash(const std::map<std::string, std::string>& hashes,
                                                                std::string_view algorithm, std::string_view label);

// The first 80 characters of the text, each that is not an ASCII letter, digit or '-' written as '_':
// the name part of a kept pack's file.
std::string sanitize_cache_name(std::string_view text);

// "{name part}-download-{ms}.mrpack.part" in `cache/modpacks` of the data folder (created).
std::expected<std::filesystem::path, std::string> modpack_download_path(std::string_view name);
// The folder of a download path, made again with its parents where it went meanwhile: the file
// system's failure, if any.
std::error_code make_modpack_download_folder(const std::filesystem::path& download);
// The download's file deleted (errors ignored): the pack is kept only in the server it made.
void remove_modpack_download(const std::filesystem::path& download);

std::string_view modpack_progress_stage(unsigned percent);
void emit_modpack_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                           std::string_view display_name, std::optional<std::string_view> file_name,
                           std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                           std::uint8_t percent);

}  // namespace modpacks
