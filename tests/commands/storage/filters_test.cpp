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

TEST(Filters, NormalizeCategories) {
  EXPECT_EQ(normalize_categories({"  Adventure\u3000", "", " \t ", "TECHNOLOGY", "Ärger"}),
            (Strings{"adventure", "technology", "Ärger"}));
}

}  // namespace
