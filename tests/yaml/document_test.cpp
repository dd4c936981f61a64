/*
 * Checks the YAML layer through its public calls: `parse` turns text into a `Node` tree, `find`
 * and `set` read and change it, `emit` writes it back, and `weigh` counts what it costs. Most
 * tests go through the two helpers `parsed` and `emitted`, which report a failure and hand back an
 * empty result, so the tests themselves compare only kinds, text or weights. The later tests pin
 * one budget from three sides: `parse` refuses input past it, `weigh` gives the exact counts, and
 * `emit` refuses a tree that has grown past it.
 */
#include "yaml/document.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so only compile in void
// functions. After a failure the caller goes on with a default `Node`, so a `find` on it may give
// null.
yaml::Node parsed(std::string_view text) {
  auto document = yaml::parse(text);
  EXPECT_TRUE(document) << document.error().text;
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
  // Pins the YAML 1.2 reading: `yes`, `on` and `1:20` are text, though YAML 1.1 readers take them
  // for booleans and a base-60 number. The long pair sits on the unsigned 64-bit edge: 2^64-1 is
  // still UInt, and one more becomes Float.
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
    // An empty source gives `value: ` with nothing after it, which is how the Null case for a
    // missing value is reached.
    const yaml::Node document = parsed(std::string("value: ") + c.source + "\n");
    const yaml::Node* value = yaml::find(document, "value");
    // Has to be an ASSERT, since the next line dereferences the pointer.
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
  // Only the comment is put in front of `kept`, so equality shows that it is dropped and every
  // other byte survives, such as `0012` not turning into `12`.
  EXPECT_EQ(emitted(parsed("# a comment\n" + kept)), kept);
}

TEST(YamlDocument, NewValuesAreQuotedWhereAnyReaderCouldTakeThemForSomethingElse) {
  yaml::Node document = parsed("list: [x]\nflag: yes\n");
  yaml::Node list = yaml::Node::sequence();
  for (const char* text : {"stone", "deepslate_iron_ore", "1", "on", "No", "y", "1:2", "minecraft:chest", "0x1",
                           "~", "", "-", ".inf", "a b", "null"}) {
    list.items.push_back(yaml::Node::of_text(text));
  }
  // `list` exists already, so it keeps its place ahead of `flag`, but the new node brings its own
  // block style in place of `[x]`. The two keys set next are new and go to the end.
  yaml::set(document, "list", list);
  yaml::set(document, "new", yaml::Node::of_int(-3));
  yaml::set(document, "on", yaml::Node::of_bool(true));
  // Quoting applies to new values and new keys (`'on'`), while the parsed `flag: yes` keeps its
  // source text unquoted.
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
  EXPECT_NE(broken.error().text.find(" at line "), std::string::npos) << broken.error().text;
  // Tells a plain syntax error apart from a refusal for size, which the alias case below must
  // report as over budget.
  EXPECT_FALSE(broken.error().over_budget);
  EXPECT_FALSE(yaml::parse("a: *nowhere\n"));

  // Deep nesting is an error, not a crash.
  EXPECT_FALSE(yaml::parse(std::string(100000, '[') + std::string(100000, ']')));
  auto deep = yaml::parse(std::string(150, '[') + std::string(150, ']'));
  EXPECT_TRUE(deep) << deep.error().text;

  // A billion laughs stops at the expansion bound.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line aliases the one before ten times. `a` holds 10 scalars, `b` 100, and after nine such
  // steps `j` would stand for 10^10.
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", c, char(c - 1));
  }
  auto bomb = yaml::parse(laughs);
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().text.find("aliases"), std::string::npos) << bomb.error().text;
  EXPECT_TRUE(bomb.error().over_budget);

  // A small alias is expanded into a copy.
  const yaml::Node copied = parsed("base: &b {x: 1}\nother: *b\n");
  // Neither the anchor nor the alias is written back; each key has its own mapping, still in flow
  // style.
  EXPECT_EQ(emitted(copied), "base: {x: 1}\nother: {x: 1}\n");
}

// `levels` levels of ten-fold aliases over one scalar of `scalar_bytes` bytes: a file of about
// 1.4 KB that stands for 10^levels copies of the scalar.
std::string nested_aliases(int levels, std::size_t scalar_bytes) {
  // With `levels` 1 and `scalar_bytes` 1 the text is `l0: &l0 x`, then `l1: &l1 [*l0, ...]` with
  // ten aliases.
  std::string text = "l0: &l0 " + std::string(scalar_bytes, 'x') + "\n";
  for (int level = 1; level <= levels; ++level) {
    text += fmt::format("l{0}: &l{0} [", level);
    for (int i = 0; i < 10; ++i) text += fmt::format("{}*l{}", i ? ", " : "", level - 1);
    text += "]\n";
  }
  return text;
}

