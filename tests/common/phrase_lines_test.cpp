#include "common/phrase_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// More anchors than the quick pass has groups, so that groups share; random lines over the
// anchors' letters in either case, some bytes above 0x7f and punctuation that folds onto others
// ("!" and 0x01, ":" and 0x1a): the lines picked are those a plain search of each line finds.
TEST(PhraseLines, PicksWhatAPlainSearchOfEachLineFinds) {
  const std::vector<common::Phrase> phrases = {
      {"rra", true}, {"ugh", true}, {"xc!", true}, {"dcs", true},  {"fma", true},  {"xio", true},
      {"gce", true}, {"eu:", true}, {"p!a", true}, {"ccx", true},  {"qua", true},  {"dde", true},
      {"mpo", true}, {"jav", true}, {"odi", true}, {"oak", true},  {"bin", true},  {"RRr", false},
      {"WAR", false}, {"Cau", false}, {"gh!", true}, {"\xC5\xBF", false}, {"::x", true}, {"-mx", true}};
  const PhraseLines lines(phrases, {"rr", "ug", "xc", "dc", "fm", "xi", "gc", "eu", "p!", "cc", "qu", "dd",
                                    "mp", "ja", "od", "oa", "bi", "RR", "WA", "Ca", "gh", "::", "-m"});
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
  };
  auto holds = [&](std::string_view line) {
    const std::string lowered = lower(std::string(line));
    return std::ranges::any_of(phrases, [&](const common::Phrase& p) {
      return p.ignore_case ? lowered.find(lower(p.text)) != std::string::npos : line.find(p.text) != std::string_view::npos;
    });
  };
  const std::string alphabet = "rRaAuUgGhHxXcC!\x01" "dDsSfFmMiIoOeE:\x1a" "pPqQjJvVkKbBnNwW-\xC5\xBF\xE5 \n";
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text(1 + random() % 300, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string expected;
    for (std::size_t begin = 0; begin < text.size();) {
      const std::size_t feed = text.find('\n', begin);
      const std::size_t next = feed == std::string::npos ? text.size() : feed + 1;
      const std::string_view line = std::string_view(text).substr(begin, next - begin);
      if (holds(line.substr(0, feed == std::string::npos ? line.size() : line.size() - 1))) expected += line;
      begin = next;
    }
    std::string storage;
    EXPECT_EQ(lines.select(text, storage), expected) << round;
  }
}

}  // namespace
