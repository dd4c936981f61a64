/*
 * Checks how a RuntimeConfig is read and written, down to the exact error text. The same JSON goes
 * through two readers: one works on the text and adds a line and column to its errors, the other
 * works on an already parsed value and has no position to give. The first test holds the rules
 * both share, the second the cases where they part. The rest covers defaults, the compact and
 * indented forms, and a round trip through runtime.json in a temporary folder.
 */
#include "commands/models/runtime_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/files/launch_configs.h"
#include "commands/models/stored_file.h"
#include "commands/storage/server_records.h"
#include "record_cases.h"

namespace {

using record_cases::kOk;

// An object with the seven keys that have no default; `ramMb` and `port` replaceable.
std::string config_object(std::string_view ram = "2048", std::string_view port = "25565", std::string_view extra = "") {
  // The arguments are pasted in as raw JSON, so a string must bring its own quotes ("\"2048\"")
  // and `extra` must begin with a comma. `javaPath` and `preTouchMemory` are not written, which
  // leaves them to their defaults unless `extra` adds them.
  return std::string("{\"ramMb\":") + std::string(ram) + ",\"port\":" + std::string(port) +
         ",\"encoding\":\"UTF-8\",\"jarName\":\"server.jar\",\"nogui\":true,\"extraArgs\":\"\"" + std::string(extra) + "}";
}

// Both forms accept and refuse the same values; only positions differ.
TEST(RuntimeConfigRecord, ValueRulesHoldInBothForms) {
  // `text` is a std::string because most rows are built at run time; a pointer into
  // config_object's result would dangle once the table is built.
  struct Row {
    std::string text;
    const char* outcome;  // without a position
  };
  // The limits come in pairs: 4294967295 fits u32 and one more does not, 65535 fits u16 and 65536
  // does not. A number with a point or exponent is refused even when whole: 2e3 is reported as
  // 2000.0. Null is accepted for `javaPath` but not for `preTouchMemory`, although both keys may
  // be left out. In array form seven values are enough, since the eighth has a default, and six
  // are not.
  const Row rows[] = {
      {config_object("0"), kOk},
      {config_object("4294967295"), kOk},
      {config_object("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {config_object("-1"), "invalid value: integer `-1`, expected u32"},
      {config_object("2048.0"), "invalid type: floating point `2048.0`, expected u32"},
      {config_object("2e3"), "invalid type: floating point `2000.0`, expected u32"},
      {config_object("\"2048\""), "invalid type: string \"2048\", expected u32"},
      {config_object("1", "65535"), kOk},
      {config_object("1", "65536"), "invalid value: integer `65536`, expected u16"},
      {config_object("1", "1", ",\"preTouchMemory\":null"), "invalid type: null, expected a boolean"},
      {config_object("1", "1", ",\"preTouchMemory\":false"), kOk},
      {config_object("1", "1", ",\"javaPath\":null"), kOk},
      {config_object("1", "1", ",\"javaPath\":\"\""), kOk},
      {config_object("1", "1", ",\"javaPath\":1"), "invalid type: integer `1`, expected a string"},
      {config_object("1", "1", ",\"xms\":\"512M\""), kOk},
      {"{\"ramMb\":1,\"port\":1,\"encoding\":\"UTF-8\",\"jarName\":\"a\",\"nogui\":true,\"extraArgs\":[\"-X\"]}",
       "invalid type: sequence, expected a string"},
      {"{\"ramMb\":1,\"port\":1,\"encoding\":\"UTF-8\",\"jarName\":\"a\",\"nogui\":true}", "missing field `extraArgs`"},
      {"{\"ramMb\":1,\"encoding\":\"UTF-8\",\"nogui\":true,\"extraArgs\":\"\"}", "missing field `port`"},
      {"{\"RamMb\":1,\"port\":1,\"encoding\":\"UTF-8\",\"jarName\":\"a\",\"nogui\":true,\"extraArgs\":\"\"}",
       "missing field `ramMb`"},
      {"[null,1,2,\"UTF-8\",\"a\",true,\"\"]", kOk},
      {"[null,1,2,\"UTF-8\",\"a\",true,\"\",false]", kOk},
      {"[null,1,2,\"UTF-8\",\"a\",true]", "invalid length 6, expected struct RuntimeConfig with 8 elements"},
      {"[]", "invalid length 0, expected struct RuntimeConfig with 8 elements"},
      {"[null,1,2,\"UTF-8\",\"a\",true,\"\",null]", "invalid type: null, expected a boolean"},
      {"true", "invalid type: boolean `true`, expected struct RuntimeConfig"},
      {"null", "invalid type: null, expected struct RuntimeConfig"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(record_cases::from_value<RuntimeConfig>(row.text), row.outcome) << row.text;
    std::string text = record_cases::from_text<RuntimeConfig>(row.text);
    // Cuts the position off so that one expected text serves both readers. For "<ok>" find returns
    // npos, and substr then keeps the whole string.
    EXPECT_EQ(text.substr(0, text.find(" at line ")), row.outcome) << row.text;
    // The string_view makes this a comparison of characters; two const char* would be compared by
    // address.
    if (std::string_view(row.outcome) != kOk) {
      // Each row is a single line of JSON, so the line must be 1. The column depends on the row
      // and is left open here.
      EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << text;
    }
  }
}

TEST(RuntimeConfigRecord, WhereTheFormsDiffer) {
  // One value more than the eight fields. The text reader stops at that ninth value, the `1` in
  // column 36. Both strings are named variables because Case keeps only a pointer to its text.
  const std::string nine = "[null,1,2,\"UTF-8\",\"a\",true,\"\",true,1]";
  // `ramMb` comes first as 1 and again at the end as 3. The text reader refuses the second key at
  // its closing quote, column 97.
  const std::string twice = config_object("1", "2", ",\"ramMb\":3");
  // A command argument: too long an array and a repeated key.
  EXPECT_EQ(record_cases::from_value<RuntimeConfig>(nine), "invalid length 9, expected fewer elements in array");
  // Parsing keeps one value for a key and the later one wins, so the record reader sees 3 and
  // never learns of the repeat.
  EXPECT_EQ(record_cases::read_value_ok<RuntimeConfig>(twice).ramMb, 3u);
  // A stored file.
  record_cases::expect_text_cases<RuntimeConfig>({
      {nine.c_str(), "trailing characters at line 1 column 36"},
      {"[null,1,2,\"UTF-8\",\"a\",true,\"\",true,]", "trailing comma at line 1 column 36"},
      {twice.c_str(), "duplicate field `ramMb` at line 1 column 97"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n\n  ", "EOF while parsing a value at line 3 column 2"},
      {"{\n  \"ramMb\": 2048.0\n}", "invalid type: floating point `2048.0`, expected u32 at line 2 column 17"},
  });
  // Keys of a command argument are met in byte order: `port` before `ramMb`.
  EXPECT_EQ(record_cases::from_value<RuntimeConfig>("{\"ramMb\":-1,\"port\":-1}"), "invalid value: integer `-1`, expected u16");
}

TEST(RuntimeConfigRecord, DefaultsAndWrittenForms) {
  auto missing = record_cases::read_text_ok<RuntimeConfig>(config_object());
  EXPECT_TRUE(missing.preTouchMemory);
  EXPECT_FALSE(missing.javaPath);
  // Ties config_object's default arguments to the shared text of a new server's file: changing one
  // without the other fails here.
  EXPECT_EQ(json::to_pretty(missing), launch_test::kNewServerRuntimeJson);
  EXPECT_TRUE(record_cases::read_value_ok<RuntimeConfig>(config_object()).preTouchMemory);

  // All eight values given by position, with the last one false so that it differs from its
  // default of true.
  auto eighth = record_cases::read_value_ok<RuntimeConfig>("[\"\",1,2,\"UTF-8\",\"a\",false,\"-Xss1M\",false]");
  // Holds only if the path is present and empty; an absent path would not equal "".
  EXPECT_EQ(eighth.javaPath, "");
  EXPECT_FALSE(eighth.preTouchMemory);
  // The reply: compact, starting with javaPath; an empty path stays an empty text.
  EXPECT_EQ(json::to_compact(eighth),
            "{\"javaPath\":\"\",\"ramMb\":1,\"port\":2,\"encoding\":\"UTF-8\",\"jarName\":\"a\",\"nogui\":false,"
            "\"extraArgs\":\"-Xss1M\",\"preTouchMemory\":false}");
  // Sixteen characters reach just past the null, so this checks that an absent path is written and
  // that it is the first key.
  EXPECT_EQ(json::to_compact(missing).substr(0, 16), "{\"javaPath\":null");

  // A Writer made with false must give the same text as json::to_compact.
  json::Writer w(false);
  serialize_runtime_config(w, eighth);
  EXPECT_EQ(w.text(), json::to_compact(eighth));
}

// Writes over an existing file, reads it back, then removes it to see both errors.
TEST(RuntimeConfigFile, ReadsAndWritesRuntimeJsonInPlace) {
  record_cases::TempFolder folder;
  RuntimeConfig c;
  c.javaPath = "C:\\Java\\자바\\bin\\java.exe";
  c.ramMb = 4096;
  c.port = 25570;
  c.encoding = "UTF-8";
  c.jarName = "paper.jar";
  c.nogui = true;
  c.extraArgs = "-XX:+UseG1GC \"-Dname=a b\"";
  // The old content is far longer than the new. If the writer did not cut the file to its new
  // length, some of the x's would remain after the closing brace.
  ASSERT_TRUE(stored_file::write_text(folder.path() / "runtime.json", std::string(4000, 'x')));
  ASSERT_TRUE(write_runtime_config_file(folder.path(), c));
  // `preTouchMemory` was not set on `c`, so its default of true is expected. The text ends at the
  // brace, with no newline after it.
  const std::string expected =
      "{\n"
      "  \"javaPath\": \"C:\\\\Java\\\\자바\\\\bin\\\\java.exe\",\n"
      "  \"ramMb\": 4096,\n"
      "  \"port\": 25570,\n"
      "  \"encoding\": \"UTF-8\",\n"
      "  \"jarName\": \"paper.jar\",\n"
      "  \"nogui\": true,\n"
      "  \"extraArgs\": \"-XX:+UseG1GC \\\"-Dname=a b\\\"\",\n"
      "  \"preTouchMemory\": true\n"
      "}";
  EXPECT_EQ(testing_support::read_file(folder.path() / "runtime.json"), expected);
  // The reader takes an open folder handle, whereas the writer takes a path.
  auto back = read_runtime_config_file(folder.held());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_pretty(*back), expected);

  std::filesystem::remove(folder.path() / "runtime.json");
  EXPECT_EQ(read_runtime_config_file(folder.held()).error(), "No such file or directory (os error 2)");
  // The folder "gone" does not exist, and the writer must report that instead of creating it.
  EXPECT_EQ(write_runtime_config_file(folder.path() / "gone", c).error(), "No such file or directory (os error 2)");
}

}  // namespace
