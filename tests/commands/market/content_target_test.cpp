// The market target of each core, and which projects a server can take.

#include "commands/market/content_target.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/market/market_cases.h"

namespace {

using nlohmann::json;
using namespace market;
using market_cases::error_of;
using market_cases::server_with;

// Checks how a core and a project document are judged, with no driver, disk or network involved.
// Servers come from server_with and go through resolve_market_target, which answers the loaders,
// the content folder and the kind; project documents go straight to
// check_market_project_installable. Both tests use error_of, which folds a result into text, so a
// success can stand in the same table as the refusals.
TEST(MarketTarget, CoresMapToTheirTargetsAndOthersAreRefusedByDisplayName) {
  // The core is matched with outer spaces and letter case ignored, so "  PAPER " gets the loaders
  // of paper.
  EXPECT_EQ(*resolve_market_target(server_with("  PAPER ", "Paper")),
            (MarketTarget{{"paper", "spigot", "bukkit"}, "plugins", "plugin"}));
  EXPECT_EQ(*resolve_market_target(server_with("purpur", "Purpur")),
            (MarketTarget{{"purpur", "paper", "spigot", "bukkit"}, "plugins", "plugin"}));
  EXPECT_EQ(*resolve_market_target(server_with("folia", "Folia")), (MarketTarget{{"folia"}, "plugins", "plugin"}));
  for (const char* core : {"fabric", "forge", "neoforge"}) {
    EXPECT_EQ(*resolve_market_target(server_with(core, "X")), (MarketTarget{{core}, "mods", "mod"}));
  }
  for (auto [core, display] : {std::pair{"velocity", "Velocity"}, {"spongevanilla", "SpongeVanilla"},
                               {"custom", "사용자 JAR"}}) {
    // The refusal quotes the display name, not the core id: a server of core custom is refused as
    // "사용자 JAR".
    EXPECT_EQ(error_of(resolve_market_target(server_with(core, display))),
              std::string(display) +
                  " 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.");
  }
}

TEST(MarketProjects, InstallabilityAndServerSides) {
  const std::string not_server = "Foo은(는) 서버용 모드 또는 플러그인 프로젝트가 아닙니다.";
  const std::string client_only = "Foo은(는) 클라이언트 전용 또는 싱글플레이 전용 자료라 서버에 설치할 수 없습니다.";
  struct Case {
    json project;
    std::string error;
  };
  // An absent field, or one of the wrong type such as environment 3, does not count against a
  // project. A readable client_only outweighs server_side required.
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
  for (const char* yes : {"", "  ", "required", "optional", "unknown", "Server"}) EXPECT_TRUE(is_server_side_environment(yes));
  // These values are refused after trimming and case folding, as " CLIENT_ONLY " shows; an
  // unfamiliar word would pass like "unknown" above.
  for (const char* no : {"client", " CLIENT_ONLY ", "singleplayer_only", "unsupported"}) EXPECT_FALSE(is_server_side_environment(no));
}

}  // namespace
