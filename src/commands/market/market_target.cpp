/*
 * Holds the rules that tie a server to Modrinth content. A server's core decides the accepted
 * loaders, the content folder and the kind, and these then steer the search facets, the choice of
 * a version and the choice of its file. Request values are trimmed and checked before they enter a
 * query or a cache name. For an install the order is project check, version choice, file choice,
 * then address check; each step answers with a text for the user when nothing fits.
 */
#include "commands/market/market_target.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/market/modrinth_api.h"
#include "commands/models/app_handle.h"
#include "commands/models/core_types.h"
#include "commands/models/reply_records.h"
#include "commands/models/server_instance.h"
#include "commands/storage/closures.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/filters.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/orderings.h"
#include "commands/storage/web_settings.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/utf8.h"
#include "json/members.h"

namespace market {

namespace fs = std::filesystem;

namespace {

// True once one text in the list satisfies `accept`. A member that is not an array answers false,
// and elements that are not strings are skipped, as taking a string reference from them would
// throw.
bool has_text(const nlohmann::json& object, const char* key, auto&& accept) {
  const nlohmann::json& list = json::member_or_null(object, key);
  if (!list.is_array()) return false;
  for (const auto& element : list) {
    if (element.is_string() && accept(element.get_ref<const std::string&>())) return true;
  }
  return false;
}

bool is_jar_name(const nlohmann::json& file) {
  auto name = json::string_member(file, "filename");
  // The length test comes first because `size() - 4` would wrap around for a shorter name and make
  // `substr` throw. "Mod.JAR" passes, "mod.jar.disabled" does not.
  return name && name->size() >= 4 && common::ascii_iequals(name->substr(name->size() - 4), ".jar");
}

}  // namespace

// {"fabric", "quilt"} with ", " gives "fabric, quilt"; an empty list gives an empty text.
std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

std::string_view market_kind_label(std::string_view kind) {
  if (kind == "plugin") return "플러그인";
  if (kind == "shader") return "셰이더";
  if (kind == "modpack") return "모드팩";
  if (kind == "datapack") return "데이터팩";
  if (kind == "resourcepack") return "리소스팩";
  // "mod" has no test of its own: it and any unlisted kind get this label.
  return "모드";
}

std::optional<std::uint64_t> json_count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // nlohmann::json can also hold a non-negative number as signed, for instance one built from an
  // int, so the sign is tested before the cast. A fraction such as 5.0 is not an integer here and
  // gives no count.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::string modrinth_api_url() { return storage::service_address("QUELLORIN_MODRINTH_API_URL", "https://api.modrinth.com"); }

std::string modrinth_cdn_url() { return storage::service_address("QUELLORIN_MODRINTH_CDN_URL", "https://cdn.modrinth.com"); }

// Derived from the configured CDN address, so the host checks on icons and downloads follow that
// setting.
std::string modrinth_cdn_host() {
  auto url = platform::parse_url(modrinth_cdn_url());
  return url ? url->host : std::string();
}

std::expected<MarketTarget, std::string> resolve_market_target(const ServerInstance& server) {
  // The core table decides everything here: the row's folder fixes both the folder name and the
  // content kind, so "plugins" always goes with "plugin" and "mods" with "mod".
  const CoreRow& row = core_row_ignoring_case_and_blanks(server.core);
  std::vector<std::string> loaders(row.market_loaders.begin(), row.market_loaders.end());
  switch (row.market_folder) {
    case ContentFolder::Plugins:
      return MarketTarget{std::move(loaders), "plugins", "plugin"};
    case ContentFolder::Mods:
      return MarketTarget{std::move(loaders), "mods", "mod"};
    case ContentFolder::None:
      // Leaves the switch for the error below: a core without a content folder has nowhere to
      // install to.
      break;
  }
  return std::unexpected(fmt::format(
      "{} 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.",
      server.coreDisplayName));
}

std::expected<platform::HttpClient, std::string> market_http_client() {
  return modrinth_http_client(std::chrono::seconds(180), "마켓 연결을 준비하지 못했습니다: {}");
}

std::expected<fs::path, std::string> market_cache_dir() {
  auto data = storage::app_data_dir();
  if (!data) return std::unexpected(data.error());
  fs::path folder = *data / ".quellorin-cache" / "market";
  std::error_code ec;
  // An existing folder is no error for this call, so it can run before each use of the cache. The
  // error code overload reports failure as a value, not an exception.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("마켓 캐시 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  return folder;
}

std::string market_cache_hash(std::string_view text) {
  // The first 24 hex digits keep 96 bits of the digest. That gives a short name of fixed length,
  // free of characters a file name cannot hold, whatever the search text contains.
  return common::digest_hex(common::DigestKind::Sha512, text).substr(0, 24);
}

std::expected<std::string, std::string> check_market_project_id(std::string_view id) {
  return check_modrinth_id(id, "마켓 프로젝트 ID 형식이 올바르지 않습니다.");
}

std::expected<std::string, std::string> check_market_query(std::string_view query) {
  std::string_view trimmed = common::trim(query);
  std::size_t characters = 0;
  // Steps by decoded character, not by byte, so 200 Korean syllables pass although they take 600
  // bytes. Blanks at the ends are trimmed before counting, and an empty query is accepted.
  for (std::size_t i = 0; i < trimmed.size(); i += utf8::decode(trimmed, i).length) ++characters;
  if (characters > 200) return std::unexpected(std::string("마켓 검색어는 200자 이하로 입력하세요."));
  return std::string(trimmed);
}

// A blank request takes the fallback, which the search sets to the server's own kind. " Mod "
// becomes "mod", and an unlisted word is refused, since the kind goes straight into the search
// facets.
std::expected<std::string, std::string> normalize_market_kind(std::string_view requested, std::string_view fallback) {
  std::string_view trimmed = common::trim(requested);
  if (trimmed.empty()) return std::string(fallback);
  std::string kind = common::ascii_lower(trimmed);
  for (std::string_view known : {"mod", "plugin", "shader", "resourcepack", "datapack", "modpack"}) {
    if (kind == known) return kind;
  }
  return std::unexpected(std::string("지원하지 않는 마켓 콘텐츠 종류입니다."));
}

std::expected<std::vector<std::string>, std::string> check_market_categories(std::span<const std::string> categories) {
  // Counts the categories as sent, so repeated ones use up the limit of 24 too.
  if (categories.size() > 24) return std::unexpected(std::string("카테고리는 한 번에 24개까지 선택할 수 있습니다."));
  std::vector<std::string> cleaned =
      common::normalize_categories(std::vector<std::string>(categories.begin(), categories.end()));
  for (const auto& category : cleaned) {
    bool ok = category.size() <= 40;
    for (char c : category) {
      // Only lowercase ASCII letters and hyphens may pass, because the category becomes part of a
      // facet text: a colon or quote in it could change what the facet says.
      if (!((c >= 'a' && c <= 'z') || c == '-')) ok = false;
    }
    if (!ok) return std::unexpected(std::string("카테고리 검색 조건 형식이 올바르지 않습니다."));
  }
  // Sorting must come before the next step, which drops only neighbouring repeats. It also makes
  // the same selection, made in another order, give the same cache key.
  storage::sort_categories(cleaned);
  common::remove_adjacent_repeats(cleaned);
  return cleaned;
}

std::string normalize_market_sort(std::string_view sort) {
  std::string index = common::ascii_lower(common::trim(sort));
  for (std::string_view known : {"newest", "follows", "updated", "downloads"}) {
    if (index == known) return index;
  }
  // An unknown sort order is not an error; it ends here just as "relevance" itself does.
  return "relevance";
}

std::vector<std::vector<std::string>> build_market_search_facets(std::string_view kind, std::string_view game_version,
                                                                 const MarketTarget& target,
                                                                 std::span<const std::string> categories) {
  // Modrinth joins the outer groups with "and" and the texts inside one group with "or". Kind
  // "mod" with version "1.20.1" starts as [["project_type:mod"], ["versions:1.20.1"]].
  std::vector<std::vector<std::string>> groups;
  if (kind == "resourcepack" || kind == "datapack") {
    groups.push_back({fmt::format("all_project_types:{}", kind)});
  } else {
    groups.push_back({fmt::format("project_type:{}", kind)});
  }
  groups.push_back({fmt::format("versions:{}", game_version)});
  // Loaders narrow the search only for the server's own kind. Applied to a shader or a resource
  // pack, a server loader such as "paper" would filter out results it has no bearing on.
  if (kind == target.content_kind) groups.push_back(storage::loader_category_facets(target.accepted_loaders));
  if (!categories.empty()) groups.push_back(storage::selected_category_facets(categories));
  return groups;
}

std::expected<std::string, std::string> check_market_minecraft_version(std::string_view text) {
  std::string_view trimmed = common::trim(text);
  auto version = storage::parse_minecraft_version(trimmed);
  if (!version) return std::unexpected(std::string("Minecraft 버전 형식이 올바르지 않습니다."));
  auto [major, minor, patch] = *version;
  // Majors above 1 pass whatever their minor number; for major 1 the minor must be at least 18. So
  // "1.17.1" is refused, and "1.18" passes.
  if (major == 0 || (major == 1 && minor < 18)) {
    return std::unexpected(std::string("Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다."));
  }
  // Answers the user's own text without the outer blanks, not one rebuilt from the numbers,
  // because versions are later compared as exact texts.
  return std::string(trimmed);
}

std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply) {
  std::vector<std::string> out;
  if (!reply.is_array()) return out;
  for (const auto& tag : reply) {
    // Snapshots and other non-release tags are skipped, and releases that the version check
    // refuses are dropped quietly further down.
    if (!json::is_string_equal(json::member_or_null(tag, "version_type"), "release")) continue;
    auto version = json::string_member(tag, "version");
    if (!version) continue;
    if (auto checked = check_market_minecraft_version(*version)) out.push_back(std::move(*checked));
  }
  return out;
}

