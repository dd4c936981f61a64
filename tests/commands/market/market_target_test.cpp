// The market's shared rules: targets, request checks, facets, version rules, the choice of a
// version, loader and file, installability and download addresses.

#include "commands/market/market_target.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/models/server_instance.h"
#include "support/scoped_env.h"

namespace {

using nlohmann::json;
using namespace market;
using testing_support::ScopedEnv;

// Sets only the fields that the market rules are tested on; the rest of ServerInstance keeps its
// defaults. Core and display name are separate arguments because the core decides and the display
// name is only printed.
ServerInstance server_with(std::string core, std::string display, std::string version = "1.20.1") {
  ServerInstance s;
  s.id = "s1";
  s.core = std::move(core);
  s.coreDisplayName = std::move(display);
  s.minecraftVersion = std::move(version);
  return s;
}

// Works for any result type that converts to bool and has error(). Success becomes "<ok>", so a
// check that wrongly passes fails the comparison with a readable text.
std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error(); }

TEST(MarketTarget, CoresMapToTheirTargetsAndOthersAreRefusedByDisplayName) {
  // The core is trimmed and compared without regard to case. The order of the loaders is part of
  // the comparison, and it matters elsewhere: they are joined in this order in messages, and the
  // first one is the fallback loader.
  EXPECT_EQ(*resolve_market_target(server_with("  PAPER ", "Paper")),
            (MarketTarget{{"paper", "spigot", "bukkit"}, "plugins", "plugin"}));
  // Purpur accepts everything Paper does but puts its own loader first, so "purpur" is what
  // pick_market_loader falls back to.
  EXPECT_EQ(*resolve_market_target(server_with("purpur", "Purpur")),
            (MarketTarget{{"purpur", "paper", "spigot", "bukkit"}, "plugins", "plugin"}));
  EXPECT_EQ(*resolve_market_target(server_with("folia", "Folia")), (MarketTarget{{"folia"}, "plugins", "plugin"}));
  // For these three the only accepted loader has the same name as the core.
  for (const char* core : {"fabric", "forge", "neoforge"}) {
    EXPECT_EQ(*resolve_market_target(server_with(core, "X")), (MarketTarget{{core}, "mods", "mod"}));
  }
  for (auto [core, display] : {std::pair{"velocity", "Velocity"}, {"spongevanilla", "SpongeVanilla"},
                               {"custom", "사용자 JAR"}}) {
    EXPECT_EQ(error_of(resolve_market_target(server_with(core, display))),
              std::string(display) +
                  " 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.");
  }
}

TEST(MarketChecks, ProjectIdsQueriesKindsAndSorts) {
  // Outer spaces are removed, but the case is kept, unlike for kinds and categories, which are
  // lowercased.
  EXPECT_EQ(*check_market_project_id("  AbC_1-2 "), "AbC_1-2");
  const std::string bad_id = "마켓 프로젝트 ID 형식이 올바르지 않습니다.";
  for (std::string id : {std::string(""), std::string("   "), std::string("a b"), std::string("a.b"), std::string(129, 'a'),
                         std::string("프로젝트")}) {
    EXPECT_EQ(error_of(check_market_project_id(id)), bad_id) << id;
  }
  // Together with the 129 characters refused above this fixes the longest accepted id at 128.
  EXPECT_TRUE(check_market_project_id(std::string(128, 'a')));

  std::string syllables;
  for (int i = 0; i < 200; ++i) syllables += "가";
  EXPECT_EQ(*check_market_query("  " + syllables + " "), syllables);  // 600 bytes, 200 characters
  // One more letter makes 201 characters. The limit counts characters after trimming: the query
  // above passed with three spaces around its 200 syllables.
  EXPECT_EQ(error_of(check_market_query(syllables + "x")), "마켓 검색어는 200자 이하로 입력하세요.");
  EXPECT_EQ(*check_market_query("  "), "");

  // A blank kind takes the fallback, while an unknown one such as "mods" is an error and is not
  // guessed to mean "mod".
  EXPECT_EQ(*normalize_market_kind("  ", "mod"), "mod");
  EXPECT_EQ(*normalize_market_kind("PLUGIN", "mod"), "plugin");
  EXPECT_EQ(*normalize_market_kind(" ResourcePack ", "mod"), "resourcepack");
  EXPECT_EQ(error_of(normalize_market_kind("mods", "mod")), "지원하지 않는 마켓 콘텐츠 종류입니다.");

  struct Case {
    const char* sort;
    const char* index;
  };
  // Sorting is more lenient than the kind: an unknown order such as "rating" quietly becomes
  // "relevance" and does not fail the search.
  for (auto [sort, index] : {Case{" Downloads ", "downloads"}, {"NEWEST", "newest"}, {"follows", "follows"},
                             {"updated", "updated"}, {"Relevance", "relevance"}, {"", "relevance"},
                             {"rating", "relevance"}, {"name", "relevance"}}) {
    EXPECT_EQ(normalize_market_sort(sort), index) << sort;
  }
}

