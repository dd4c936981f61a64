/*
 * Picks the pack file to install from a Modrinth version list and fetches addresses over HTTPS
 * under fixed host rules. `choose_modpack_version` goes through the list with
 * `modpack_version_matches`, which in turn asks `pick_mrpack_file`, and the address it hands out
 * has passed `check_modpack_pack_url`. `ModpackClient::get` then sends one request per hop, with a
 * `RedirectWatch` between the client and the caller's sink. The two share the list of requested
 * addresses, which names the next hop and bounds their number. The rest checks digest texts, names
 * and removes the download's temporary file, and reports progress.
 */
#include "commands/modpacks/modpack_downloads.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/market/market_install.h"
#include "commands/market/modrinth_api.h"
#include "commands/market/modrinth_service.h"
#include "commands/models/app_handle.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/web_settings.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"

namespace modpacks {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// An address that does not parse gives an empty host, which `is_one_of` refuses, so a malformed
// service address allows no host at all.
std::string host_of(const std::string& address) {
  auto url = platform::parse_url(address);
  return url ? url->host : std::string();
}

bool is_one_of(const std::string& host, const std::vector<std::string>& hosts) {
  return !host.empty() && std::ranges::find(hosts, host) != hosts.end();
}

// HTTPS, no user name or password, and one of the hosts, compared whole (a sub-domain is another host).
bool is_allowed_https(const platform::Url& url, const std::vector<std::string>& hosts) {
  return url.scheme == "https" && !url.has_user_info && is_one_of(url.host, hosts);
}

// The type test must come first, because `get_ref` throws on a JSON value that is not a string.
// Letter case does not count: "Pack.MRPACK" passes.
bool ends_with_mrpack(const Json& filename) {
  return filename.is_string() && common::ascii_lower(filename.get_ref<const std::string&>()).ends_with(".mrpack");
}

// Stands between the client and the caller's sink: a redirect that the rule follows is noted
// and its body dropped; every other answer goes on to the caller.
class RedirectWatch : public platform::HttpBodySink {
 public:
  RedirectWatch(platform::HttpBodySink& inner, std::span<const std::string> requested)
      : inner_(inner), requested_(requested) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status >= 300 && head.status <= 399) {
      // The comparison is exact, so only a header name given in lower case is found.
      auto location = std::ranges::find_if(head.headers, [](const auto& h) { return h.first == "location"; });
      auto current = platform::parse_url(head.url);
      if (location != head.headers.end() && current) {
        // A Location may be relative, so it is resolved against the address that gave this reply
        // before the rule sees it.
        auto target = platform::resolve_url(*current, location->second);
        if (target && modpack_redirect_rule(requested_, target->text)) {
          // The rule has just accepted this same text, so the check has a value here. Setting
          // `next` also makes `piece` drop the body that follows.
          next = check_modpack_redirect_url(target->text).value();
          return {};
        }
      }
    }
    // A redirect without a Location, with one that does not resolve, or refused by the rule
    // arrives here with its 3xx status, so the caller has to look at the status before it takes
    // the body for a file.
    return inner_.head(head);
  }

  std::expected<void, std::string> piece(std::string_view bytes) override {
    // Without this the redirect's own body would land in the caller's sink ahead of the real file.
    if (next) return {};
    return inner_.piece(bytes);
  }

  // Empty after a send means that the answer went to the caller and `get` is done; otherwise it is
  // the address of the next hop.
  std::optional<platform::Url> next;

 private:
  platform::HttpBodySink& inner_;
  // A view into the vector of `get`, which must not grow while the request runs, since growing can
  // move the strings.
  std::span<const std::string> requested_;
};

}  // namespace

std::vector<std::string> modpack_file_hosts() {
  return {
      market::modrinth_cdn_host(),
      host_of(storage::service_address("QUELLORIN_GITHUB_URL", "https://github.com")),
      host_of(storage::service_address("QUELLORIN_GITHUB_RAW_URL", "https://raw.githubusercontent.com")),
      host_of(storage::service_address("QUELLORIN_GITLAB_URL", "https://gitlab.com")),
  };
}

