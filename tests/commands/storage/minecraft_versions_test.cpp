/*
 * Checks how Minecraft version texts are read, compared and validated, mostly through tables of
 * inputs and expected results. Reading a single number is the base; the lenient triple gives a
 * sort key for any text, while the exact parse refuses whatever does not fit. The plain-version
 * check looks at length and characters, not at numbers.
 */
#include "commands/storage/minecraft_versions.h"

#include <gtest/gtest.h>

namespace {

using namespace storage;

using Strings = std::vector<std::string>;
using Numbers = std::vector<std::uint32_t>;

TEST(MinecraftVersions, ReadVersionNumber) {
  struct Case {
    std::string piece;
    // Empty where the text must be refused. One leading plus and leading zeros are accepted, and
    // 4294967295 is the largest value that fits in 32 bits, so one more is refused rather than
    // wrapped.
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"20", 20},          {"007", 7},           {"+1", 1},          {"4294967295", 4294967295u},
      {"4294967296", {}},  {"99999999999999999999999", {}},           {"", {}},
      {"+", {}},           {"++1", {}},          {"-1", {}},         {"1a", {}},
      {" 1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_version_number(c.piece), c.number) << c.piece;
}

TEST(MinecraftVersions, NextVersionNumberPassesOverUnreadablePieces) {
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

TEST(MinecraftVersions, Triple) {
  struct Case {
    std::string text;
    // An unreadable or absent piece counts as 0 in its own place, and later pieces do not move up:
    // in "1.20 .4" the space spoils the middle piece, giving 1, 0, 4. A fourth piece is ignored.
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

TEST(MinecraftVersions, ExactParse) {
  EXPECT_EQ(parse_minecraft_version("1.20"), (VersionTriple{1, 20, 0}));
  EXPECT_EQ(parse_minecraft_version("1.20.4"), (VersionTriple{1, 20, 4}));
  // Unlike the triple, this parse takes two or three readable pieces and nothing else, so no gap
  // is filled with 0 except a missing third number.
  for (const char* bad : {"1", "", "1..2", "1.20.", "1.20.1.2", "1.20-pre1", " 1.20", "1.x", "4294967296.1"}) {
    EXPECT_FALSE(parse_minecraft_version(bad)) << bad;
  }
}

// Equal triples keep their input order, as with "1.20" and "1.20.0". "1.21-pre1" sorts as 1, 0, 0
// and so lands below "1.0.1", and plain words sort as all zeros.
TEST(MinecraftVersions, DescendingByTripleStable) {
  struct Case {
    Strings in, out;
  } cases[] = {
      {{"1.20.1", "1.20.10", "1.9", "1.21"}, {"1.21", "1.20.10", "1.20.1", "1.9"}},
      {{"1.20", "1.20.0"}, {"1.20", "1.20.0"}},
      {{"1.20.0", "1.20"}, {"1.20.0", "1.20"}},
      {{"1.21-pre1", "1.0.1"}, {"1.0.1", "1.21-pre1"}},
      {{"snapshot", "0.0.1", "nightly", "2.0"}, {"2.0", "0.0.1", "snapshot", "nightly"}},
      {{}, {}},
      {{"x"}, {"x"}},
  };
  for (auto& c : cases) {
    Strings v = c.in;
    sort_versions_descending(v);
    EXPECT_EQ(v, c.out);
  }
}

// Success gives an empty text, so a wrongly accepted input shows up as a mismatch with the
// expected message.
std::string error_of(const auto& result) { return result ? "" : result.error(); }

TEST(PlainVersion, OnlyPlainTextsOfOneTo64CharactersPass) {
  for (std::string ok : {std::string("1.20.4"), std::string("1.21.1-pre2"), std::string("0.16.9+build.1"),
                         std::string("a_B"), std::string(64, '9')}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(require_plain_version(ok));
  }
  using namespace std::string_literals;
  // The last entry is one character over the limit of 64; the others are empty or hold a character
  // outside the accepted set, such as a slash, space or percent sign.
  for (std::string bad : {""s, "../1.20"s, "1.20/../../x"s, "1.20 4"s, "1.20?x"s, "1.20%2F"s, "1.20#"s, "버전"s,
                          std::string(65, '1')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(error_of(require_plain_version(bad)), "Minecraft 버전 형식이 올바르지 않습니다.");
  }
}

}  // namespace
