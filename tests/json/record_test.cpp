/*
 * Fixes the exact texts and bytes that the JSON record layer reads, refuses and writes. Each test
 * record describes its fields once in json_kind, and that description serves reading from text,
 * reading from a parsed document and writing. Reads from text report a line and column, reads from
 * a document do not. Small helpers turn a read into one string, so that tables of cases can
 * compare successes and refusals alike. The last tests read the same input through parse and
 * parse_arguments and require equal results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "json/number_format.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

enum class Action { Start, Stop, Restart, Backup };
// The argument's value is unused; its type selects the overload. The names stand in the order of
// the enumerators, so "restart" at index 2 is Action::Restart, and a new enumerator needs its name
// at the same place. The array is static because the returned span only points to it.
std::span<const char* const> json_enum_names(Action) {
  static const char* const names[] = {"start", "stop", "restart", "backup"};
  return names;
}

struct Inner {
  std::string a;
  std::optional<std::uint8_t> b;
  static const json::Kind& json_kind() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const json::RecordDesc desc("Inner", {
                                                    json::field<&Inner::a>("a"),
                                                    json::field<&Inner::b>("b", json::Optional),
                                                });
    return desc.kind;
  }
};

struct Sample {
  std::string id;
  std::optional<std::string> javaPath;
  std::uint16_t port = 0;
  std::uint32_t ramMb = 0;
  bool preTouchMemory = true;
  std::vector<std::string> tags;
  std::optional<double> ratio;
  std::optional<std::int32_t> offset;
  static const json::Kind& json_kind() {
    // The order here is the order of the array form and of the written members. An Optional field
    // may be missing or null. A Defaulted one may be missing and then keeps its member
    // initializer, but null is refused for it.
    static const json::RecordDesc desc("Sample", {
                                                     json::field<&Sample::id>("id"),
                                                     json::field<&Sample::javaPath>("javaPath", json::Optional),
                                                     json::field<&Sample::port>("port"),
                                                     json::field<&Sample::ramMb>("ramMb"),
                                                     json::field<&Sample::preTouchMemory>("preTouchMemory", json::Defaulted),
                                                     json::field<&Sample::tags>("tags", json::Defaulted),
                                                     json::field<&Sample::ratio>("ratio", json::Optional),
                                                     json::field<&Sample::offset>("offset", json::Optional),
                                                 });
    return desc.kind;
  }
};

// Every kind at once, for the remaining widths, maps, nested records, any values and enums.
struct Wide {
  std::uint8_t u8 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::map<std::string, std::string> props;
  Inner inner;
  std::optional<json::Any> build;
  Action action = Action::Start;
  std::optional<std::string> summary;
  static const json::Kind& json_kind() {
    // summary differs from build in the array form only: OptionalTrailing lets its element be left
    // off the end, while build needs one, if only null.
    static const json::RecordDesc desc("Wide", {
                                                   json::field<&Wide::u8>("u8"),
                                                   json::field<&Wide::u64>("u64"),
                                                   json::field<&Wide::i32>("i32"),
                                                   json::field<&Wide::props>("props"),
                                                   json::field<&Wide::inner>("inner"),
                                                   json::field<&Wide::build>("build", json::Optional),
                                                   json::field<&Wide::action>("action"),
                                                   json::field<&Wide::summary>("summary", json::OptionalTrailing),
                                               });
    return desc.kind;
  }
};

std::string text_error(std::string_view text) {
  auto r = json::from_text<Sample>(text);
  return r ? std::string("<ok>") : r.error();
}

std::string wide_error(std::string_view text) {
  auto r = json::from_text<Wide>(text);
  return r ? std::string("<ok>") : r.error();
}

// Goes through a parsed document, so repeated keys are already merged, members are sorted by key
// and positions are gone before the record is read. The check is an EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto r = json::from_value<Sample>(*v);
  return r ? std::string("<ok>") : r.error();
}

struct ErrorCase {
  const char* text;
  const char* error;
};

// The column is the number of bytes of the line taken so far. A refused scalar is reported at its
// last byte, a refused array or object just before its opening bracket, and a syntax error at the
// offending byte. A missing field is reported at the closing brace, and the first required one in
// declaration order is named.
TEST(JsonRecordText, ErrorsCarryTheSerializersTextsAndPositions) {
  // For port 70000, `{"id":"a",` takes 10 bytes, `"port":` 7 and the number 5, hence column 22.
  // Field names are case-sensitive, so RamMb is an unknown key. 18446744073709551616 is one more
  // than u64 holds and is read as a double, as is -0, so both are refused by type and not by
  // range; 1e400 exceeds even a double. The value of an unknown key is skipped but still checked
  // for syntax, as the last case shows.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\"id\":\"a\",\"port\":1}", "missing field `ramMb` at line 1 column 19"},
      {"{\"RamMb\":1,\"id\":\"a\",\"port\":1}", "missing field `ramMb` at line 1 column 29"},
      {"{\"id\":\"a\",\"id\":\"b\"}", "duplicate field `id` at line 1 column 14"},
      {"{\"id\":\"a\",\"port\":70000,\"ramMb\":1}", "invalid value: integer `70000`, expected u16 at line 1 column 22"},
      {"{\"id\":\"a\",\"port\":-1,\"ramMb\":1}", "invalid value: integer `-1`, expected u16 at line 1 column 19"},
      {"{\"id\":\"a\",\"port\":25565.0,\"ramMb\":1}",
       "invalid type: floating point `25565.0`, expected u16 at line 1 column 24"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"preTouchMemory\":null}",
       "invalid type: null, expected a boolean at line 1 column 50"},
      {"{\"id\":[1]}", "invalid type: sequence, expected a string at line 1 column 6"},
      {"{\"id\":{}}", "invalid type: map, expected a string at line 1 column 6"},
      {"{\"id\":true}", "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {"{\"id\":\"a\",\"port\":\"1\"}", "invalid type: string \"1\", expected u16 at line 1 column 20"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"{\"id\":\"a\",}", "trailing comma at line 1 column 11"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"id\" \"a\"}", "expected `:` at line 1 column 7"},
      {"{\"id\":\"a\" \"port\":1}", "expected `,` or `}` at line 1 column 11"},
      {"{\"id\":\"a", "EOF while parsing a string at line 1 column 8"},
      {"{\"id\":\"a\\q\"}", "invalid escape at line 1 column 10"},
      {"{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"\xC3\x28\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"id\":\"a\",\"port\":01}", "invalid number at line 1 column 19"},
      {"{\"id\":\"a\",\"port\":1.}", "invalid number at line 1 column 20"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2} x", "trailing characters at line 1 column 31"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2", "EOF while parsing an object at line 1 column 28"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"tags\":null}", "invalid type: null, expected a sequence at line 1 column 40"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"tags\":[\"x\",]}", "trailing comma at line 1 column 42"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"offset\":2147483648}",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 48"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"ratio\":\"x\"}", "invalid type: string \"x\", expected f64 at line 1 column 40"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":18446744073709551616}",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 47"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":1e400}", "number out of range at line 1 column 32"},
      {"{\"id\":\"a\",\"port\":-0,\"ramMb\":1}", "invalid type: floating point `-0.0`, expected u16 at line 1 column 19"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"x\":[1,{\"y\":[]}] ,\"javaPath\":5}",
       "invalid type: integer `5`, expected a string at line 1 column 59"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"x\":[1,}", "expected value at line 1 column 37"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

TEST(JsonRecordText, PositionsCountLinesAndTheBytesOfTheLine) {
  const std::string text = "{\n  \"id\": \"a\",\n  \"ramMb\": 2048.0\n}";
  EXPECT_EQ(text_error(text), "invalid type: floating point `2048.0`, expected u32 at line 3 column 17");
  EXPECT_EQ(text_error("{\n  \"id\": \"a\"\n}"), "missing field `port` at line 3 column 1");
  // Korean text counts its bytes.
  EXPECT_EQ(text_error("{\"id\":\"한\",\"id\":1}"), "duplicate field `id` at line 1 column 16");
}

TEST(JsonRecordText, ArrayForm) {
  // The length reported is the index of the first field that could not be filled. With four
  // elements, preTouchMemory and tags take their defaults as fields 4 and 5, and ratio at index 6
  // fails, hence 6. With three elements ramMb at index 3 fails at once.
  const ErrorCase cases[] = {
      // Defaulted fields may be left off the end; an optional field needs its element.
      {"[\"a\",null,1,2]", "invalid length 6, expected struct Sample with 8 elements at line 1 column 14"},
      {"[\"a\",null,1]", "invalid length 3, expected struct Sample with 8 elements at line 1 column 12"},
      {"[]", "invalid length 0, expected struct Sample with 8 elements at line 1 column 2"},
      {"[\"a\",null,1,2,true,[],null,null,1]", "trailing characters at line 1 column 33"},
      {"[\"a\",null,1,2,true,[],null,null,]", "trailing comma at line 1 column 33"},
      {"[\"a\",null,1,2,true,[],null,null]", "<ok>"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
  // An optional field that may also be left off the end.
  EXPECT_EQ(wide_error("[1,2,3,{},[\"x\",null],null,\"stop\"]"), "<ok>");
  // Six elements reach up to build; action at index 6 is required, so the read fails there and
  // summary is never reached.
  EXPECT_EQ(wide_error("[1,2,3,{},[\"x\",null],null]"),
            "invalid length 6, expected struct Wide with 8 elements at line 1 column 26");
}

TEST(JsonRecordText, ReadsKindsAndSkipsUnknownKeys) {
  // The unknown key comes first and holds nested values and an escape, so skipping it must end
  // exactly at its closing brace for the members after it to be read.
  auto r = json::from_text<Sample>(
      "{\"later\":{\"deep\":[1,[2,{\"x\":null}]],\"s\":\"\\u00e9\"},\"id\":\"\\ud55c\\n\",\"port\":25565,"
      "\"ramMb\":2048,\"javaPath\":null,\"tags\":[\"x\",\"y\"],\"ratio\":0.5,\"offset\":-3}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "한\n");
  // An explicit null reads as an empty optional, the same as a missing key.
  EXPECT_FALSE(r->javaPath);
  EXPECT_EQ(r->port, 25565);
  EXPECT_TRUE(r->preTouchMemory);  // missing: the default
  EXPECT_EQ(r->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r->ratio, 0.5);
  EXPECT_EQ(r->offset, -3);

  // The integers sit at the limits of their types, where a detour through double or a signed
  // 64-bit value would change them. inner is given in its array form and is written back as an
  // object below.
  auto w = json::from_text<Wide>(
      "{\"u8\":255,\"u64\":18446744073709551615,\"i32\":-2147483648,\"props\":{\"k\":\"1\",\"k\":\"2\"},"
      "\"inner\":[\"z\",7],\"build\":{\"b\":1,\"a\":[12345678901234567890,-1,1.5]},\"action\":\"restart\"}");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->u64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(w->i32, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(w->props.at("k"), "2");  // maps keep the last of a repeated key
  EXPECT_EQ(w->inner.a, "z");
  EXPECT_EQ(w->inner.b, 7);
  EXPECT_EQ(w->action, Action::Restart);
  // Missing in the input, yet written as null below: writing does not drop empty optionals.
  EXPECT_FALSE(w->summary);
  // Objects inside an any value come back sorted; integers keep their digits.
  EXPECT_EQ(json::to_compact(*w),
            "{\"u8\":255,\"u64\":18446744073709551615,\"i32\":-2147483648,\"props\":{\"k\":\"2\"},"
            "\"inner\":{\"a\":\"z\",\"b\":7},\"build\":{\"a\":[12345678901234567890,-1,1.5],\"b\":1},"
            "\"action\":\"restart\",\"summary\":null}");
}

TEST(JsonRecordText, EnumsAndNestedErrors) {
  // Variant names are case-sensitive. The column is the end of the text: 10 bytes up to the colon
  // and 6 for "Stop".
  EXPECT_EQ(wide_error("{\"action\":\"Stop\"}"),
            "unknown variant `Stop`, expected one of `start`, `stop`, `restart`, `backup` at line 1 column 16");
  // A value that is no text is refused with a syntax message at its first byte, not with an
  // invalid type.
  EXPECT_EQ(wide_error("{\"action\":5}"), "expected value at line 1 column 11");
  EXPECT_EQ(wide_error("{\"inner\":{\"b\":300}}"), "invalid value: integer `300`, expected u8 at line 1 column 17");
  // The nested record is complete at its own brace, column 11, so its missing field is reported
  // before the outer record's missing u8 can be.
  EXPECT_EQ(wide_error("{\"inner\":{}}"), "missing field `a` at line 1 column 11");
  EXPECT_EQ(wide_error("{\"props\":{\"k\":1}}"), "invalid type: integer `1`, expected a string at line 1 column 15");
  EXPECT_EQ(wide_error("{\"props\":[]}"), "invalid type: sequence, expected a map at line 1 column 9");
}

TEST(JsonRecordText, RecursionLimit) {
  // The outer object is one level, so 126 arrays make 127, which is accepted. That shows in the
  // error: a missing field is only found at the final brace, byte 16 + 252 + 1 = 269.
  std::string deep = "{\"u8\":1,\"build\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(wide_error(deep), "missing field `u64` at line 1 column 269");
  // One array more makes 128 levels. The read stops at the bracket that opens the last of them,
  // byte 16 + 127 = 143.
  std::string too_deep = "{\"u8\":1,\"build\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(wide_error(too_deep), "recursion limit exceeded at line 1 column 143");
}

TEST(JsonRecordValue, ErrorsWithoutPositions) {
  // The refusals match those from text except where the whole document is known beforehand: a
  // repeated key is no error, and nine elements for eight fields are refused by their count
  // instead of as trailing characters.
  const ErrorCase cases[] = {
      {"{}", "missing field `id`"},
      {"{\"id\":\"a\",\"port\":70000,\"ramMb\":1}", "invalid value: integer `70000`, expected u16"},
      {"{\"id\":\"a\",\"port\":-1,\"ramMb\":1}", "invalid value: integer `-1`, expected u16"},
      {"{\"id\":\"a\",\"port\":25565.5,\"ramMb\":1}", "invalid type: floating point `25565.5`, expected u16"},
      {"{\"id\":\"a\",\"port\":1,\"ramMb\":2,\"preTouchMemory\":null}", "invalid type: null, expected a boolean"},
      {"{\"id\":\"a\",\"id\":\"b\",\"port\":1,\"ramMb\":2}", "<ok>"},  // the last value of a repeated key wins
      // Keys are met in ascending byte order: `port` sorts before `ramMb`.
      {"{\"ramMb\":\"x\",\"port\":\"y\",\"id\":\"a\"}", "invalid type: string \"y\", expected u16"},
      {"[\"a\",null,1,2,true,[],null,null,1]", "invalid length 9, expected fewer elements in array"},
      {"[\"a\",null,1,2]", "invalid length 6, expected struct Sample with 8 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST(JsonWriting, PrettyAndCompactAreByteExact) {
  Sample s;
  s.id = "a\"\\\x1f\t";
  s.port = 25565;
  s.ramMb = 2048;
  s.tags = {"x", "한"};
  // A whole double keeps its .0, so that it reads back as a floating point number.
  s.ratio = 50.0;
  s.offset = -3;
  EXPECT_EQ(json::to_pretty(s),
            "{\n"
            "  \"id\": \"a\\\"\\\\\\u001f\\t\",\n"
            "  \"javaPath\": null,\n"
            "  \"port\": 25565,\n"
            "  \"ramMb\": 2048,\n"
            "  \"preTouchMemory\": true,\n"
            "  \"tags\": [\n"
            "    \"x\",\n"
            "    \"한\"\n"
            "  ],\n"
            "  \"ratio\": 50.0,\n"
            "  \"offset\": -3\n"
            "}");
  s.tags.clear();
  s.ratio.reset();
  EXPECT_EQ(json::to_compact(s),
            "{\"id\":\"a\\\"\\\\\\u001f\\t\",\"javaPath\":null,\"port\":25565,\"ramMb\":2048,\"preTouchMemory\":true,"
            "\"tags\":[],\"ratio\":null,\"offset\":-3}");
  // An empty array stays on one line in the indented form too.
  EXPECT_NE(json::to_pretty(s).find("\"tags\": [],\n"), std::string::npos);
  // What was read comes back identically.
  auto again = json::from_text<Sample>(json::to_pretty(s));
  ASSERT_TRUE(again) << again.error();
  // The records have no equality operator, so their written forms are compared, which covers all
  // the fields.
  EXPECT_EQ(json::to_compact(*again), json::to_compact(s));
}

// Each byte that is escaped, at every place of an eight-byte word and of the bytes after the last
// whole one, alone and beside other text, is written as the JSON library writes it.
TEST(JsonWriting, StringsAreEscapedWhereverTheCharacterFalls) {
  // Holds the 128 ASCII characters, NUL included, so the text must be built by length and not as a
  // C string.
  std::string every;
  for (int c = 0; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  const std::string around[] = {"", "한국어 é \xf0\x9f\x99\x82", every};
  for (int c = 0; c < 0x80; ++c) {
    // The lengths lie on and beside multiples of eight. At 9, for instance, the character falls on
    // each place of a whole word and then on the single byte left over.
    for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 24}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(c);
        for (const auto& other : around) {
          // Text in front changes what comes before the tested character: `every` is 128 bytes, or
          // 16 whole words, and keeps its place within the word, while the other text puts bytes
          // above 0x7F beside it.
          const std::string s = other + text + other;
          std::string checked, unchecked;
          json::append_string(checked, s);
          // Only valid UTF-8 is built here, the input on which both functions must agree.
          json::append_valid_string(unchecked, s);
          // The loops make 128 * 97 * 3 = 37248 texts, so the test stops at the first difference
          // instead of reporting each one.
          ASSERT_EQ(checked, nlohmann::json(s).dump()) << c << " at " << at << " of " << length;
          ASSERT_EQ(unchecked, checked) << c << " at " << at << " of " << length;
        }
      }
    }
  }
}

TEST(JsonWriting, InvalidUtf8IsNeverWritten) {
  Sample s;
  // The literal is split because \xFFb would be read as one longer hex escape.
  s.id = "a\xFF" "b";
  // The stray byte becomes U+FFFD, three bytes in UTF-8: 8 bytes up to the a, 3 for the
  // replacement and 3 for `b",` make the 14 compared.
  EXPECT_EQ(json::to_compact(s).substr(0, 14), "{\"id\":\"a\xEF\xBF\xBD" "b\",");
}

TEST(JsonWriting, FloatForms) {
  // Numbers are written with the fewest digits that read back as the same double. The exponent
  // form begins at 1e16 upwards and below 0.00001 downwards. JSON has no infinity or NaN, so both
  // become null.
  const std::pair<double, const char*> cases[] = {
      {50.0, "50.0"},
      {33.333333333333336, "33.333333333333336"},
      {100.0 / 3.0, "33.333333333333336"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(json::format_json_float(v), text) << v;
  // The display form never uses an exponent; the refusal texts show it, as in
  // `18446744073709552000.0` above.
  EXPECT_EQ(json::format_display_float(2048.0), "2048.0");
  EXPECT_EQ(json::format_display_float(1e20), "100000000000000000000.0");
  EXPECT_EQ(json::format_display_float(1.5e-7), "0.00000015");
}

TEST(JsonGeneric, ParseKeepsTheLastKeyAndSortsObjects) {
  auto v = json::parse("{\"b\":1,\"a\":2,\"b\":3,\"B\":4}");
  ASSERT_TRUE(v);
  // Keys are sorted by byte, so the capital B (0x42) comes before a (0x61).
  EXPECT_EQ(json::write_compact(*v), "{\"B\":4,\"a\":2,\"b\":3}");
  EXPECT_EQ(json::write_pretty(nlohmann::json::object()), "{}");
  EXPECT_EQ(json::write_pretty(nlohmann::json::parse("{\"a\":[1,{}],\"b\":{\"c\":null}}")),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": null\n  }\n}");
  EXPECT_EQ(json::parse("[1,2] 3").error(), "trailing characters at line 1 column 7");
  EXPECT_EQ(json::parse("nul").error(), "EOF while parsing a value at line 1 column 3");
  // A wrong letter in a literal is reported at that letter, whereas the shortened `nul` counts as
  // the end of input.
  EXPECT_EQ(json::parse("nulx").error(), "expected ident at line 1 column 4");
  EXPECT_EQ(json::parse("\"\\ud800\"").error(), "unexpected end of hex escape at line 1 column 8");
  // The two escapes join into the single code point U+1F600, four bytes in UTF-8.
  EXPECT_EQ(*json::parse("\"\\ud83d\\ude00\""), nlohmann::json("\xF0\x9F\x98\x80"));
  // One below the smallest signed 64-bit integer, so the number becomes a double instead of
  // wrapping round.
  auto big = json::parse("-9223372036854775809");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->is_number_float());
}

// Command arguments are parsed with byte arrays packed; every read must give what the plain document
// gives: the same values and the same refusal texts.
struct Upload {
  std::string name;
  std::optional<std::vector<std::uint8_t>> bytes;
  static const json::Kind& json_kind() {
    static const json::RecordDesc desc("Upload", {
                                                     json::field<&Upload::name>("name"),
                                                     json::field<&Upload::bytes>("bytes", json::Optional),
                                                 });
    return desc.kind;
  }
};

// Gives the value written back, or the refusal text with a prefix that compact JSON cannot begin
// with, so one string comparison covers both outcomes.
template <class T>
std::string read_as(const nlohmann::json& v) {
  auto r = json::from_value<T>(v);
  if (!r) return "error: " + r.error();
  return json::to_compact(*r);
}

TEST(JsonArguments, PackedByteArraysReadAsThePlainDocument) {
  // Beside plain byte arrays there are those that must not be packed: 256 and 2555 exceed a byte,
  // -0, 2.0 and 2E1 are floating point, and others hold text, null or arrays. Some put byte arrays
  // where the record wants something else, such as the name, so that the refusal texts are
  // compared as well.
  const char* cases[] = {
      R"({"name":"a","bytes":[0,255,7]})",
      R"({"name":"a","bytes":[0,10,99,100,200,255,0]})",
      R"({"name":"a","bytes":[1,2555,3]})",
      R"({"name":"a","bytes":[1,2,3 ,4]})",
      R"({"name":"a","bytes":[1,-0]})",
      R"({"name":"a","bytes":[1,2.0]})",
      R"({"name":"a","bytes":[1,2E1]})",
      R"({"name":"a","bytes":[]})",
      R"({"name":"a","bytes":[0]})",
      R"({"name":"a","bytes":[ 1 , 2 ,3 ]})",
      R"({"name":"a","bytes":[1,256]})",
      R"({"name":"a","bytes":[1,2,-1]})",
      R"({"name":"a","bytes":[1,2,1.5]})",
      R"({"name":"a","bytes":[1,2,1e2]})",
      R"({"name":"a","bytes":[1,2,"3"]})",
      R"({"name":"a","bytes":[1,null]})",
      R"({"name":"a","bytes":[1,[2]]})",
      R"({"name":"a","bytes":[[1,2],[3]]})",
      R"({"name":"a","bytes":[18446744073709551615]})",
      R"({"name":[1,2],"bytes":[1]})",
      R"({"name":"a","bytes":{"0":1}})",
      R"([ "a", [9, 8] ])",
      R"([[1,2]])",
      R"({"bytes":[1,2]})",
  };
  for (const char* text : cases) {
    auto plain = json::parse(text);
    auto packed = json::parse_arguments(text);
    ASSERT_TRUE(plain && packed) << text;
    // A packed array must be written as an ordinary list of numbers, with nothing to show how it
    // was stored.
    EXPECT_EQ(json::write_compact(*packed), json::write_compact(*plain)) << text;
    EXPECT_EQ(read_as<Upload>(*packed), read_as<Upload>(*plain)) << text;
    // Most of these documents are objects and are refused as a list. In [[1,2]] the inner array is
    // taken as an Upload in array form, and its first element is refused as the name.
    EXPECT_EQ(read_as<std::vector<Upload>>(*packed), read_as<std::vector<Upload>>(*plain)) << text;
    EXPECT_EQ(read_as<json::Any>(*packed), read_as<json::Any>(*plain)) << text;
    // The guard comes first because indexing by key throws on an array and would add a missing key
    // to an object.
    if (plain->is_object() && plain->contains("bytes")) {
      const auto& p = (*plain)["bytes"];
      const auto& q = (*packed)["bytes"];
      EXPECT_EQ(read_as<std::vector<std::uint8_t>>(q), read_as<std::vector<std::uint8_t>>(p)) << text;
      // The wider element type cannot take over the packed bytes as they are; each must be
      // converted to the number it stands for.
      EXPECT_EQ(read_as<std::vector<std::uint16_t>>(q), read_as<std::vector<std::uint16_t>>(p)) << text;
      EXPECT_EQ(read_as<std::string>(q), read_as<std::string>(p)) << text;
      // A record accepts the array form, so the packed bytes must also be readable element by
      // element.
      EXPECT_EQ(read_as<Inner>(q), read_as<Inner>(p)) << text;
      using ByteMap = std::map<std::string, std::uint8_t>;
      EXPECT_EQ(read_as<ByteMap>(q), read_as<ByteMap>(p)) << text;
    }
  }
  // The fast path is taken for byte values only, and a refusal still names the value.
  EXPECT_TRUE((*json::parse_arguments("[0,255]")).is_binary());
  // An empty array stays an ordinary array, and a single 256 keeps the whole array unpacked.
  EXPECT_TRUE((*json::parse_arguments("[]")).is_array());
  EXPECT_TRUE((*json::parse_arguments("[0,256]")).is_array());
  EXPECT_EQ(read_as<Upload>(*json::parse_arguments(R"({"name":"a","bytes":[1,256]})")),
            "error: invalid value: integer `256`, expected u8");
  // [1,2] is packed here, yet the refusal speaks of its first element and not of a byte array.
  EXPECT_EQ(read_as<Inner>(*json::parse_arguments("[1,2]")), "error: invalid type: integer `1`, expected a string");
}

TEST(JsonArguments, SyntaxErrorsInByteArraysAreTheSame) {
  // Each text begins as an array and breaks off or goes wrong at some point: after a comma, inside
  // a number, at the closing bracket or behind it.
  const char* cases[] = {"[1,2,", "[1,2,]", "[1 2]", "[01]",  "[1,2.]", "[1,-]", "[1,2",   "[1,2]]", "[1,x]",
                         "[1,2e]", "[1,,2]", "[,1]",  "[1,00]", "[1,2", "[255", "[1,2 ", "[1,2}", "[1,2]x", "[1,0255]"};
  for (const char* text : cases) {
    auto plain = json::parse(text);
    auto packed = json::parse_arguments(text);
    ASSERT_FALSE(plain) << text;
    ASSERT_FALSE(packed) << text;
    // The message includes line and column, so an abandoned attempt at packing must not shift the
    // position.
    EXPECT_EQ(packed.error(), plain.error()) << text;
  }
}

TEST(JsonArguments, ALargeByteArrayReadsWhole) {
  std::string text = "[";
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 200000; ++i) {
    // The cast keeps the value modulo 256: i = 37 gives 259 and stores 3. As 7 is odd, any 256
    // elements in a row run through every byte value, with one, two and three digits mixed.
    expected.push_back(static_cast<std::uint8_t>(i * 7));
    text += std::to_string(expected.back()) + ',';
  }
  // Replaces the comma after the last element, which would otherwise be a syntax error.
  text.back() = ']';
  auto packed = json::parse_arguments(text);
  ASSERT_TRUE(packed);
  auto bytes = json::from_value<std::vector<std::uint8_t>>(*packed);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, expected);
}

}  // namespace
