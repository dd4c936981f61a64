/*
 * Checks that loader names and selected categories become "categories:" facets, one per name and
 * in the order given, and that an empty loader list gives none.
 */
#include "commands/storage/filters.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace storage;
using Strings = std::vector<std::string>;

TEST(Filters, CategoryFacets) {
  const Strings loaders{"paper", "spigot", "bukkit"};
  EXPECT_EQ(loader_category_facets(loaders),
            (Strings{"categories:paper", "categories:spigot", "categories:bukkit"}));
  EXPECT_TRUE(loader_category_facets({}).empty());
  const Strings selected{"adventure"};
  EXPECT_EQ(selected_category_facets(selected), Strings{"categories:adventure"});
}

}  // namespace
