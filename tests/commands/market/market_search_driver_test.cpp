// The market's browsing commands through the headless driver against the Modrinth stand-in: the
// checks in their order before any request, the request's shape, the shared cache entry of
// equivalent searches, the reply, and the game-version list.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/modrinth_services.h"

namespace {

using nlohmann::json;
using namespace testing_support;

// Builds a complete request for paper1 and lets the caller replace single fields. A change
// replaces the whole value of its key: a categories list takes the place of the default one and is
// not merged with it.
json search_args(json changes) {
  json request = {{"serverId", "paper1"}, {"gameVersion", "1.20.1"}, {"query", ""},    {"kind", ""},
                  {"categories", json::array()}, {"sort", ""},       {"offset", 0}, {"limit", 20}};
  for (const auto& [key, value] : changes.items()) request[key] = value;
  return {{"request", request}};
}

// Sends one command and waits for its reply line. A missing reply is turned into an error object,
// so the test fails on a readable text instead of parsing nothing.
json call(HeadlessSession& driver, const std::string& command, const json& args) {
  auto line = driver.wait_for_reply(driver.call(command, args.dump()));
  if (!line) return json{{"error", "<no reply>"}};
  return json::parse(*line);
}

class MarketSearchDriverTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the servers exist before a HeadlessSession is constructed. The
  // driver is a local of the body and is therefore destroyed before home and modrinth, which it
  // works against.
  void SetUp() override {
    ServerOptions paper;
    paper.minecraft_version = "1.20.1";
    home.add_server("paper1", "done\n", paper);
    ServerOptions fabric;
    fabric.core = "fabric";
    home.add_server("fabric1", "done\n", fabric);
    ServerOptions velocity;
    // Only the core is set, not a display name. The refusal is decided by the core while its
    // sentence prints the display name, which is why the test below expects "Paper" for velocity1.
    velocity.core = "velocity";
    home.add_server("velocity1", "done\n", velocity);
  }
  RuntimeHome home;
  ModrinthServices modrinth;
};

TEST_F(MarketSearchDriverTest, ChecksFailInOrderBeforeAnyRequest) {
  HeadlessSession driver;
  std::string syllables;
  // 201 syllables are one over the limit of 200 characters. Each takes three bytes in UTF-8, so
  // the text is 603 bytes long.
  for (int i = 0; i < 201; ++i) syllables += "가";
  struct Case {
    json changes;
    std::string error;
  };
  // Most rows break two rules at once, and the expected error names the one checked first. Read
  // downwards they give the order: server known, core supported, version format, lowest version,
  // query length, kind, number of categories, category format. A check moved to another place
  // makes a row answer with the wrong sentence.
  const std::vector<Case> cases = {
      {{{"serverId", "nobody"}, {"gameVersion", "x"}}, "서버를 찾을 수 없습니다."},
      {{{"serverId", "velocity1"}, {"gameVersion", "x"}},
       "Paper 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다."},
      {{{"gameVersion", "1.20.x"}, {"query", syllables}}, "Minecraft 버전 형식이 올바르지 않습니다."},
      {{{"gameVersion", "1.17.1"}, {"query", syllables}}, "Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다."},
      {{{"query", syllables}, {"kind", "shaders"}}, "마켓 검색어는 200자 이하로 입력하세요."},
      {{{"kind", "shaders"}, {"categories", json(std::vector<std::string>(25, ""))}}, "지원하지 않는 마켓 콘텐츠 종류입니다."},
      {{{"categories", json(std::vector<std::string>(25, ""))}}, "카테고리는 한 번에 24개까지 선택할 수 있습니다."},
      {{{"categories", {"1-8-9"}}}, "카테고리 검색 조건 형식이 올바르지 않습니다."},
  };
  for (const auto& c : cases) {
    // A search that unexpectedly succeeds has no "error" key, so it shows up as "<ok>" in the
    // mismatch.
    EXPECT_EQ(call(driver, "search_market_items", search_args(c.changes)).value("error", "<ok>"), c.error) << c.changes.dump();
  }
  // Checked once after all the rows: none of the refused searches may have reached the service.
  EXPECT_TRUE(modrinth.api.requests().empty());
}