std::vector<std::string> github_asset_hosts() {
  // A set variable replaces both storage hosts with its one host; if its address does not parse,
  // the list holds just an empty name and matches nothing.
  if (auto set = common::env_value("QUELLORIN_GITHUB_ASSETS_URL")) return {host_of(std::string(*set))};
  return {"release-assets.githubusercontent.com", "objects.githubusercontent.com"};
}

std::expected<std::string, std::string> check_modrinth_project_id(std::string_view text) {
  return market::check_modrinth_id(text, "Modrinth 프로젝트 ID 형식이 올바르지 않습니다.");
}

std::expected<platform::Url, std::string> check_modpack_pack_url(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url) return std::unexpected("모드팩 다운로드 주소 형식이 올바르지 않습니다.");
  // The test for an empty host keeps an address without a host from matching a CDN host that is
  // empty too.
  if (url->scheme != "https" || url->host.empty() || url->host != market::modrinth_cdn_host()) {
    return std::unexpected("공식 Modrinth CDN 주소가 아니어서 모드팩 설치를 중단했습니다.");
  }
  return std::move(*url);
}

std::expected<platform::Url, std::string> check_modpack_file_url(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url) return std::unexpected("모드팩 내부 다운로드 주소 형식이 올바르지 않습니다.");
  if (!is_allowed_https(*url, modpack_file_hosts())) {
    return std::unexpected("모드팩 내부 다운로드 주소가 허용된 HTTPS 도메인이 아닙니다.");
  }
  return std::move(*url);
}

std::expected<platform::Url, std::string> check_modpack_redirect_url(std::string_view text) {
  auto file = check_modpack_file_url(text);
  if (file) return file;
  // GitHub answers a release download with a redirect to its asset storage; the format asks for
  // redirects to be followed, and the file's digests still decide.
  auto url = platform::parse_url(text);
  if (url && is_allowed_https(*url, github_asset_hosts())) return std::move(*url);
  // When both checks fail, the error is that of the file check, so the text speaks of the allowed
  // hosts in general.
  return file;
}

bool modpack_redirect_rule(std::span<const std::string> requested, std::string_view next) {
  // `requested` counts the first address too. With a limit of 2, sizes 1 and 2 may go on and size
  // 3 may not: two redirects are followed, and a third is handed to the caller as the answer.
  if (requested.size() > kModpackRedirectLimit) return false;
  return check_modpack_redirect_url(next).has_value();
}

// Only redirect targets are checked in here; the first address is requested as it stands, so the
// caller must have put it through one of the checks.
std::expected<void, platform::HttpError> ModpackClient::get(const platform::Url& url, platform::HttpBodySink& sink,
                                                            const std::atomic<bool>* cancel) {
  // One deadline covers all hops. If the first request takes 40 s of the 300 s, the second gets
  // about 260 s, so a chain of redirects cannot stretch the total.
  const auto deadline = std::chrono::steady_clock::now() + kModpackTotalTimeout;
  std::vector<std::string> requested{url.text};
  for (;;) {
    platform::HttpRequest request;
    request.url = requested.back();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline `left` is zero or negative; the floor of 1 ms keeps the timeout positive,
    // and the request gets practically no time.
    request.total_timeout = std::max(left, std::chrono::milliseconds(1));
    request.cancel = cancel;
    RedirectWatch watch(sink, requested);
    TRY(client_.send(request, watch));
    if (!watch.next) return {};
    requested.push_back(watch.next->text);
  }
}

std::expected<ModpackClient, std::string> modpack_http_client() {
  return ModpackClient(TRY(market::modrinth_http_client(kModpackTotalTimeout, "모드팩 연결을 준비하지 못했습니다: {}")));
}