std::vector<std::string> build_market_game_versions(const nlohmann::json& tags) {
  std::vector<std::string> versions = collect_market_game_versions(tags);
  // Every kept text reads exactly, so its lenient key is the same triple.
  storage::sort_versions_descending(versions);
  // Works because the sort has just put equal versions next to each other.
  common::remove_adjacent_repeats(versions);
  return versions;
}

bool version_matches_target(const nlohmann::json& version, std::string_view minecraft_version,
                            std::span<const std::string> loaders) {
  // The game version must be equal as text, so "1.20" does not match a server on "1.20.1". Loader
  // names are compared without regard to ASCII letter case. One match in each list is enough.
  bool game = has_text(version, "game_versions", [&](const std::string& v) { return v == minecraft_version; });
  bool loader = has_text(version, "loaders", [&](const std::string& v) {
    for (const auto& name : loaders) {
      if (common::ascii_iequals(v, name)) return true;
    }
    return false;
  });
  return game && loader;
}

// The pointers refer into `versions`, which must stay alive and unchanged while they are used.
// Their order is that of the reply.
std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders) {
  std::vector<const nlohmann::json*> out;
  if (!versions.is_array()) return out;
  for (const auto& version : versions) {
    if (version_matches_target(version, minecraft_version, loaders)) out.push_back(&version);
  }
  return out;
}