TEST(MarketChecks, CategoriesAreCountedBeforeCleaningThenCleanedSortedAndDeduplicated) {
  // Trimming and lowercasing come before the duplicates are removed; otherwise " Magic " and
  // "magic" would stay two entries.
  EXPECT_EQ(*check_market_categories(std::vector<std::string>{" Magic ", "", "magic", "tech"}),
            (std::vector<std::string>{"magic", "tech"}));
  EXPECT_EQ(*check_market_categories(std::vector<std::string>{"Economy ", "economy", ""}),
            (std::vector<std::string>{"economy"}));
  // Cleaning would leave next to nothing of these 25 entries, yet the list is refused, because the
  // limit applies to the raw count. The 24 equal entries below pass for the same reason.
  std::vector<std::string> many(25, "");
  EXPECT_EQ(error_of(check_market_categories(many)), "카테고리는 한 번에 24개까지 선택할 수 있습니다.");
  EXPECT_TRUE(check_market_categories(std::vector<std::string>(24, "a")));
  // Each bad value stands alone in its list, so the refusal can only be its own. Note "a_b": an
  // underscore is accepted in project ids but not here.
  for (std::string bad : std::vector<std::string>{"1-8-9", "a.b", "a_b", "two words", "마법", std::string(41, 'a')}) {
    EXPECT_EQ(error_of(check_market_categories(std::vector<std::string>{bad})),
              "카테고리 검색 조건 형식이 올바르지 않습니다.")
        << bad;
  }
  // With the 41 characters refused above, this fixes the longest category at 40.
  EXPECT_TRUE(check_market_categories(std::vector<std::string>{std::string(40, 'a')}));
}

TEST(MarketFacets, GroupsFollowKindVersionLoadersAndCategories) {
  MarketTarget paper{{"paper", "spigot", "bukkit"}, "plugins", "plugin"};
  using Groups = std::vector<std::vector<std::string>>;
  // Resource packs and data packs are searched through "all_project_types", where plugins and mods
  // use "project_type", and they get no loader group.
  EXPECT_EQ(build_market_search_facets("resourcepack", "1.20.1", paper, {}),
            (Groups{{"all_project_types:resourcepack"}, {"versions:1.20.1"}}));
  EXPECT_EQ(build_market_search_facets("datapack", "1.20.1", paper, {}),
            (Groups{{"all_project_types:datapack"}, {"versions:1.20.1"}}));
  std::vector<std::string> categories{"economy", "utility"};
  // Modrinth combines the groups with AND and the entries inside a group with OR. A plugin
  // therefore needs the right game version, at least one of the three loaders and at least one of
  // the chosen categories.
  EXPECT_EQ(build_market_search_facets("plugin", "1.20.1", paper, categories),
            (Groups{{"project_type:plugin"},
                    {"versions:1.20.1"},
                    {"categories:paper", "categories:spigot", "categories:bukkit"},
                    {"categories:economy", "categories:utility"}}));
  // Mods asked for on a Paper target get no loader group; adding one would search for mods tagged
  // with plugin loaders.
  EXPECT_EQ(build_market_search_facets("mod", "1.20.1", paper, {}), (Groups{{"project_type:mod"}, {"versions:1.20.1"}}));
}

