/*
 * Answers which versions a user may pick for a server core. list_core_versions looks up the core's
 * version source, fetches that project's reply where one is needed, and hands it to a reader that
 * pulls out plain version texts. For the sources of Minecraft versions, build_version_list then
 * filters, sorts and removes repeats, so those readers may return texts in any order and more than
 * once. Velocity's product versions skip that filter and are only sorted. A failed request or a
 * reply of the wrong shape comes back as an error text for the user.
 */
#include "commands/core/core_versions.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_http.h"
#include "commands/core/core_install.h"
#include "commands/models/core_types.h"
#include "commands/storage/minecraft_versions.h"
#include "common/regex.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/writer.h"

namespace core {

namespace {

// Shared by two cases that reach the service differently: the release list is a GraphQL POST, the
// Velocity list a plain GET of the v3 project.
constexpr std::string_view kPaperSource = "PaperMC Downloads Service API v3";
constexpr std::string_view kMojangSource = "Mojang 공식 릴리스 목록";
// Goes with every list that mojang_release_versions builds, whatever source text its caller passes
// in.
constexpr std::string_view kMojangNote = "공식 Minecraft 릴리스 목록을 표시합니다.";

using json::member_or_null;

// The patterns are constants of this file, so their compilation cannot fail; a compiled pattern
// may be searched from several threads at once.
const common::Regex& arclight_asset_pattern() {
  // The loader word between the dashes is required: "arclight-forge-1.20.1-1.0.5.jar" gives
  // "1.20.1", while a name with the version straight after "arclight-" does not match.
  static const common::Regex re = *common::Regex::compile(R"(arclight-[a-z]+-([0-9]+(?:\.[0-9]+){1,2})-)");
  return re;
}

const common::Regex& forge_version_pattern() {
  // Forge writes the game version before the first dash: "<version>1.20.1-47.2.0</version>" gives
  // "1.20.1". A version of one number, or of more than three, does not match.
  static const common::Regex re = *common::Regex::compile(R"(<version>([0-9]+(?:\.[0-9]+){1,2})-[^<]+</version>)");
  return re;
}

const common::Regex& neoforge_version_pattern() {
  // Group 1 is the whole version, 2 and 3 its first two numbers, 4 all that follows the second
  // dot: "21.0.10-beta" gives "21", "0" and "10-beta". neoforge_maven_versions reads the groups by
  // these positions.
  static const common::Regex re = *common::Regex::compile(R"(<version>(([0-9]+)\.([0-9]+)\.([^<]+))</version>)");
  return re;
}

// The sort has to come first: the second step compares neighbours only, so equal versions must
// already stand side by side.
void sort_newest_first(std::vector<std::string>& versions) {
  storage::sort_versions_descending(versions);
  common::remove_adjacent_repeats(versions);
}

// Shows a JSON value with its kind and content: String("x"), Number(1), Object {"k": Bool(true)} ...
void render_diagnostic(std::string& out, const nlohmann::json& v) {
  // Arrays and objects call this function again for their elements, appending to the same text.
  // {"message":"x","code":3} becomes Object {"code": Number(3), "message": String("x")}, with the
  // keys in alphabetical order because nlohmann::json keeps objects sorted.
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      out += "Null";
      break;
    case nlohmann::json::value_t::boolean:
      out += fmt::format("Bool({})", v.get<bool>());
      break;
    case nlohmann::json::value_t::string:
      out += fmt::format("String({})", json::write_compact(v));
      break;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        render_diagnostic(out, e);
      }
      out += "]";
      break;
    }
    case nlohmann::json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out += ", ";
        first = false;
        // Written as a JSON text so that quotation marks or control characters inside a key come
        // out escaped.
        out += json::write_compact(nlohmann::json(key));
        out += ": ";
        render_diagnostic(out, e);
      }
      out += "}";
      break;
    }
    // nlohmann::json has separate kinds for signed, unsigned and floating-point numbers; all three
    // land here.
    default:
      out += fmt::format("Number({})", json::write_compact(v));
      break;
  }
}

// The entries of an array in square brackets, each rendered as above.
std::string render_errors(const nlohmann::json& errors) {
  std::string out = "[";
  bool first = true;
  for (const auto& e : errors) {
    if (!first) out += ", ";
    first = false;
    render_diagnostic(out, e);
  }
  return out + "]";
}

// The argument must be an array; both callers check that before they call.
std::vector<std::string> texts_without_minus(const nlohmann::json& array) {
  return collect_mohist_versions(json::array_elements(array));
}