// Serves a version that is already picked, where `choose_market_version` would search a whole
// list; both rest on the same match.
std::expected<void, std::string> check_market_version_compatible(const nlohmann::json& version,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target) {
  if (version_matches_target(version, server.minecraftVersion, target.accepted_loaders)) return {};
  return std::unexpected(fmt::format("{}의 선택 버전은 {} {} 서버와 호환되지 않습니다.", label, server.minecraftVersion,
                                     join_texts(target.accepted_loaders, ", ")));
}

std::expected<nlohmann::json, std::string> choose_market_version(const nlohmann::json& versions,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target) {
  if (!versions.is_array()) return std::unexpected(fmt::format("{}의 버전 목록을 읽지 못했습니다.", label));
  auto kept = filter_compatible_versions(versions, server.minecraftVersion, target.accepted_loaders);
  if (kept.empty()) {
    return std::unexpected(fmt::format("{}에 {} {}용 호환 파일이 없습니다.", label, server.minecraftVersion,
                                       join_texts(target.accepted_loaders, ", ")));
  }
  // The first compatible release wins; without one, the first compatible version of any type. From
  // beta A, release B, release C it takes B; from beta A and alpha D it takes A. The answer is a
  // copy, so it outlives the list.
  for (const nlohmann::json* version : kept) {
    if (json::string_member(*version, "version_type") == "release") return *version;
  }
  return *kept.front();
}

