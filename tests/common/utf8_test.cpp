/*
 * Pins how the utf8 functions treat well-formed and malformed bytes, each through a table of
 * inputs and expected results. Validation, encoding, repair and decoding are tested apart, but the
 * same truncated and stray bytes recur, so the functions must agree on where a bad sequence ends.
 * No state passes between the tests.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, Valid) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"서버 \u00E9 \U0001F600", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xC0\xAF", false},             // overlong '/'
      {"\xE0\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xE2\x82", false},             // truncated
      {"\x80", false},                 // lone continuation
      {"\xFF", false},
      {std::string("a\0b", 3), true},  // NUL is a character
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, AppendEncodesEachLength) {
  std::string out;
  // One code point for each encoded length, from 1 to 4 bytes, appended to the same string to show
  // that append keeps what is already there.
  for (std::uint32_t cp : {0x41u, 0xE9u, 0xC11Cu, 0x1F600u}) utf8::append(out, cp);
  EXPECT_EQ(out, "A\u00E9\uC11C\U0001F600");
}

TEST(Utf8, SanitizeReplacesMaximalSubparts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ok 서버", "ok 서버"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82" "x", "\uFFFDx"},              // a truncated sequence is one replacement
      {"\xE2\x82", "\uFFFD"},                   // also at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},             // C0 never starts a sequence
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},   // surrogate: ED then two stray continuations
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\x80\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::sanitize(c.in), c.out) << c.in;
}

// A malformed sequence still has a length, so a caller can step over it: E2 82 before "x" gives 2
// and leaves the "x" for the next call, and a lone FF gives 1.
TEST(Utf8, DecodeGivesCodePointsAndReplacementLengths) {
  struct Case {
    std::string bytes;
    std::uint32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A", 0x41, 1},           {"\u00E9x", 0xE9, 2},         {"\uC11C", 0xC11C, 3},
      {"\U0001F600", 0x1F600, 4}, {"\xE2\x82x", utf8::invalid, 2}, {"\xFF", utf8::invalid, 1},
      {"\xC2\x85", 0x85, 2},
  };
  for (const auto& c : cases) {
    auto d = utf8::decode(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
  }
}

}  // namespace
