/*
 * Checks the regex wrapper: compiling, searching, stepping through matches and replacing.
 * Compiling and replacing report failure in their result, which the tests dereference directly
 * where success is expected. Patterns and subjects are UTF-8, but positions count bytes.
 */
#include "common/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::Regex;

std::vector<std::string> all_group(const Regex& re, std::string_view subject, std::size_t group) {
  std::vector<std::string> out;
  common::MatchSteps steps(re, subject);
  while (auto m = steps.next()) out.push_back(m->groups.at(group) ? std::string(*m->groups[group]) : "<none>");
  return out;
}

TEST(Regex, CompileErrorNamesTheOffset) {
  auto bad = Regex::compile("a(b");
  ASSERT_FALSE(bad);
  // The missing bracket is noticed only at the end of the pattern, which is offset 3.
  EXPECT_NE(bad.error().find("offset 3"), std::string::npos) << bad.error();
}

TEST(Regex, UnicodeClassesAndCaseFolding) {
  auto re = *Regex::compile(R"((?i)^\s*서버\d+\b)");
  EXPECT_TRUE(re.matches_anywhere("\u3000서버٣ x"));  // U+3000 is \s and Arabic-Indic three is \d in UCP mode
  // Both "1" and "a" are word characters, so \b finds no boundary between them.
  EXPECT_FALSE(re.matches_anywhere("서버1a"));
  auto ci = *Regex::compile("(?i)ärger");
  EXPECT_TRUE(ci.matches_anywhere("ÄRGER"));
}

TEST(Regex, StepsGiveNonOverlappingMatchesAndUnsetGroups) {
  auto re = *Regex::compile(R"(<v>([0-9]+)(x)?</v>)");
  EXPECT_EQ(all_group(re, "<v>1</v><v>2x</v>junk<v>3</v>", 1), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(all_group(re, "<v>1</v><v>2x</v>", 2), (std::vector<std::string>{"<none>", "x"}));
  EXPECT_TRUE(all_group(re, "", 0).empty());
}

TEST(Regex, EmptyMatchesAdvanceByOneCharacter) {
  auto re = *Regex::compile("a*");
  // The matches are empty before "b", then "aa", then empty before "서" and empty at the end. The
  // step past "서" must cover all three of its bytes, or a search would start inside the character.
  EXPECT_EQ(all_group(re, "baa서", 0), (std::vector<std::string>{"", "aa", "", ""}));
}

TEST(Regex, InvalidUtf8SubjectStillSearches) {
  auto re = *Regex::compile("ok");
  EXPECT_TRUE(re.matches_anywhere("\xFF\xFEok"));
  auto m = re.search("\xFFok", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin, 1u);
}

TEST(Regex, ReplaceAllTakesGroupsAndKeepsBackslashes) {
  auto users = *Regex::compile(R"((?i)([A-Z]:\\Users\\)([^\\\s]+)(\\[^\s]*)?)");
  // The optional third group swallows the rest of a path, so both paths end in the same \...
  // whether or not anything followed the user name.
  EXPECT_EQ(*users.replace_all(R"(a C:\Users\kim\x y D:\users\lee)", R"($1<사용자>\...)"),
            R"(a C:\Users\<사용자>\... y D:\users\<사용자>\...)");
  // Only the first letter of a word follows a \b, so the "b" of "ab" is copied unchanged.
  auto word = *Regex::compile(R"(\b(\w)(x)?)");
  // A group that took no part is empty; "$$" is one dollar sign.
  EXPECT_EQ(*word.replace_all("ab cx", "[$1$2$$]"), "[a$]b [cx$]");
  EXPECT_EQ(*word.replace_all("", "z"), "");
  EXPECT_EQ(*word.replace_all("  ", "z"), "  ");
  // Longer than the first guess of the output's size.
  std::string many(5000, 'a');
  auto each = *Regex::compile("a");
  EXPECT_EQ(*each.replace_all(many, "<bb>"), [&] {
    std::string out;
    for (int i = 0; i < 5000; ++i) out += "<bb>";
    return out;
  }());
  // The pattern has two groups, so "$7" makes the call fail instead of giving empty text.
  EXPECT_FALSE(word.replace_all("ab", "$7").has_value());
}

}  // namespace