// The texts without "-" of the reply's "versions" array (Purpur, Mohist); `shape_error` when there is none.
std::expected<std::vector<std::string>, std::string> version_texts(const nlohmann::json& reply,
                                                                   std::string_view shape_error) {
  // Only the missing or misshapen array is an error. An array with no usable text gives an empty
  // list.
  const nlohmann::json& versions = member_or_null(reply, "versions");
  if (!versions.is_array()) return std::unexpected(std::string(shape_error));
  return texts_without_minus(versions);
}

// Reads the game versions out of the asset file names. A release with several matching JARs adds
// its version once per JAR, and build_version_list removes the repeats. A reply that is not an
// array gives an empty list, not an error.
std::vector<std::string> arclight_release_versions(const nlohmann::json& reply) {
  std::vector<std::string> out;
  if (!reply.is_array()) return out;
  const common::Regex& name_pattern = arclight_asset_pattern();
  for (const auto& release : reply) {
    const nlohmann::json& prerelease = member_or_null(release, "prerelease");
    // Only an explicit true drops the release; a missing or non-boolean flag counts as a normal
    // release.
    if (prerelease.is_boolean() && prerelease.get<bool>()) continue;
    const nlohmann::json& assets = member_or_null(release, "assets");
    if (!assets.is_array()) continue;
    for (const auto& asset : assets) {
      const nlohmann::json& name = member_or_null(asset, "name");
      if (!name.is_string()) continue;
      auto m = name_pattern.search(name.get_ref<const std::string&>());
      if (m && m->groups.size() > 1 && m->groups[1]) out.emplace_back(*m->groups[1]);
    }
  }
  return out;
}

}  // namespace

// The description is built once, on the first call, and lives until the program ends, so the
// returned reference stays valid.
const json::Kind& CoreVersionList::json_kind() {
  static const json::RecordDesc desc("CoreVersionList", {
      json::field<&CoreVersionList::versions>("versions"),
      json::field<&CoreVersionList::latest>("latest", json::Optional),
      json::field<&CoreVersionList::source>("source"),
      json::field<&CoreVersionList::message>("message"),
  });
  return desc.kind;
}

CoreVersionList build_version_list(std::vector<std::string> versions, std::string source, std::string message) {
  // Keeps 1.18 and later, and the year-style numbers from 26 on: "1.17.1" goes, "1.18" and "26.1"
  // stay. Anything between, such as "3.4.0" with major 3, is erased too, so this list cannot carry
  // product versions.
  std::erase_if(versions, [](const std::string& v) {
    storage::VersionTriple t = storage::parse_version_triple(v);
    return !(t.major > 25 || (t.major == 1 && t.minor >= 18));
  });
  sort_newest_first(versions);
  CoreVersionList list;
  // Has to be read before the list is moved away below; it is the newest only because the sort has
  // just run.
  if (!versions.empty()) list.latest = versions.front();
  list.versions = std::move(versions);
  list.source = std::move(source);
  list.message = std::move(message);
  return list;
}

// The table passes the same filter and sort as a fetched list, so its own order does not matter
// and an entry below 1.18 would not be shown.
CoreVersionList fixed_version_list(std::span<const std::string_view> table, std::string source, std::string message) {
  return build_version_list(std::vector<std::string>(table.begin(), table.end()), std::move(source),
                            std::move(message));
}

std::expected<CoreVersionList, std::string> mojang_release_versions(platform::HttpClient& client, std::string source) {
  nlohmann::json reply =
      TRY(get_json(client, service_url(CoreService::Mojang) + "/mc/game/version_manifest_v2.json",
                   RequestLabel::version_list("Minecraft")));
  // Both names refer into `reply`, so it must stay alive and unchanged until the last use of
  // `latest` below.
  const nlohmann::json& latest = member_or_null(member_or_null(reply, "latest"), "release");
  const nlohmann::json& versions = member_or_null(reply, "versions");
  if (!versions.is_array()) return std::unexpected(std::string("Minecraft 공식 버전 목록을 읽지 못했습니다."));
  CoreVersionList list = build_version_list(collect_release_version_ids(json::array_elements(versions)),
                                            std::move(source), std::string(kMojangNote));
  // Mojang's own statement of the current release replaces the first entry of the sorted list;
  // when it is missing or not a text, that first entry stays.
  if (latest.is_string()) list.latest = latest.get<std::string>();
  return list;
}

