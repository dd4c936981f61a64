#include "common/phrase_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::PhraseLines;

PhraseLines filter() {
  return PhraseLines({{"mixin", true}, {"can't keep up!", true}, {"WARN", false}, {"\xC5\xBF", false}}, {"xi", "p!", "WA"});
}

TEST(PhraseLines, PicksTheLinesHoldingAPhraseWithTheirLineFeeds) {
  const PhraseLines lines = filter();
  struct Case {
    std::string text, picked;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a\nMIXIN x\r\nb\n", "MIXIN x\r\n"},
      {"MiXiN", "MiXiN"},
      {"no\nwarn\nWARN\nWARn\n", "WARN\n"},
      // A phrase over a line feed is no phrase; one line is picked once however many it holds.
      {"mix\nin\nmixin mixin WARN\nend", "mixin mixin WARN\n"},
      {"x\nCan't KEEP up!", "Can't KEEP up!"},
      {"Can't keep up\n", ""},
      {"\xED\x95\x9C \xC5\xBF\n\xC5\n", "\xED\x95\x9C \xC5\xBF\n"},
      {"\n\n\nmixin\n\n", "mixin\n"},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(lines.select(c.text, storage), c.picked) << c.text;
  }
}

// Every place of a phrase in blocks of 16 and 32 bytes and in the bytes after the last block, on
// long lines, with the phrases' letters in either case.
TEST(PhraseLines, FindsAPhraseAtEveryPlace) {
  const PhraseLines lines = filter();
  for (std::size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 4'000u}) {
    for (std::size_t at = 0; at < length + 3; ++at) {
      std::string line(length + 20, 'x');
      std::string phrase = at % 2 ? "MiXin" : "mixIN";
      line.replace(at, phrase.size(), phrase);
      std::string text = "before\n" + line + "\nafter";
      std::string storage;
      EXPECT_EQ(lines.select(text, storage), line + "\n") << length << " " << at;
      text = "before\n" + line;
      EXPECT_EQ(lines.select(text, storage), line) << length << " " << at;
      // One byte of the phrase changed: nothing (the x's around it never make one).
      text[7 + at + 2] = 'y';
      EXPECT_EQ(lines.select(text, storage), "") << length << " " << at;
    }
  }
}

}  // namespace
