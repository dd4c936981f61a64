#include "commands/storage/filters.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace storage;
using Strings = std::vector<std::string>;

TEST(Filters, NormalizeWeekdays) {
  const std::vector<std::uint8_t> old_style{0, 1, 6}, beyond{7, 9};
  EXPECT_EQ(normalize_weekdays(old_style), (std::vector<std::uint8_t>{7, 1, 6}));
  EXPECT_EQ(normalize_weekdays(beyond), (std::vector<std::uint8_t>{7, 9}));
}

TEST(Filters, CategoryFacets) {
  const Strings loaders{"paper", "spigot", "bukkit"};
  EXPECT_EQ(loader_category_facets(loaders),
            (Strings{"categories:paper", "categories:spigot", "categories:bukkit"}));
  EXPECT_TRUE(loader_category_facets({}).empty());
  const Strings selected{"adventure"};
  EXPECT_EQ(selected_category_facets(selected), Strings{"categories:adventure"});
}

TEST(Filters, NormalizeCategories) {
  EXPECT_EQ(normalize_categories({"  Adventure\u3000", "", " \t ", "TECHNOLOGY", "Ärger"}),
            (Strings{"adventure", "technology", "Ärger"}));
}

}  // namespace
