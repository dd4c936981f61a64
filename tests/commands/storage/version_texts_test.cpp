/*
 * Pins the characters and lengths that a version text may have, and the one message that each
 * refused sample gets.
 */
#include "commands/storage/version_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace storage {
namespace {

std::string error_of(const auto& result) { return result ? "" : result.error(); }

TEST(PlainVersion, OnlyPlainTextsOfOneTo64CharactersPass) {
  for (std::string ok : {std::string("1.20.4"), std::string("1.21.1-pre2"), std::string("0.16.9+build.1"),
                         std::string("a_B"), std::string(64, '9')}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(require_plain_version(ok));
  }
  using namespace std::string_literals;
  // Path separators, blanks, URL marks and non-ASCII letters are refused, as are the lengths 0 and
  // 65, one past the longest accepted.
  for (std::string bad : {""s, "../1.20"s, "1.20/../../x"s, "1.20 4"s, "1.20?x"s, "1.20%2F"s, "1.20#"s, "버전"s,
                          std::string(65, '1')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(error_of(require_plain_version(bad)), "Minecraft 버전 형식이 올바르지 않습니다.");
  }
}

}  // namespace
}  // namespace storage