// Two passes, so that a primary pack wins wherever it stands. With a primary "a.jar" followed by a
// plain "b.mrpack", the first pass finds nothing and the second takes "b.mrpack". The pointer
// leads into `version` and lasts only as long as that value stays unchanged.
const Json* pick_mrpack_file(const Json& version) {
  const Json* files = json::find_member(version, "files");
  if (!files || !files->is_array() || files->empty()) return nullptr;
  for (const Json& file : *files) {
    const Json* primary = json::find_member(file, "primary");
    const Json* name = json::find_member(file, "filename");
    if (primary && primary->is_boolean() && primary->get<bool>() && name && ends_with_mrpack(*name)) return &file;
  }
  for (const Json& file : *files) {
    if (const Json* name = json::find_member(file, "filename"); name && ends_with_mrpack(*name)) return &file;
  }
  return nullptr;
}

// The version must be listed by its exact text: "1.20" does not match a pack that lists only
// "1.20.1". A missing environment is judged as "unknown". A true result also promises that
// `pick_mrpack_file` is not null, which `choose_modpack_version` relies on.
bool modpack_version_matches(std::string_view minecraft_version, const Json& version) {
  const Json* game_versions = json::find_member(version, "game_versions");
  if (!game_versions || !game_versions->is_array()) return false;
  const bool listed = std::ranges::any_of(*game_versions, [&](const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>() == minecraft_version;
  });
  if (!listed) return false;
  if (!market::is_server_side_environment(json::string_member(version, "environment").value_or("unknown"))) return false;
  return pick_mrpack_file(version) != nullptr;
}

std::vector<std::string> offered_modpack_game_versions(const Json& versions) {
  std::vector<std::string> offered;
  if (!versions.is_array()) return offered;
  for (const Json& version : versions) {
    const Json* game_versions = json::find_member(version, "game_versions");
    if (!game_versions || !game_versions->is_array()) continue;
    for (const Json& game : *game_versions) {
      // Uses the same test as the choice, so a version offered here is one that
      // `choose_modpack_version` finds a candidate for in the same list.
      if (game.is_string() && modpack_version_matches(game.get_ref<const std::string&>(), version)) {
        offered.push_back(game.get<std::string>());
      }
    }
  }
  // Sorting must come before the removal, which sees only neighbours: two pack versions that both
  // list "1.20.1" put it in twice, and the sort brings the two together.
  storage::sort_versions_descending(offered);
  common::remove_adjacent_repeats(offered);
  return offered;
}

std::expected<ModpackVersionChoice, std::string> choose_modpack_version(const Json& versions,
                                                                        std::string_view minecraft_version,
                                                                        std::string_view label) {
  if (!versions.is_array()) return std::unexpected("Modrinth 모드팩 버전 목록을 읽지 못했습니다.");
  const Json* chosen = nullptr;
  for (const Json& version : versions) {
    if (!modpack_version_matches(minecraft_version, version)) continue;
    std::optional<std::string> type = json::string_member(version, "version_type");
    // The first matching release in list order ends the search, even after another type was noted.
    // For beta, release, release the second entry is taken; for beta, alpha the beta stays.
    if (type && *type == "release") {
      chosen = &version;
      break;
    }
    if (!chosen) chosen = &version;
  }
  if (!chosen) {
    return std::unexpected(fmt::format("{}에 Minecraft {} 전용 서버 모드팩 파일이 없습니다.", label, minecraft_version));
  }
  // Not null, because the chosen version passed `modpack_version_matches`; for the same reason
  // "filename" is present and a string below.
  const Json& file = *pick_mrpack_file(*chosen);
  ModpackVersionChoice choice;
  choice.file_name = file.at("filename").get<std::string>();
  if (const Json* size = json::find_member(file, "size")) choice.size_bytes = json::unsigned_integer(*size);
  // Exactly 1 GiB still passes. A list that gives no usable size is not refused here, and
  // `size_bytes` stays empty.
  if (choice.size_bytes && *choice.size_bytes > kModpackPackLimit) {
    return std::unexpected("모드팩 원본이 허용 크기(1GB)를 초과합니다.");
  }
  std::optional<std::string> url = json::string_member(file, "url");
  if (!url) return std::unexpected("모드팩 다운로드 주소를 읽지 못했습니다.");
  // Only the verdict is used: a failure returns at once, and the choice keeps the address as the
  // list wrote it.
  TRY(check_modpack_pack_url(*url));
  choice.url = *url;
  const Json* hashes = json::find_member(file, "hashes");
  std::optional<std::string> sha512 = hashes ? json::string_member(*hashes, "sha512") : std::nullopt;
  if (!sha512) return std::unexpected("모드팩 SHA-512 정보가 없어 안전하게 설치할 수 없습니다.");
  choice.sha512 = *sha512;
  std::optional<std::string> id = json::string_member(*chosen, "id");
  if (!id) return std::unexpected("모드팩 버전 ID를 읽지 못했습니다.");
  choice.version_id = *id;
  std::optional<std::string> number = json::string_member(*chosen, "version_number");
  choice.version_number = number ? *number : "unknown";
  return choice;
}