TEST_F(MarketSearchDriverTest, RequestShapeSharedCacheEntryAndReply) {
  // The middle hit has a numeric project id and is dropped from the items, while the total of 42
  // is reported independently of how many hits survive.
  json hits = json::array({modrinth_hit("aaa"), json{{"project_id", 7}}, modrinth_hit("bbb", "plugin", "unsupported")});
  modrinth.api.route("GET", "/v2/search", json_reply(modrinth_search(hits, 42).dump()));
  HeadlessSession driver;
  // The arguments are untidy on purpose, with padding, mixed case, an empty category, a double
  // space inside the query and a limit above the maximum, so the request below shows what each
  // cleaning step does.
  json first = call(driver, "search_market_items",
                    search_args({{"gameVersion", " 1.20.1 "}, {"categories", {"utility", " Economy", ""}},
                                 {"sort", " Downloads"}, {"query", " chest  shop "}, {"offset", 10000}, {"limit", 500}}));
  ASSERT_TRUE(first.contains("reply")) << first.dump();
  auto requests = modrinth.api_requests("/v2/search");
  ASSERT_EQ(requests.size(), 1u);
  // The pairs are compared in order. The query loses its outer spaces but keeps the double space
  // inside; " Economy" and "utility" become lowercase and sorted; " Downloads" becomes
  // "downloads"; the limit drops from 500 to 100, while the offset of 10000 passes unchanged.
  EXPECT_EQ(requests[0].query_pairs,
            (std::vector<std::pair<std::string, std::string>>{
                {"query", "chest  shop"},
                {"facets",
                 R"([["project_type:plugin"],["versions:1.20.1"],["categories:paper","categories:spigot","categories:bukkit"],["categories:economy","categories:utility"]])"},
                {"index", "downloads"},
                {"offset", "10000"},
                {"limit", "100"}}));

  const json& reply = first["reply"];
  EXPECT_EQ(reply["items"].size(), 2u);
  EXPECT_EQ(reply["items"][0]["projectId"], "aaa");
  EXPECT_EQ(reply["items"][0]["iconUrl"], "https://127.0.0.3/data/aaa/icon.png");
  EXPECT_TRUE(reply["items"][0]["compatible"]);
  // An unsupported hit stays in the list and is only marked as not installable.
  EXPECT_FALSE(reply["items"][1]["compatible"]);
  EXPECT_EQ(reply["totalHits"], 42);
  EXPECT_EQ(reply["offset"], 10000);
  // The reply carries the limit actually used, 100, and not the 500 that was asked for.
  EXPECT_EQ(reply["limit"], 100);
  EXPECT_EQ(reply["loader"], "paper, spigot, bukkit");
  EXPECT_EQ(reply["kind"], "plugin");
  EXPECT_EQ(reply["source"], "Modrinth");
  EXPECT_EQ(reply["message"], "1.20.1 플러그인용 공식 Modrinth 자료를 표시합니다.");

  // The same search with its categories in another order is answered from the cache.
  json again = call(driver, "search_market_items",
                    search_args({{"categories", {"economy", "UTILITY"}}, {"sort", "downloads"}, {"query", "chest  shop"},
                                 {"offset", 10000}, {"limit", 100}}));
  // Equivalent searches share an entry because it is looked up by the cleaned values. "UTILITY"
  // and the new category order clean to the same search, so the reply is equal and the request
  // count stays at one.
  EXPECT_EQ(again["reply"], reply);
  EXPECT_EQ(modrinth.api_requests("/v2/search").size(), 1u);
}

TEST_F(MarketSearchDriverTest, KindsLimitsAndMissingTotals) {
  // The answer has no total, and the same answer is served to both searches below whatever kind
  // they ask for.
  modrinth.api.route("GET", "/v2/search", json_reply(json{{"hits", json::array({modrinth_hit("m", "mod")})}}.dump()));
  HeadlessSession driver;
  // An empty kind takes the one of the server's target, "mod" for Fabric, and a limit of 0 is
  // raised to 1.
  json fabric = call(driver, "search_market_items", search_args({{"serverId", "fabric1"}, {"limit", 0}}));
  ASSERT_TRUE(fabric.contains("reply")) << fabric.dump();
  EXPECT_EQ(fabric["reply"]["kind"], "mod");
  EXPECT_EQ(fabric["reply"]["limit"], 1);
  // Without a total from the service the number of hits stands in, here 1.
  EXPECT_EQ(fabric["reply"]["totalHits"], 1);
  EXPECT_EQ(fabric["reply"]["loader"], "fabric");
  EXPECT_EQ(fabric["reply"]["message"], "1.20.1 모드용 공식 Modrinth 자료를 표시합니다.");
  json plugin = call(driver, "search_market_items", search_args({{"serverId", "fabric1"}, {"kind", "PLUGIN"}}));
  ASSERT_TRUE(plugin.contains("reply")) << plugin.dump();
  // Searching for plugins on a Fabric server is allowed, but the results cannot be installed
  // there: the verdict compares the requested kind with what the server takes.
  EXPECT_FALSE(plugin["reply"]["items"][0]["compatible"]);
  auto requests = modrinth.api_requests("/v2/search");
  // The two searches differ in kind, so the second is not answered from the first one's cache
  // entry.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query_pairs[1].second, R"([["project_type:mod"],["versions:1.20.1"],["categories:fabric"]])");
  // The loader group is left out when the requested kind is not the server's own; with it the
  // search would ask for plugins built for "fabric".
  EXPECT_EQ(requests[1].query_pairs[1].second, R"([["project_type:plugin"],["versions:1.20.1"]])");
  EXPECT_EQ(requests[1].query_pairs[2].second, "relevance");
}

TEST_F(MarketSearchDriverTest, GameVersionsNewestFirstAndAnEmptyListFails) {
  // Six tags shrink to three versions: the snapshot goes, 1.16.5 is below the supported minimum of
  // 1.18, and the second 1.21 is a duplicate.
  json tags = json::array({modrinth_game_version("1.20"), modrinth_game_version("1.21"), modrinth_game_version("1.20.6"),
                           modrinth_game_version("24w10a", "snapshot"), modrinth_game_version("1.16.5"),
                           modrinth_game_version("1.21")});
  modrinth.api.route("GET", "/v2/tag/game_version", json_reply(tags.dump()));
  {
    // The inner block ends this session before the second data home is made, so the two sessions
    // do not overlap.
    HeadlessSession driver;
    EXPECT_EQ(call(driver, "list_market_game_versions", json::object())["reply"], json({"1.21", "1.20.6", "1.20"}));
  }
  // A fresh data home has no cache: an answer without a supported release fails.
  RuntimeHome other;
  // The same path is routed again, and the new answer takes the place of the earlier list.
  modrinth.api.route("GET", "/v2/tag/game_version", json_reply(json::array({modrinth_game_version("1.16.5")}).dump()));
  HeadlessSession driver;
  EXPECT_EQ(call(driver, "list_market_game_versions", json::object())["error"],
            "Modrinth에서 지원 Minecraft 버전을 찾지 못했습니다.");
  // The second request shows that the new data home did not reuse the list fetched for the first
  // one.
  EXPECT_EQ(modrinth.api_requests("/v2/tag/game_version").size(), 2u);
}

}  // namespace
