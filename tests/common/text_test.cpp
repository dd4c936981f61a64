#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000서버\u3000", "서버"},
      {"\u0085\u00A0\u1680x\u2000\u200A\u2028\u2029\u202F\u205F", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space has no White_Space property
      {"\u00E0", "\u00E0"},                // C3 A0: its last byte equals that of U+00A0's
      {"x\u2003", "x"},
      {"\xA0x\x85", "\xA0x\x85"},          // stray bytes are not white space
      {"\u3000 \u3000", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::trim(c.in), c.out) << c.in;
    EXPECT_EQ(common::is_blank(c.in), c.out.empty()) << c.in;
  }
  EXPECT_EQ(common::trim_start("  a  "), "a  ");
  EXPECT_EQ(common::trim_end("  a  "), "  a");
}

TEST(Text, WhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(common::is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x180E, 0xFEFF, 0x2030, 0x3001}) {
    EXPECT_FALSE(common::is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Text, AsciiCaseOnlyTouchesAsciiLetters) {
  EXPECT_EQ(common::ascii_lower("Paper-1.20 ÄÖ 서버 Z@[`"), "paper-1.20 ÄÖ 서버 z@[`");
  EXPECT_TRUE(common::ascii_iequals("Fabric", "fABRIC"));
  EXPECT_FALSE(common::ascii_iequals("Fabric", "Fabri"));
  EXPECT_FALSE(common::ascii_iequals("Ä", "ä"));
  EXPECT_FALSE(common::ascii_iequals("[", "{"));  // 0x5B and 0x7B differ by the case bit only
}

TEST(Text, SplitLines) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    std::string in;
    Lines out;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\rb\r", {"a\rb\r"}},  // a CR elsewhere stays in its line
      {"a\r\r\nb", {"a\r", "b"}},
      {"\r\n", {""}},
      {"x", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(common::split_lines(c.in), c.out) << c.in;
}

TEST(Text, NormalizeCategories) {
  using Strings = std::vector<std::string>;
  EXPECT_EQ(common::normalize_categories({"  Adventure\u3000", "", " \t ", "TECHNOLOGY", "Ärger"}),
            (Strings{"adventure", "technology", "Ärger"}));
}

// The particle follows the word as read aloud: numbers by their Sino-Korean reading, letters by
// their names, Hangul by the final consonant, with 로 after a final ㄹ; nothing to read, both forms.
TEST(Text, ParticleAfterTheWordsReading) {
  using common::Particle;
  struct Case {
    std::string_view word;
    Particle particle;
    std::string_view out;
  } cases[] = {
      {"25566", Particle::direction, "으로"},  // 육
      {"25565", Particle::direction, "로"},    // 오
      {"25567", Particle::direction, "로"},    // 칠: ㄹ
      {"25570", Particle::direction, "으로"},  // 십
      {"70000", Particle::topic, "은"},        // 만
      {"0", Particle::topic, "은"},            // 영
      {"25565 ", Particle::topic, "는"},       // a trailing blank is not read
      {"1", Particle::topic, "은"},            // 일
      {"abc", Particle::topic, "는"},          // 씨
      {"port", Particle::subject, "가"},       // 티
      {"xml", Particle::direction, "로"},      // 엘
      {"bin", Particle::object, "을"},         // 엔
      {"서버", Particle::topic, "는"},
      {"월드", Particle::object, "를"},
      {"파일", Particle::direction, "로"},
      {"백업", Particle::direction, "으로"},
      {"", Particle::direction, "(으)로"},
      {"?!", Particle::topic, "은(는)"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::particle_after(c.word, c.particle), c.out) << c.word;
}

}  // namespace