TEST(MinecraftVersions, ParseAndGuard) {
  EXPECT_EQ(*check_market_minecraft_version(" 1.20.1 "), "1.20.1");
  EXPECT_EQ(*check_market_minecraft_version("1.18"), "1.18");
  // The major number is compared before the minor one, so 2.0 passes although its minor number is
  // below 18.
  EXPECT_EQ(*check_market_minecraft_version("2.0"), "2.0");
  // These are well formed but too old and get a different sentence from the malformed ones below.
  for (const char* old : {"1.17.1", "0.9", "1.16.5"}) {
    EXPECT_EQ(error_of(check_market_minecraft_version(old)), "Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다.") << old;
  }
  for (const char* bad : {"1.20.1.2", "1.20-pre1", "1", "", "1.20.x"}) {
    EXPECT_EQ(error_of(check_market_minecraft_version(bad)), "Minecraft 버전 형식이 올바르지 않습니다.") << bad;
  }
}

TEST(MinecraftVersions, GameVersionListKeepsSupportedReleasesNewestFirstOnce) {
  json tags = json::array({{{"version", "1.20.1"}, {"version_type", "release"}},
                           {{"version", "1.20.1"}, {"version_type", "release"}},
                           {{"version", "1.16.5"}, {"version_type", "release"}},
                           {{"version", "23w31a"}, {"version_type", "snapshot"}}});
  EXPECT_EQ(build_market_game_versions(tags), (std::vector<std::string>{"1.20.1"}));
  // An answer that is not a list gives an empty result here and no error; the command that uses
  // the list turns an empty result into a failure.
  EXPECT_TRUE(build_market_game_versions(json::object()).empty());
  // " 1.21 " is trimmed and merges with "1.21". The number 1.22 is skipped because it is not text,
  // and "RELEASE" because the release type is matched exactly. 1.20.6 sorts ahead of 1.20, as a
  // missing third part ranks lowest.
  json more = json::array({{{"version", "1.20"}, {"version_type", "release"}},
                           {{"version", " 1.21 "}, {"version_type", "release"}},
                           {{"version", "1.20.6"}, {"version_type", "release"}},
                           {{"version", "1.21"}, {"version_type", "release"}},
                           {{"version", 1.22}, {"version_type", "release"}},
                           {{"version", "1.22"}, {"version_type", "RELEASE"}}});
  EXPECT_EQ(build_market_game_versions(more), (std::vector<std::string>{"1.21", "1.20.6", "1.20"}));
}

// Builds a version entry as the service sends it. A braced argument such as {"1.20.1"} becomes a
// one-element JSON array, so the calls below can pass lists directly.
json version(std::string id, std::string type, json games, json loaders, json files = json::array()) {
  return {{"id", std::move(id)}, {"version_type", std::move(type)}, {"game_versions", std::move(games)},
          {"loaders", std::move(loaders)}, {"files", std::move(files)}};
}

