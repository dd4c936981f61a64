// The Minecraft versions the market supports and the choice of a version and its loader.

#include "commands/market/version_choice.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/market/market_cases.h"

namespace {

using nlohmann::json;
using namespace market;
using market_cases::error_of;
using market_cases::server_with;

// A version has two or three numeric parts, and the oldest accepted is 1.18. The parts are
// compared as numbers from the left, so 2.0 passes although its second part is below 18.
TEST(MinecraftVersions, ParseAndGuard) {
  EXPECT_EQ(*check_market_minecraft_version(" 1.20.1 "), "1.20.1");
  EXPECT_EQ(*check_market_minecraft_version("1.18"), "1.18");
  EXPECT_EQ(*check_market_minecraft_version("2.0"), "2.0");
  for (const char* old : {"1.17.1", "0.9", "1.16.5"}) {
    EXPECT_EQ(error_of(check_market_minecraft_version(old)), "Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다.") << old;
  }
  // These fail on form, with another text than the well-formed but too old versions above: wrong
  // number of parts, a suffix, or a part that is not a number.
  for (const char* bad : {"1.20.1.2", "1.20-pre1", "1", "", "1.20.x"}) {
    EXPECT_EQ(error_of(check_market_minecraft_version(bad)), "Minecraft 버전 형식이 올바르지 않습니다.") << bad;
  }
}

TEST(MinecraftVersions, GameVersionListKeepsSupportedReleasesNewestFirstOnce) {
  // One of four tags is left: the repeat is merged, 1.16.5 is below 1.18, and the snapshot has the
  // wrong type.
  json tags = json::array({{{"version", "1.20.1"}, {"version_type", "release"}},
                           {{"version", "1.20.1"}, {"version_type", "release"}},
                           {{"version", "1.16.5"}, {"version_type", "release"}},
                           {{"version", "23w31a"}, {"version_type", "snapshot"}}});
  EXPECT_EQ(build_market_game_versions(tags), (std::vector<std::string>{"1.20.1"}));
  EXPECT_TRUE(build_market_game_versions(json::object()).empty());
  // " 1.21 " is trimmed and then merges with "1.21". The two 1.22 tags drop out, one because its
  // version is a number and not a string, the other because the type is matched with its letter
  // case.
  json more = json::array({{{"version", "1.20"}, {"version_type", "release"}},
                           {{"version", " 1.21 "}, {"version_type", "release"}},
                           {{"version", "1.20.6"}, {"version_type", "release"}},
                           {{"version", "1.21"}, {"version_type", "release"}},
                           {{"version", 1.22}, {"version_type", "release"}},
                           {{"version", "1.22"}, {"version_type", "RELEASE"}}});
  EXPECT_EQ(build_market_game_versions(more), (std::vector<std::string>{"1.21", "1.20.6", "1.20"}));
}

// A braced list passed for games or loaders becomes a JSON array, even with a single element,
// which is the shape the matching code reads.
json version(std::string id, std::string type, json games, json loaders, json files = json::array()) {
  return {{"id", std::move(id)}, {"version_type", std::move(type)}, {"game_versions", std::move(games)},
          {"loaders", std::move(loaders)}, {"files", std::move(files)}};
}

TEST(MarketVersions, MatchingChoiceAndLoader) {
  MarketTarget paper{{"paper", "spigot", "bukkit"}, "plugins", "plugin"};
  ServerInstance server = server_with("paper", "Paper", "1.20.1");
  // Loaders match without regard to letter case, but the game version must be equal to the byte:
  // the trailing blank in the next line is enough to fail. A version without game_versions simply
  // does not match, and entries that are not strings are passed over.
  EXPECT_TRUE(version_matches_target(version("a", "release", {"1.20.1"}, {"Paper"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(version("a", "release", {"1.20.1 "}, {"paper"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(version("a", "release", {"1.20.1"}, {"fabric"}), "1.20.1", paper.accepted_loaders));
  EXPECT_FALSE(version_matches_target(json{{"loaders", {"paper"}}}, "1.20.1", paper.accepted_loaders));
  EXPECT_TRUE(version_matches_target(version("a", "release", {3, "1.20.1"}, {nullptr, "bukkit"}), "1.20.1",
                                     paper.accepted_loaders));

  // The beta is chosen because the only release is for 1.19 and does not match. Type matters only
  // among versions that fit the server.
  json only_beta = json::array({version("b1", "beta", {"1.20.1"}, {"paper"}), version("x", "release", {"1.19"}, {"paper"})});
  EXPECT_EQ((*choose_market_version(only_beta, "Foo", server, paper))["id"], "b1");
  // A matching release wins over a beta listed before it, even though its loader, spigot, comes
  // after paper in the accepted list.
  json beta_then_release = json::array({version("b1", "beta", {"1.20.1"}, {"paper"}),
                                        version("r1", "release", {"1.20.1"}, {"spigot"})});
  EXPECT_EQ((*choose_market_version(beta_then_release, "Foo", server, paper))["id"], "r1");
  EXPECT_EQ(error_of(choose_market_version(json::object(), "Foo", server, paper)), "Foo의 버전 목록을 읽지 못했습니다.");
  EXPECT_EQ(error_of(choose_market_version(json::array({version("x", "release", {"1.19"}, {"paper"})}), "Foo", server, paper)),
            "Foo에 1.20.1 paper, spigot, bukkit용 호환 파일이 없습니다.");
  EXPECT_EQ(error_of(check_market_version_compatible(version("x", "release", {"1.19"}, {"paper"}), "Foo", server, paper)),
            "Foo의 선택 버전은 1.20.1 paper, spigot, bukkit 서버와 호환되지 않습니다.");
  EXPECT_TRUE(check_market_version_compatible(version("x", "release", {"1.20.1"}, {"PAPER"}), "Foo", server, paper));

  // The version's own order and spelling decide: BUKKIT stands before paper there and is returned
  // unchanged, although paper is the target's first loader.
  EXPECT_EQ(pick_market_loader(version("a", "release", {}, {"fabric", "BUKKIT", "paper"}), paper), "BUKKIT");
  // With no match the target's first loader is the answer, and with no loaders in the target
  // either, the text "unknown".
  EXPECT_EQ(pick_market_loader(version("a", "release", {}, {"fabric"}), paper), "paper");
  EXPECT_EQ(pick_market_loader(json::object(), MarketTarget{{}, "mods", "mod"}), "unknown");
}

// The first list is searched in its own order and its spelling is kept, as "QUILT" before "fabric"
// shows. Unlike pick_market_loader there is no fallback, and names are not trimmed, so "fabric "
// finds nothing.
TEST(MarketLoaders, FindSupportedLoader) {
  const std::vector<std::string> accepted{"fabric", "quilt"};
  EXPECT_EQ(find_supported_loader({"forge", "Fabric"}, accepted), "Fabric");
  EXPECT_EQ(find_supported_loader({"forge", "neoforge"}, accepted), std::nullopt);
  EXPECT_EQ(find_supported_loader({"QUILT", "fabric"}, accepted), "QUILT");
  EXPECT_EQ(find_supported_loader({"fabric"}, {}), std::nullopt);
  EXPECT_EQ(find_supported_loader({"fabric "}, accepted), std::nullopt);
}

}  // namespace