std::string pick_market_loader(const nlohmann::json& version, const MarketTarget& target) {
  std::vector<std::string> loaders;
  if (const nlohmann::json& list = json::member_or_null(version, "loaders"); list.is_array()) {
    loaders = json::string_elements(json::array_elements(list));
  }
  // Prefers a loader that the version itself names and the server accepts. Failing that, the
  // server's first accepted loader is recorded, and "unknown" only when the target has none.
  if (auto found = storage::find_supported_loader(std::move(loaders), target.accepted_loaders)) return *found;
  if (!target.accepted_loaders.empty()) return target.accepted_loaders.front();
  return "unknown";
}

std::expected<void, std::string> check_market_project_installable(const nlohmann::json& project,
                                                                  std::string_view label) {
  // A project without a type passes. Plugin projects must carry the type "mod" here as well, so
  // "modpack" and "shader" are refused.
  if (auto type = json::string_member(project, "project_type"); type && *type != "mod") {
    return std::unexpected(fmt::format("{}은(는) 서버용 모드 또는 플러그인 프로젝트가 아닙니다.", label));
  }
  // "environment" takes precedence over "server_side"; with neither, "unknown" passes the test
  // below.
  const std::string side = json::string_member(project, "environment")
                               .or_else([&] { return json::string_member(project, "server_side"); })
                               .value_or("unknown");
  if (!is_server_side_environment(side)) {
    return std::unexpected(
        fmt::format("{}은(는) 클라이언트 전용 또는 싱글플레이 전용 자료라 서버에 설치할 수 없습니다.", label));
  }
  return {};
}

// Refuses four known values and lets everything else through, so "required", "optional", an empty
// text or a value introduced later counts as usable on a server.
bool is_server_side_environment(std::string_view side) {
  std::string_view trimmed = common::trim(side);
  if (trimmed.empty()) return true;
  std::string lower = common::ascii_lower(trimmed);
  return lower != "client" && lower != "client_only" && lower != "singleplayer_only" && lower != "unsupported";
}

std::expected<nlohmann::json, std::string> choose_market_file(const nlohmann::json& version, std::string_view label) {
  if (const nlohmann::json& files = json::member_or_null(version, "files"); files.is_array()) {
    // Two passes: first a JAR marked as primary, then the first JAR of any kind. From "extra.jar"
    // and a primary "main.jar" it takes "main.jar"; if the primary file is a ZIP, it takes
    // "extra.jar".
    for (const auto& file : files) {
      const nlohmann::json& primary = json::member_or_null(file, "primary");
      if (primary.is_boolean() && primary.get<bool>() && is_jar_name(file)) return file;
    }
    for (const auto& file : files) {
      if (is_jar_name(file)) return file;
    }
  }
  return std::unexpected(fmt::format("{}의 다운로드 파일을 찾지 못했습니다.", label));
}

std::expected<platform::Url, std::string> check_market_download_url(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url) return std::unexpected(std::string("마켓 다운로드 주소 형식이 올바르지 않습니다."));
  // The host must be equal as a whole, so a longer host name that merely ends in or contains the
  // CDN's is refused, as is plain http on the right host.
  if (url->scheme != "https" || url->host != modrinth_cdn_host()) {
    return std::unexpected(std::string("공식 Modrinth HTTPS 다운로드 주소가 아니어서 설치를 중단했습니다."));
  }
  return std::move(*url);
}

void emit_market_download_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                                   std::string_view display_name, std::optional<std::string_view> file_name,
                                   std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                                   std::uint8_t percent, std::string_view stage) {
  // The views are copied into owned texts, so the record does not depend on the caller's buffers.
  // An absent file name stays absent and does not turn into an empty text.
  MarketDownloadProgress payload{std::string(server_id),
                                 std::string(project_id),
                                 std::string(display_name),
                                 file_name ? std::optional<std::string>(std::string(*file_name)) : std::nullopt,
                                 downloaded_bytes,
                                 total_bytes,
                                 percent,
                                 std::string(stage)};
  app.emit_record("market-download-progress", payload);
}

}  // namespace market
