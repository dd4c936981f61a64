// The checks of a market request: project ids, search words, kinds, sorts and categories, and the
// facets built from them.

#include "commands/market/request_checks.h"

#include <gtest/gtest.h>

#include "commands/market/content_target.h"
#include "commands/market/market_cases.h"
#include "common/text.h"

namespace {

using namespace market;
using market_cases::error_of;
using Strings = std::vector<std::string>;

// Ids, queries and kinds are trimmed before they are checked. An id keeps its letter case, while
// kinds and sorts are lowercased.
TEST(MarketChecks, ProjectIdsQueriesKindsAndSorts) {
  EXPECT_EQ(*check_market_project_id("  AbC_1-2 "), "AbC_1-2");
  const std::string bad_id = "마켓 프로젝트 ID 형식이 올바르지 않습니다.";
  // Blanks alone count as an empty id. The 129 letters here and the 128 below fix the length limit
  // from both sides.
  for (std::string id : {std::string(""), std::string("   "), std::string("a b"), std::string("a.b"), std::string(129, 'a'),
                         std::string("프로젝트")}) {
    EXPECT_EQ(error_of(check_market_project_id(id)), bad_id) << id;
  }
  EXPECT_TRUE(check_market_project_id(std::string(128, 'a')));

  // The syllable takes three bytes in UTF-8, so a limit counted in bytes would refuse this text.
  // The three blanks around it would make 203 characters, so trimming comes before counting.
  std::string syllables;
  for (int i = 0; i < 200; ++i) syllables += "가";
  EXPECT_EQ(*check_market_query("  " + syllables + " "), syllables);  // 600 bytes, 200 characters
  EXPECT_EQ(error_of(check_market_query(syllables + "x")), "마켓 검색어는 200자 이하로 입력하세요.");
  EXPECT_EQ(*check_market_query("  "), "");

  // A blank kind takes the second argument. An unknown one such as "mods" is an error and does not
  // fall back to it.
  EXPECT_EQ(*normalize_market_kind("  ", "mod"), "mod");
  EXPECT_EQ(*normalize_market_kind("PLUGIN", "mod"), "plugin");
  EXPECT_EQ(*normalize_market_kind(" ResourcePack ", "mod"), "resourcepack");
  EXPECT_EQ(error_of(normalize_market_kind("mods", "mod")), "지원하지 않는 마켓 콘텐츠 종류입니다.");

  struct Case {
    const char* sort;
    const char* index;
  };
  // A sort never fails here, unlike a kind: an empty or unknown one such as "rating" becomes
  // relevance.
  for (auto [sort, index] : {Case{" Downloads ", "downloads"}, {"NEWEST", "newest"}, {"follows", "follows"},
                             {"updated", "updated"}, {"Relevance", "relevance"}, {"", "relevance"},
                             {"rating", "relevance"}, {"name", "relevance"}}) {
    EXPECT_EQ(normalize_market_sort(sort), index) << sort;
  }
}

TEST(MarketChecks, CategoriesAreCountedBeforeCleaningThenCleanedSortedAndDeduplicated) {
  EXPECT_EQ(*check_market_categories(std::vector<std::string>{" Magic ", "", "magic", "tech"}),
            (std::vector<std::string>{"magic", "tech"}));
  EXPECT_EQ(*check_market_categories(std::vector<std::string>{"Economy ", "economy", ""}),
            (std::vector<std::string>{"economy"}));
  // Cleaning would leave nothing of these 25 empty strings, yet they are refused, so the limit of
  // 24 applies to the list as it was given.
  std::vector<std::string> many(25, "");
  EXPECT_EQ(error_of(check_market_categories(many)), "카테고리는 한 번에 24개까지 선택할 수 있습니다.");
  EXPECT_TRUE(check_market_categories(std::vector<std::string>(24, "a")));
  // Categories are stricter than project ids: the digits of "1-8-9" and the underscore of "a_b"
  // are refused here, though an id may hold both.
  for (std::string bad : std::vector<std::string>{"1-8-9", "a.b", "a_b", "two words", "마법", std::string(41, 'a')}) {
    EXPECT_EQ(error_of(check_market_categories(std::vector<std::string>{bad})),
              "카테고리 검색 조건 형식이 올바르지 않습니다.")
        << bad;
  }
  EXPECT_TRUE(check_market_categories(std::vector<std::string>{std::string(40, 'a')}));
}

TEST(MarketChecks, CategoriesBytewise) {
  // Byte order puts "Zeta" first, as Z (0x5A) is below a (0x61), and "ä" last, as its UTF-8 lead
  // byte 0xC3 is above ASCII. A locale's order would differ.
  Strings v{"technology", "adventure", "technology", "Zeta", "ä", "a"};
  sort_categories(v);
  EXPECT_EQ(v, (Strings{"Zeta", "a", "adventure", "technology", "technology", "ä"}));
  // Only neighbours are compared, so the list must be sorted first: the two "technology" entries
  // started out apart.
  common::remove_adjacent_repeats(v);
  EXPECT_EQ(v, (Strings{"Zeta", "a", "adventure", "technology", "ä"}));
}

TEST(MarketFacets, GroupsFollowKindVersionLoadersAndCategories) {
  MarketTarget paper{{"paper", "spigot", "bukkit"}, "plugins", "plugin"};
  using Groups = std::vector<std::vector<std::string>>;
  // In Modrinth facets, the entries of an inner list are alternatives and the lists themselves
  // must all hold. Resource packs and data packs get no loader list, even with a target that has
  // loaders, and empty categories add no list.
  EXPECT_EQ(build_market_search_facets("resourcepack", "1.20.1", paper, {}),
            (Groups{{"all_project_types:resourcepack"}, {"versions:1.20.1"}}));
  EXPECT_EQ(build_market_search_facets("datapack", "1.20.1", paper, {}),
            (Groups{{"all_project_types:datapack"}, {"versions:1.20.1"}}));
  std::vector<std::string> categories{"economy", "utility"};
  EXPECT_EQ(build_market_search_facets("plugin", "1.20.1", paper, categories),
            (Groups{{"project_type:plugin"},
                    {"versions:1.20.1"},
                    {"categories:paper", "categories:spigot", "categories:bukkit"},
                    {"categories:economy", "categories:utility"}}));
  // The same target gives a plugin search its loader list but adds none to a mod search, so paper,
  // spigot and bukkit do not narrow it.
  EXPECT_EQ(build_market_search_facets("mod", "1.20.1", paper, {}), (Groups{{"project_type:mod"}, {"versions:1.20.1"}}));
}

TEST(MarketFacets, CategoryFacets) {
  const Strings loaders{"paper", "spigot", "bukkit"};
  EXPECT_EQ(loader_category_facets(loaders),
            (Strings{"categories:paper", "categories:spigot", "categories:bukkit"}));
  EXPECT_TRUE(loader_category_facets({}).empty());
  const Strings selected{"adventure"};
  EXPECT_EQ(selected_category_facets(selected), Strings{"categories:adventure"});
}

}  // namespace