// Asks for the 100 newest versions and, for each, the channels of its 100 newest builds; a stable
// build further back is not seen. The doubled braces are fmt's escape for single ones. `project`
// is placed between the quotation marks as it is, so it must be a plain project key.
std::string paper_version_query_body(std::string_view project) {
  std::string query = fmt::format(
      "query {{\n"
      "          project(key: \"{}\") {{\n"
      "            versions(first: 100, orderBy: {{ direction: DESC }}) {{\n"
      "              edges {{\n"
      "                node {{\n"
      "                  key\n"
      "                  builds(first: 100, orderBy: {{ direction: DESC }}) {{\n"
      "                    edges {{ node {{ channel }} }}\n"
      "                  }}\n"
      "                }}\n"
      "              }}\n"
      "            }}\n"
      "          }}\n"
      "        }}",
      project);
  // The inner braces make a one-member object, and writing it as JSON escapes the query's line
  // breaks and quotation marks.
  return json::write_compact(nlohmann::json{{"query", query}});
}

std::expected<std::vector<std::string>, std::string> paper_stable_versions(const nlohmann::json& reply) {
  // GraphQL reports a failed query inside the reply body, so this is looked at before the data.
  // Even an empty "errors" array ends the call.
  if (const nlohmann::json& errors = member_or_null(reply, "errors"); errors.is_array()) {
    return std::unexpected(fmt::format("PaperMC 버전 조회에 실패했습니다: {}", render_errors(errors)));
  }
  const nlohmann::json& project = member_or_null(member_or_null(reply, "data"), "project");
  const nlohmann::json& edges = member_or_null(member_or_null(project, "versions"), "edges");
  if (!edges.is_array()) return std::unexpected(std::string("PaperMC 안정 버전 목록을 읽지 못했습니다."));
  std::vector<std::string> out;
  // The steps object remembers how far the scan has come, so each call goes on after the version
  // returned last.
  PaperVersionSteps steps(json::array_elements(edges));
  while (auto key = next_paper_version_with_stable_build(steps)) out.push_back(std::move(*key));
  return out;
}

// "versions" maps a group name to an array of versions. {"3.0.0": ["3.4.0", "3.4.0-SNAPSHOT"]}
// yields "3.4.0": the group name is not used, and texts with a dash are dropped.
std::expected<std::vector<std::string>, std::string> paper_project_versions(const nlohmann::json& reply) {
  const nlohmann::json& versions = member_or_null(reply, "versions");
  if (!versions.is_object()) return std::unexpected(std::string("PaperMC 버전 목록을 읽지 못했습니다."));
  std::vector<std::string> out;
  for (const auto& [group, list] : versions.items()) {
    if (!list.is_array()) continue;
    for (std::string& v : texts_without_minus(list)) out.push_back(std::move(v));
  }
  return out;
}

// Each call continues from where `matches` stopped; an empty result means the text is used up,
// which ends the caller's loop.
std::optional<std::string> next_forge_version(common::MatchSteps& matches) {
  while (auto m = matches.next()) {
    if (m->groups.size() > 1 && m->groups[1]) return std::string(*m->groups[1]);
  }
  return std::nullopt;
}

std::optional<std::string> next_paper_version_with_stable_build(PaperVersionSteps& steps) {
  while (steps.next < steps.edges.size()) {
    // The position moves on before any check, so a skipped entry is not visited again and the loop
    // must end. If the first entry has only unstable builds and the second a stable one, the first
    // call returns the second's key and leaves `next` at 2.
    const nlohmann::json& node = member_or_null(steps.edges[steps.next++], "node");
    const nlohmann::json& builds = member_or_null(member_or_null(node, "builds"), "edges");
    if (!builds.is_array()) continue;
    bool stable = false;
    for (const auto& build : builds) {
      if (is_stable_paper_channel(member_or_null(member_or_null(build, "node"), "channel"))) {
        stable = true;
        break;
      }
    }
    const nlohmann::json& key = member_or_null(node, "key");
    // A stable version without a text key is passed over and the scan goes on.
    if (stable && key.is_string()) return key.get<std::string>();
  }
  return std::nullopt;
}

std::vector<std::string> collect_fabric_game_versions(std::span<const nlohmann::json> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    const nlohmann::json& stable = member_or_null(entry, "stable");
    const nlohmann::json& version = member_or_null(entry, "version");
    // The flag must be a real true, and the dash test also drops pre-release names such as
    // "1.21-rc1" should they be marked stable.
    if (stable.is_boolean() && stable.get<bool>() && version.is_string() &&
        version.get_ref<const std::string&>().find('-') == std::string::npos) {
      out.push_back(version.get<std::string>());
    }
  }
  return out;
}

