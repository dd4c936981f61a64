#include "commands/storage/lists.h"

#include <gtest/gtest.h>

namespace {

using namespace storage;

using Numbers = std::vector<std::uint32_t>;

TEST(Versions, NumbersLenientAndStrict) {
  struct Case {
    std::string text;
    Numbers lenient;
    std::optional<Numbers> strict;
  } cases[] = {
      {"1.20.4", {1, 20, 4}, Numbers{1, 20, 4}},
      {"1.20", {1, 20}, Numbers{1, 20}},
      {"1.20.", {1, 20, 0}, std::nullopt},
      {"1.21-pre1", {1, 0}, std::nullopt},
      {"+1.2", {1, 2}, Numbers{1, 2}},
      {"", {0}, std::nullopt},
      {"99999999999", {0}, std::nullopt},
      {"4294967295", {4294967295u}, Numbers{4294967295u}},
      {"4294967296", {0}, std::nullopt},
      {"1..2", {1, 0, 2}, std::nullopt},
      {"++1", {0}, std::nullopt},
      {"+", {0}, std::nullopt},
      {"-1", {0}, std::nullopt},
      {" 1", {0}, std::nullopt},
      {"007", {7}, Numbers{7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version_numbers(c.text), c.lenient) << c.text;
    EXPECT_EQ(parse_version_numbers_strict(c.text), c.strict) << c.text;
  }
}

TEST(Versions, NextVersionNumberPassesOverUnreadablePieces) {
  auto all = [](std::string_view text) {
    VersionNumberSteps steps(text);
    Numbers out;
    while (auto n = next_version_number(steps)) out.push_back(*n);
    EXPECT_FALSE(next_version_number(steps));  // stays used up
    return out;
  };
  EXPECT_EQ(all("1.x.3"), (Numbers{1, 3}));
  EXPECT_EQ(all(""), Numbers{});
  EXPECT_EQ(all("1.20.4"), (Numbers{1, 20, 4}));
}

TEST(Versions, Triple) {
  struct Case {
    std::string text;
    VersionTriple triple;
  } cases[] = {
      {"1.20.4", {1, 20, 4}}, {"1.21", {1, 21, 0}},   {"1.20.4-rc1", {1, 20, 0}}, {"+1.2", {1, 2, 0}},
      {"1..2", {1, 0, 2}},    {"1.2.3.4", {1, 2, 3}}, {"", {0, 0, 0}},            {"word", {0, 0, 0}},
      {"1.20 .4", {1, 0, 4}}, {"1.21-pre1", {1, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_triple(c.text), c.triple) << c.text;
  EXPECT_LT(parse_version_triple("1.20.10"), parse_version_triple("1.21"));
  EXPECT_GT(parse_version_triple("1.20.10"), parse_version_triple("1.20.9"));
}

}  // namespace
