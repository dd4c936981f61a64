// Search hits turned into market items: the sixteen keys, their fallbacks, the icon rule and the
// install verdict with its four sentences.

#include "commands/market/market_item.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "json/record.h"
#include "support/scoped_env.h"

namespace {

using nlohmann::json;
using market::MarketTarget;
using testing_support::ScopedEnv;

// Each case in this file passes this same target, so differences between results come from the
// kind argument, the hit and the CDN setting, not from the server.
const MarketTarget kPaper{{"paper", "spigot", "bukkit"}, "plugins", "plugin"};

class MarketItemTest : public ::testing::Test {
 protected:
  // Held as a fixture member so that the setting is in place before a test body runs and lasts
  // until the body ends. The icon rule takes its host from this setting; without it the
  // cdn.modrinth.test addresses expected below would be compared with another host.
  ScopedEnv cdn_{"QUELLORIN_MODRINTH_CDN_URL", "https://cdn.modrinth.test"};
};

TEST_F(MarketItemTest, FullHitGivesSixteenKeysInOrder) {
  // The values sit on the edges: downloads is 2^64-1, which a trip through a double would round,
  // one category is a number, and server_side and environment contradict each other.
  json hit = {{"project_id", "AABB"}, {"title", "Essentials"}, {"description", "d"}, {"author", "me"},
              {"downloads", 18446744073709551615ULL}, {"follows", 7}, {"latest_version", "2.0"},
              {"date_modified", "2024-01-01T00:00:00Z"}, {"icon_url", "https://CDN.modrinth.test:443/x/../i.png"},
              {"slug", "ess"}, {"categories", {"economy", 5, "utility"}}, {"license", "MIT"},
              {"server_side", "required"}, {"environment", "client_only"}};
  auto item = market::market_item_from_hit(kPaper, "plugin", hit);
  ASSERT_TRUE(item);
  // Compared as text, so key order counts as well as values. The icon address comes out
  // normalized: the host is lowercased, the default port 443 dropped and "/x/../i.png" folded to
  // "/i.png". The number 5 leaves the categories, and server_side "required" wins over environment
  // "client_only".
  EXPECT_EQ(::json::to_compact(*item),
            R"({"projectId":"AABB","title":"Essentials","description":"d","author":"me","downloads":18446744073709551615,)"
            R"("follows":7,"latestVersion":"2.0","updatedAt":"2024-01-01T00:00:00Z","iconUrl":"https://cdn.modrinth.test/i.png",)"
            R"("slug":"ess","categories":["economy","utility"],"license":"MIT","kind":"plugin","serverEnvironment":"required",)"
            R"("compatible":true,"compatibilityMessage":"서버 설치 가능 여부를 설치 전에 한 번 더 확인합니다."})");
}

TEST_F(MarketItemTest, MissingAndMistypedValuesFallBack) {
  // Each bad value falls back by itself; the hit as a whole is still accepted because project_id
  // is text.
  auto item = *market::market_item_from_hit(
      kPaper, "plugin",
      {{"project_id", "p"}, {"downloads", 1.5}, {"follows", -3}, {"license", {{"id", "MIT"}}}, {"categories", "x"}});
  EXPECT_EQ(item.title, "이름 없는 자료");
  EXPECT_EQ(item.description, "설명이 없습니다.");
  EXPECT_EQ(item.downloads, 0u);
  EXPECT_EQ(item.follows, 0u);
  // The object is not searched for its "id": a license that is not plain text counts as no
  // license.
  EXPECT_EQ(item.license, std::nullopt);
  EXPECT_TRUE(item.categories.empty());
  // With neither server_side nor environment present the side is "unknown", and an unknown side
  // does not block the install.
  EXPECT_EQ(item.serverEnvironment, "unknown");
  EXPECT_TRUE(item.compatible);
  // An empty title is still text and is kept; the substitute name stands in for a title that is
  // absent.
  EXPECT_EQ(market::market_item_from_hit(kPaper, "plugin", {{"project_id", "p"}, {"title", ""}})->title, "");
  // The JSON parser stores 1e3 as a floating-point number, so it falls back to 0 like 1.5 above,
  // although its value is the whole number 1000.
  auto exponent = json::parse(R"({"project_id":"p","downloads":1e3})");
  EXPECT_EQ(market::market_item_from_hit(kPaper, "plugin", exponent)->downloads, 0u);
}

TEST_F(MarketItemTest, IconsOnlyOverHttpsOnTheCdnHost) {
  struct Case {
    json icon;
    std::optional<std::string> expected;
  };
  // The host is compared without its port: 8443 passes and stays in the address although the
  // configured CDN address names no port. The plain http address fails on its scheme alone, since
  // its host is the right one.
  for (const auto& [icon, expected] : std::vector<Case>{
           {"https://cdn.modrinth.test/data/a/icon.png", "https://cdn.modrinth.test/data/a/icon.png"},
           {"https://cdn.modrinth.test:8443/a.png", "https://cdn.modrinth.test:8443/a.png"},
           {"http://cdn.modrinth.test/a.png", std::nullopt},
           {"https://elsewhere.test/a.png", std::nullopt},
           {"no address", std::nullopt},
           {42, std::nullopt},
       }) {
    // A refused icon only empties iconUrl; the item itself is still returned, which is why the
    // result can be dereferenced for each case.
    EXPECT_EQ(market::market_item_from_hit(kPaper, "plugin", {{"project_id", "p"}, {"icon_url", icon}})->iconUrl, expected)
        << icon.dump();
  }
}

TEST_F(MarketItemTest, VerdictAndMessage) {
  const std::string recheck = "서버 설치 가능 여부를 설치 전에 한 번 더 확인합니다.";
  const std::string modpack = "새 서버를 만들기 전에 모드팩의 Minecraft 버전, 로더와 서버용 파일을 다시 확인합니다.";
  const std::string client = "클라이언트 전용 또는 싱글플레이 전용 자료로 표시되어 설치할 수 없습니다.";
  auto browse = [](std::string label) {
    return label + "은(는) 현재 탐색만 지원합니다. 서버 자동 설치는 모드와 플러그인만 지원합니다.";
  };
  struct Case {
    std::string kind;
    json side;
    bool compatible;
    std::string message;
  };
  // The rows fix the order of the checks. A "mod" on this plugin target gets the browse-only
  // sentence even when its side is "unsupported", so the kind is judged before the side. A modpack
  // has its own sentence when its side allows servers and drops to browse-only when it does not.
  for (const auto& c : std::vector<Case>{
           {"plugin", "unsupported", false, client},
           {"mod", "unsupported", false, browse("모드")},
           {"modpack", "required", true, modpack},
           {"modpack", "client_only", false, browse("모드팩")},
           {"shader", "required", false, browse("셰이더")},
           {"resourcepack", "required", false, browse("리소스팩")},
           {"datapack", "required", false, browse("데이터팩")},
           {"plugin", "optional", true, recheck},
       }) {
    auto item = *market::market_item_from_hit(kPaper, c.kind, {{"project_id", "p"}, {"server_side", c.side}});
    EXPECT_EQ(item.compatible, c.compatible) << c.kind << c.side;
    EXPECT_EQ(item.compatibilityMessage, c.message) << c.kind << c.side;
    EXPECT_EQ(item.kind, c.kind);
  }
  // Without server_side the environment value is used. It is reported in its original spelling but
  // judged without regard to case, so "Client" stays "Client" and still blocks the install.
  auto environment = *market::market_item_from_hit(kPaper, "plugin", {{"project_id", "p"}, {"environment", "Client"}});
  EXPECT_EQ(environment.serverEnvironment, "Client");
  EXPECT_FALSE(environment.compatible);
}

TEST_F(MarketItemTest, HitsWithoutTextIdsAreSkippedInOrder) {
  // Of four entries, the numeric id and the bare string are dropped without failing the list; "a"
  // and "c" keep their order.
  json hits = json::array({{{"project_id", "a"}}, {{"project_id", 5}}, "x", {{"project_id", "c"}}});
  auto items = market::collect_market_search_items(hits.get_ref<const json::array_t&>(), kPaper, "plugin");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].projectId, "a");
  EXPECT_EQ(items[1].projectId, "c");
}

}  // namespace