std::vector<std::string> collect_mohist_versions(std::span<const nlohmann::json> values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    // The kind is tested first because get_ref throws on a value that is not a text. Purpur's,
    // Velocity's and Mohist's lists all come through this test.
    if (v.is_string() && v.get_ref<const std::string&>().find('-') == std::string::npos) {
      out.push_back(v.get<std::string>());
    }
  }
  return out;
}

// Keeps the ids whose "type" is exactly "release", which leaves out snapshots and the old alpha
// and beta entries.
std::vector<std::string> collect_release_version_ids(std::span<const nlohmann::json> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    const nlohmann::json& id = member_or_null(entry, "id");
    if (json::is_string_equal(member_or_null(entry, "type"), "release") && id.is_string()) {
      out.push_back(id.get<std::string>());
    }
  }
  return out;
}

// Returns one entry per Forge build, so "1.20.1-47.1.0" and "1.20.1-47.2.0" give "1.20.1" twice;
// the repeats are removed in build_version_list.
std::vector<std::string> forge_maven_versions(std::string_view metadata) {
  std::vector<std::string> out;
  common::MatchSteps matches(forge_version_pattern(), metadata);
  while (auto v = next_forge_version(matches)) out.push_back(std::move(*v));
  return out;
}

std::vector<std::string> neoforge_maven_versions(std::string_view metadata) {
  // Many builds share one game version, so a set collects them. It orders by text, with "1.20.10"
  // before "1.20.4"; the numeric order comes later from build_version_list.
  std::set<std::string> found;
  common::MatchSteps matches(neoforge_version_pattern(), metadata);
  while (auto m = matches.next()) {
    // Builds for game snapshots name no release of the game.
    if (m->groups[1].value_or("").find("+snapshot") != std::string_view::npos) continue;
    // A number that cannot be read becomes 0, and a first number of 0 meets neither branch below,
    // so the entry is dropped.
    std::uint32_t first = storage::read_version_number(m->groups[2].value_or("")).value_or(0);
    std::uint32_t second = storage::read_version_number(m->groups[3].value_or("")).value_or(0);
    // The third number: the leading digits of the rest (26.1.1.4 → 1, 26.1.0.19 → 0).
    std::string_view rest = m->groups[4].value_or("");
    // When the rest is all digits the search finds nothing and substr keeps the whole text.
    std::uint32_t third = storage::read_version_number(rest.substr(0, rest.find_first_not_of("0123456789"))).value_or(0);
    // The newer scheme must be tested first, since 26 would also pass the second test and come out
    // as "1.26". First numbers up to 19 yield nothing.
    if (first > 25) {
      // Year-style numbers from 26 on: year, drop, hotfix, build; hotfix 0 is the drop itself.
      found.insert(third > 0 ? fmt::format("{}.{}.{}", first, second, third) : fmt::format("{}.{}", first, second));
    } else if (first > 19) {
      // NeoForge 20.4.x is Minecraft 1.20.4; 21.0.x is "1.21", as Mojang names it (no "1.21.0").
      found.insert(second == 0 ? fmt::format("1.{}", first) : fmt::format("1.{}.{}", first, second));
    }
  }
  return {found.begin(), found.end()};
}

