#include "yaml/document.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace {

yaml::Node parsed(std::string_view text) {
  auto document = yaml::parse(text);
  EXPECT_TRUE(document) << document.error();
  return document.value_or(yaml::Node{});
}

std::string emitted(const yaml::Node& document) {
  auto text = yaml::emit(document);
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

TEST(YamlDocument, PlainScalarsResolveByTheCoreSchemaAndQuotedOnesAreText) {
  struct Case {
    const char* source;
    yaml::Kind kind;
  };
  const Case cases[] = {
      {"~", yaml::Kind::Null},        {"null", yaml::Kind::Null},      {"", yaml::Kind::Null},
      {"true", yaml::Kind::Bool},     {"FALSE", yaml::Kind::Bool},     {"yes", yaml::Kind::Text},
      {"on", yaml::Kind::Text},       {"12", yaml::Kind::UInt},        {"+12", yaml::Kind::UInt},
      {"-12", yaml::Kind::Int},       {"0012", yaml::Kind::UInt},      {"0o17", yaml::Kind::UInt},
      {"0x1F", yaml::Kind::UInt},     {"2.0", yaml::Kind::Float},      {"1e3", yaml::Kind::Float},
      {"-.inf", yaml::Kind::Float},   {".NaN", yaml::Kind::Float},     {"1:20", yaml::Kind::Text},
      {"'2'", yaml::Kind::Text},      {"\"true\"", yaml::Kind::Text},  {"!!str 5", yaml::Kind::Tagged},
      {"18446744073709551615", yaml::Kind::UInt},                      {"18446744073709551616", yaml::Kind::Float},
      {"stone", yaml::Kind::Text},
  };
  for (const Case& c : cases) {
    const yaml::Node document = parsed(std::string("value: ") + c.source + "\n");
    const yaml::Node* value = yaml::find(document, "value");
    ASSERT_TRUE(value) << c.source;
    EXPECT_EQ(value->kind, c.kind) << c.source;
  }
  const yaml::Node document = parsed("a: -9223372036854775808\nb: 0x10\nc: !!str 5\n");
  EXPECT_EQ(yaml::find(document, "a")->signed_number, INT64_MIN);
  EXPECT_EQ(yaml::find(document, "b")->unsigned_number, 16u);
  EXPECT_EQ(yaml::untagged(*yaml::find(document, "c")).kind, yaml::Kind::Text);
  EXPECT_EQ(yaml::untagged(*yaml::find(document, "c")).text, "5");
}

TEST(YamlDocument, ARewriteKeepsOrderSourceTextStylesAndTagsButNotComments) {
  const std::string kept =
      "zeta: 1\n"
      "alpha:\n"
      "  yes-word: yes\n"
      "  octal: 0012\n"
      "  time: 1:20\n"
      "  quoted: \"2\"\n"
      "  single: 'on'\n"
      "  float: 1.50\n"
      "  tagged: !!str 5\n"
      "  custom: !thing {a: 1}\n"
      "  flow: [a, 'b', 3]\n"
      "  empty:\n"
      "  literal: |\n"
      "    one\n"
      "    two\n"
      "  list:\n"
      "  - name: x\n"
      "    weight: -.inf\n"
      "한글: 값\n";
  EXPECT_EQ(emitted(parsed("# a comment\n" + kept)), kept);
}

TEST(YamlDocument, NewValuesAreQuotedWhereAnyReaderCouldTakeThemForSomethingElse) {
  yaml::Node document = parsed("list: [x]\nflag: yes\n");
  yaml::Node list = yaml::Node::sequence();
  for (const char* text : {"stone", "deepslate_iron_ore", "1", "on", "No", "y", "1:2", "minecraft:chest", "0x1",
                           "~", "", "-", ".inf", "a b", "null"}) {
    list.items.push_back(yaml::Node::of_text(text));
  }
  yaml::set(document, "list", list);
  yaml::set(document, "new", yaml::Node::of_int(-3));
  yaml::set(document, "on", yaml::Node::of_bool(true));
  EXPECT_EQ(emitted(document),
            "list:\n- stone\n- deepslate_iron_ore\n- '1'\n- 'on'\n- 'No'\n- 'y'\n- '1:2'\n- 'minecraft:chest'\n"
            "- '0x1'\n- '~'\n- ''\n- '-'\n- '.inf'\n- 'a b'\n- 'null'\n"
            "flag: yes\nnew: -3\n'on': true\n");
}

TEST(YamlDocument, EmptyStreamsMultipleDocumentsAndLimits) {
  EXPECT_EQ(parsed("# only a comment\n").kind, yaml::Kind::Mapping);
  EXPECT_EQ(parsed("- a\n").kind, yaml::Kind::Sequence);
  EXPECT_FALSE(yaml::parse("a: 1\n---\nb: 2\n"));
  auto broken = yaml::parse("a: [1, 2\n");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find(" at line "), std::string::npos) << broken.error();
  EXPECT_FALSE(yaml::parse("a: *nowhere\n"));

  // Deep nesting is an error, not a crash.
  EXPECT_FALSE(yaml::parse(std::string(100000, '[') + std::string(100000, ']')));
  auto deep = yaml::parse(std::string(150, '[') + std::string(150, ']'));
  EXPECT_TRUE(deep) << deep.error();

  // A billion laughs stops at the expansion bound.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", c, char(c - 1));
  }
  auto bomb = yaml::parse(laughs);
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().find("aliases"), std::string::npos) << bomb.error();

  // A small alias is expanded into a copy.
  const yaml::Node copied = parsed("base: &b {x: 1}\nother: *b\n");
  EXPECT_EQ(emitted(copied), "base: {x: 1}\nother: {x: 1}\n");
}

}  // namespace