TEST(MarketVersions, MatchingChoiceAndLoader) {
  MarketTarget paper{{"paper", "spigot", "bukkit"}, "plugins", "plugin"};
  ServerInstance server = server_with("paper", "Paper", "1.20.1");
  // Loader names are compared without regard to case, but game versions exactly: the trailing
  // space in the next check is enough to miss.
  EXPECT_TRUE(version_matches_target(version("a", "release", {"1.20.1"}, {"Paper"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(version("a", "release", {"1.20.1 "}, {"paper"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(version("a", "release", {"1.20.1"}, {"fabric"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(json{{"loaders", {"paper"}}}, "1.20.1", paper.accepted_loaders));
  // Entries that are not text are passed over and do not spoil the match found further along in
  // the same list.
  EXPECT_TRUE(version_matches_target(version("a", "release", {3, "1.20.1"}, {nullptr, "bukkit"}), "1.20.1",
                                     paper.accepted_loaders));

  // The beta is taken because no release fits: the release in the list is for 1.19 and drops out
  // before the release type is considered.
  json only_beta = json::array({version("b1", "beta", {"1.20.1"}, {"paper"}), version("x", "release", {"1.19"}, {"paper"})});
  EXPECT_EQ((*choose_market_version(only_beta, "Foo", server, paper))["id"], "b1");
  // A matching release beats a matching beta even when the beta comes first and the release names
  // a later loader of the target.
  json beta_then_release = json::array({version("b1", "beta", {"1.20.1"}, {"paper"}),
                                        version("r1", "release", {"1.20.1"}, {"spigot"})});
  EXPECT_EQ((*choose_market_version(beta_then_release, "Foo", server, paper))["id"], "r1");
  // An answer that is not a list has its own sentence, apart from a readable list in which nothing
  // fits.
  EXPECT_EQ(error_of(choose_market_version(json::object(), "Foo", server, paper)), "Foo의 버전 목록을 읽지 못했습니다.");
  EXPECT_EQ(error_of(choose_market_version(json::array({version("x", "release", {"1.19"}, {"paper"})}), "Foo", server, paper)),
            "Foo에 1.20.1 paper, spigot, bukkit용 호환 파일이 없습니다.");
  // Applies the same matching to one version already chosen, with a sentence that speaks of that
  // choice.
  EXPECT_EQ(error_of(check_market_version_compatible(version("x", "release", {"1.19"}, {"paper"}), "Foo", server, paper)),
            "Foo의 선택 버전은 1.20.1 paper, spigot, bukkit 서버와 호환되지 않습니다.");
  EXPECT_TRUE(check_market_version_compatible(version("x", "release", {"1.20.1"}, {"PAPER"}), "Foo", server, paper));

  // The first accepted loader in the version's own order wins, not the target's first, and its
  // spelling is returned untouched. "fabric" is skipped, so "BUKKIT" comes before "paper".
  EXPECT_EQ(pick_market_loader(version("a", "release", {}, {"fabric", "BUKKIT", "paper"}), paper), "BUKKIT");
  // With no accepted loader in the version the target's first one is used, and "unknown" only if
  // the target has none either.
  EXPECT_EQ(pick_market_loader(version("a", "release", {}, {"fabric"}), paper), "paper");
  EXPECT_EQ(pick_market_loader(json::object(), MarketTarget{{}, "mods", "mod"}), "unknown");
}

TEST(MarketProjects, InstallabilityAndServerSides) {
  const std::string not_server = "Foo은(는) 서버용 모드 또는 플러그인 프로젝트가 아닙니다.";
  const std::string client_only = "Foo은(는) 클라이언트 전용 또는 싱글플레이 전용 자료라 서버에 설치할 수 없습니다.";
  struct Case {
    json project;
    std::string error;
  };
  // A missing or non-text project_type is let through; only a known other type is refused. A
  // "client_only" environment refuses here even beside server_side "required", whereas
  // market_item_from_hit lets server_side win in that case. An environment that is not text is
  // ignored.
  for (const auto& [project, error] : std::vector<Case>{
           {json{{"server_side", "unsupported"}}, client_only},
           {json{{"project_type", "resourcepack"}}, not_server},
           {json::object(), "<ok>"},
           {json{{"project_type", "mod"}, {"environment", "client_only"}, {"server_side", "required"}}, client_only},
           {json{{"project_type", "mod"}, {"environment", 3}, {"server_side", "required"}}, "<ok>"},
           {json{{"project_type", 7}, {"server_side", "optional"}}, "<ok>"},
       }) {
    EXPECT_EQ(error_of(check_market_project_installable(project, "Foo")), error) << project.dump();
  }
  // Only the known client-side words are refused, after trimming and without regard to case; blank
  // or unknown values count as usable on a server.
  for (const char* yes : {"", "  ", "required", "optional", "unknown", "Server"}) EXPECT_TRUE(is_server_side_environment(yes));
  for (const char* no : {"client", " CLIENT_ONLY ", "singleplayer_only", "unsupported"}) EXPECT_FALSE(is_server_side_environment(no));
}

TEST(MarketFiles, PrimaryJarThenAnyJar) {
  // The primary file is passed over because it is no jar, and the extension is matched without
  // regard to case.
  json v = {{"files", json::array({{{"filename", "pack.zip"}, {"primary", true}}, {{"filename", "mod.JAR"}, {"primary", false}}})}};
  EXPECT_EQ((*choose_market_file(v, "Foo"))["filename"], "mod.JAR");
  EXPECT_EQ((*choose_market_file(json{{"files", json::array({{{"filename", ".JAR"}}})}}, "Foo"))["filename"], ".JAR");
  // Among jars the primary one wins over an earlier one in the list.
  json two = {{"files", json::array({{{"filename", "a.jar"}}, {{"filename", "b.jar"}, {"primary", true}}})}};
  EXPECT_EQ((*choose_market_file(two, "Foo"))["filename"], "b.jar");
  // Only a real boolean marks a primary file. The text "true" does not, so the first jar is taken.
  json truthy = {{"files", json::array({{{"filename", "a.jar"}}, {{"filename", "b.jar"}, {"primary", "true"}}})}};
  EXPECT_EQ((*choose_market_file(truthy, "Foo"))["filename"], "a.jar");
  for (const json& none : {json::object(), json{{"files", json::array({{{"filename", "a.ja"}}, {{"filename", 5}}})}}}) {
    EXPECT_EQ(error_of(choose_market_file(none, "Foo")), "Foo의 다운로드 파일을 찾지 못했습니다.");
  }
}

TEST(MarketDownloadAddresses, OnlyHttpsOnTheCdnHost) {
  // The setting carries uppercase letters, a port and a trailing slash; the host read from it is
  // lowercase and has none of them.
  ScopedEnv cdn("QUELLORIN_MODRINTH_CDN_URL", "https://CDN.example.test:8443/");
  EXPECT_EQ(modrinth_cdn_host(), "cdn.example.test");
  // The port is not compared: 9999 is accepted although the setting names 8443. The returned text
  // holds the normalized address, with a lowercase host and its port kept.
  auto ok = check_market_download_url("https://cdn.EXAMPLE.test:9999/data/a/b.jar");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "https://cdn.example.test:9999/data/a/b.jar");
  const std::string foreign = "공식 Modrinth HTTPS 다운로드 주소가 아니어서 설치를 중단했습니다.";
  EXPECT_EQ(error_of(check_market_download_url("http://cdn.example.test/a.jar")), foreign);
  EXPECT_EQ(error_of(check_market_download_url("https://other.example.test/a.jar")), foreign);
  // The host has to match as a whole; this one merely begins with the CDN host and is refused.
  EXPECT_EQ(error_of(check_market_download_url("https://cdn.example.test.evil/a.jar")), foreign);
  // Text that cannot be read as an address gets the format sentence, not the one for a foreign
  // host.
  EXPECT_EQ(error_of(check_market_download_url("not an address")), "마켓 다운로드 주소 형식이 올바르지 않습니다.");
  EXPECT_EQ(error_of(check_market_download_url("")), "마켓 다운로드 주소 형식이 올바르지 않습니다.");
}

TEST(MarketDownloadAddresses, RealHostsByDefault) {
  ScopedEnv api("QUELLORIN_MODRINTH_API_URL", std::nullopt);
  ScopedEnv cdn("QUELLORIN_MODRINTH_CDN_URL", "");
  EXPECT_EQ(modrinth_api_url(), "https://api.modrinth.com");
  EXPECT_EQ(modrinth_cdn_host(), "cdn.modrinth.com");
  // These are the first 24 hex digits, or 12 bytes, of the SHA-512 digest of "abc". Changing the
  // algorithm or the length would change each cache key derived from it.
  EXPECT_EQ(market_cache_hash("abc"), "ddaf35a193617abacc417349");
}

}  // namespace