// Three items give `[x, x, x]` and a newline. The prefix supplies the key and, if wanted, an
// anchor.
std::string flow_sequence(std::size_t items, std::string_view prefix = "") {
  std::string text = std::string(prefix) + "[";
  for (std::size_t i = 0; i < items; ++i) text += i ? ", x" : "x";
  return text + "]\n";
}

// One budget for the whole document: every value and every scalar byte, those an alias expands to
// and those of the copy kept for each anchor included.
TEST(YamlDocument, TheBudgetCountsValuesAndBytesOfAliasesAndAnchorCopies) {
  struct Case {
    std::string name;
    std::string text;
    bool within;
  };
  // The scalar cases subtract one byte because the key `a` counts as well: 1 + (`kMaxTextBytes` -
  // 1) lands exactly on the limit, which is still allowed. In the last case the items alone use up
  // `kMaxValues`, so the mapping, key and sequence around them go past it.
  const Case cases[] = {
      // 10^5 copies of 1 KiB: 100 MB of text from a 1.4 KB file.
      {"bytes behind five alias levels", nested_aliases(5, 1024), false},
      {"the same with ten copies", nested_aliases(1, 1024), true},
      // 10^6 one-byte copies: few bytes, too many values.
      {"values behind six alias levels", nested_aliases(6, 1), false},
      {"a scalar of 16 MiB", "a: " + std::string(yaml::kMaxTextBytes - 1, 'x') + "\n", true},
      {"a scalar past 16 MiB", "a: " + std::string(yaml::kMaxTextBytes, 'x') + "\n", false},
      // 600,000 values fit; their copy for the anchor makes 1.2 million.
      {"a large sequence", flow_sequence(600'000, "a: "), true},
      {"the same sequence anchored", flow_sequence(600'000, "a: &big "), false},
      {"a large sequence past the values", flow_sequence(yaml::kMaxValues, "a: "), false},
  };
  for (const Case& c : cases) {
    auto document = yaml::parse(c.text);
    if (c.within) {
      ASSERT_TRUE(document) << c.name << ": " << document.error().text;
      // Ties the parser's own counting to `weigh`: a document that `parse` accepts must also be
      // within budget when its finished tree is weighed.
      EXPECT_TRUE(yaml::within_budget(yaml::weigh(*document))) << c.name;
    } else {
      ASSERT_FALSE(document) << c.name;
      EXPECT_TRUE(document.error().over_budget) << c.name << ": " << document.error().text;
      EXPECT_NE(document.error().text.find(" at line "), std::string::npos) << document.error().text;
    }
  }
}

TEST(YamlDocument, WeightCountsEveryValueTagAndScalarByte) {
  struct Case {
    const char* text;
    std::size_t values, text_bytes;
  };
  // Keys, containers and tags each count as a value. In the second case the mapping, key, tag and
  // scalar make 4, and `!t` adds 2 bytes. Quotes add none, so `'c d'` is 3 bytes. In the last case
  // the alias counts as a full copy: 1 mapping, 2 keys and twice 3 values make 9, while the
  // anchor's name weighs nothing.
  const Case cases[] = {
      {"a: 1\n", 3, 2},
      {"key: !t value\n", 4, 3 + 2 + 5},
      {"list: [ab, 'c d', \"e\"]\n", 6, 4 + 2 + 3 + 1},
      {"base: &b {x: 12}\nother: *b\n", 9, 4 + 1 + 2 + 5 + 1 + 2},
  };
  for (const Case& c : cases) {
    const yaml::Weight weight = yaml::weigh(parsed(c.text));
    EXPECT_EQ(weight.values, c.values) << c.text;
    EXPECT_EQ(weight.text_bytes, c.text_bytes) << c.text;
  }
}

// What is written can always be read back: a tree past the budget is not written at all.
TEST(YamlDocument, EmitRefusesATreePastTheBudget) {
  // Starts exactly at the byte limit, so the tree can still be written and read back. The key `b`
  // and its value `y` then add two bytes, enough for `emit` to refuse.
  yaml::Node document = parsed("a: " + std::string(yaml::kMaxTextBytes - 1, 'x') + "\n");
  const std::string text = emitted(document);
  EXPECT_TRUE(yaml::parse(text));
  yaml::set(document, "b", yaml::Node::of_text("y"));
  auto refused = yaml::emit(document);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("values or"), std::string::npos) << refused.error();
}

}  // namespace