std::expected<CoreVersionList, std::string> list_core_versions(const std::string& core_id) {
  // Made before the source is known, so a failure here also ends the cases that read a built-in
  // table and send no request.
  platform::HttpClient client = TRY(core_http_client());
  // A failed request names the list it was for, under the core's name ("Paper 버전 목록 …").
  const RequestLabel core = RequestLabel::version_list(core_display_name(core_id));

  switch (core_row(core_id).versions) {
    case VersionSource::PaperMcReleases: {
      nlohmann::json reply =
          TRY(post_json(client, service_url(CoreService::PaperMc) + "/graphql", paper_version_query_body(core_id), core));
      return build_version_list(TRY(paper_stable_versions(reply)), std::string(kPaperSource),
                                "해당 코어가 공식 API에서 제공하는 릴리스만 표시합니다.");
    }
    // build_version_list is bypassed here because its filter would erase a product version such as
    // "3.4.0".
    case VersionSource::VelocityProducts: {
      nlohmann::json reply = TRY(get_json(client, service_url(CoreService::PaperMc) + "/v3/projects/velocity", core));
      // Velocity's own product versions: ordered, but not filtered as Minecraft versions.
      CoreVersionList list;
      list.versions = TRY(paper_project_versions(reply));
      sort_newest_first(list.versions);
      if (!list.versions.empty()) list.latest = list.versions.front();
      list.source = kPaperSource;
      list.message = "프록시 코어는 Minecraft 버전이 아니라 Velocity 제품 버전을 표시합니다.";
      return list;
    }
    case VersionSource::PurpurProjects: {
      nlohmann::json reply = TRY(get_json(client, service_url(CoreService::Purpur) + "/v2/purpur", core));
      return build_version_list(TRY(version_texts(reply, "Purpur 버전 목록을 읽지 못했습니다.")), "Purpur Downloads API",
                                "Purpur가 제공하는 최신 릴리스를 우선 표시합니다.");
    }
    case VersionSource::FabricGameVersions: {
      nlohmann::json reply = TRY(get_json(client, service_url(CoreService::FabricMeta) + "/v2/versions/game", core));
      // Fabric answers with a bare array rather than an object, so the reply itself is checked
      // before its elements are read.
      if (!reply.is_array()) return std::unexpected(std::string("Fabric 게임 버전 목록을 읽지 못했습니다."));
      return build_version_list(collect_fabric_game_versions(json::array_elements(reply)),
                                "Fabric Meta API", "Fabric Loader가 제공하는 안정 릴리스만 표시합니다.");
    }
    case VersionSource::ForgeMaven: {
      const std::string address = service_url(CoreService::ForgeMaven) + "/net/minecraftforge/forge/maven-metadata.xml";
      // The XML is searched as text, not parsed; a reply without matching version tags gives an
      // empty list rather than an error.
      std::string metadata = TRY(get_text(client, address, core));
      return build_version_list(forge_maven_versions(metadata), "Forge Maven Metadata",
                                "Forge installer가 실제로 제공하는 Minecraft 버전만 표시합니다.");
    }
    case VersionSource::NeoForgeMaven: {
      const std::string address =
          service_url(CoreService::NeoForgeMaven) + "/releases/net/neoforged/neoforge/maven-metadata.xml";
      std::string metadata = TRY(get_text(client, address, core));
      return build_version_list(neoforge_maven_versions(metadata), "NeoForge Maven Metadata",
                                "NeoForge installer가 실제로 제공하는 Minecraft 버전만 표시합니다.");
    }
    case VersionSource::ArclightReleases: {
      // Without a page size GitHub answers only the 30 newest releases, and older Minecraft lines
      // would drop off the list.
      const std::string releases = fmt::format("{}/repos/{}/Arclight/releases?per_page=100",
                                               service_url(CoreService::GitHubApi), arclight_owner());
      // A single page is read, so releases beyond the 100 asked for are not considered.
      nlohmann::json reply = TRY(get_json(client, releases, core));
      return build_version_list(arclight_release_versions(reply), "Arclight GitHub Releases",
                                "Arclight 릴리스 JAR 파일명에서 확인된 Minecraft 버전만 표시합니다.");
    }
    case VersionSource::MohistProjects: {
      nlohmann::json reply = TRY(get_json(client, service_url(CoreService::Mohist) + "/api/v2/projects/mohist", core));
      return build_version_list(TRY(version_texts(reply, "Mohist 버전 목록을 읽지 못했습니다.")), "Mohist API",
                                "Mohist 공식 API에서 제공하는 버전만 표시합니다.");
    }
    case VersionSource::YouerList:
      return fixed_version_list(youer_versions(), "Youer 공식 릴리스", "Quellorin에서 확인된 안정 릴리스만 표시합니다.");
    case VersionSource::WaterfallList:
      return fixed_version_list(waterfall_versions(), "Waterfall 수동 관리", "구버전 프록시 용도로만 보수적으로 표시합니다.");
    case VersionSource::SpongeVanillaList:
      return fixed_version_list(spongevanilla_versions(), "SpongeVanilla 확인 목록",
                                "공식 다운로드/문서에서 확인된 범위만 표시합니다.");
    // Leaves the switch for the shared return below, which also gives the function a result after
    // the switch.
    case VersionSource::MojangReleases:
      break;
  }
  return mojang_release_versions(client, std::string(kMojangSource));
}

}  // namespace core