bool is_hex_digest(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::expected<std::string, std::string> check_modpack_file_hash(const std::map<std::string, std::string>& hashes,
                                                                std::string_view algorithm, std::string_view label) {
  auto it = hashes.find(std::string(algorithm));
  if (it == hashes.end()) return std::unexpected(fmt::format("{}에 {} 해시가 없습니다.", label, algorithm));
  const std::string& value = it->second;
  // SHA-1 has 20 bytes, so 40 digits; any other algorithm name is held to the 128 digits of
  // SHA-512. The value is returned in its own letter case, so a comparison with a computed digest
  // has to allow for that.
  if (!is_hex_digest(value, algorithm == "sha1" ? 40 : 128)) {
    return std::unexpected(fmt::format("{}의 {} 해시 형식이 올바르지 않습니다.", label, algorithm));
  }
  return value;
}

std::string sanitize_cache_name(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  for (char byte : text) {
    auto c = static_cast<unsigned char>(byte);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: part of the character already written
    // Counts characters, not bytes, by their first byte in UTF-8. Each gives one ASCII byte, so
    // the result has at most 80 bytes and no dot or path separator: "모드 A1" becomes "___A1".
    if (++characters > 80) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? byte : '_');
  }
  return out;
}

// Only the folder is made here; the file itself is left to whoever writes the download.
std::expected<fs::path, std::string> modpack_download_path(std::string_view name) {
  const fs::path folder = TRY(storage::app_data_dir()) / "cache" / "modpacks";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("모드팩 임시 저장 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  return folder / fmt::format("{}-{}.mrpack.part", sanitize_cache_name(name),
                              storage::make_timestamped_id("download"));
}

std::error_code make_modpack_download_folder(const fs::path& download) {
  std::error_code ec;
  // A folder that already exists is no error to `create_directories`, so calling this again is
  // harmless.
  fs::create_directories(download.parent_path(), ec);
  return ec;
}

void remove_modpack_download(const fs::path& download) {
  std::error_code ec;
  // The overload with an error code reports a failure there instead of throwing, and a file that
  // is already gone counts as no error.
  fs::remove(download, ec);
}

// Each bound belongs to the next stage: 14 is still preparing, 15 to 89 is downloading, 90 to 99
// is applying settings, and 100 or more is done.
std::string_view modpack_progress_stage(unsigned percent) {
  if (percent < 15) return "모드팩 준비 중";
  if (percent < 90) return "서버용 파일 다운로드 중";
  if (percent < 100) return "서버 설정 적용 중";
  return "모드팩 서버 생성 완료";
}

void emit_modpack_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                           std::string_view display_name, std::optional<std::string_view> file_name,
                           std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                           std::uint8_t percent) {
  // The stage text is derived from `percent` here, so the two cannot disagree in an event.
  market::emit_market_download_progress(app, server_id, project_id, display_name, file_name, downloaded_bytes,
                                        total_bytes, percent, modpack_progress_stage(percent));
}

}  // namespace modpacks
