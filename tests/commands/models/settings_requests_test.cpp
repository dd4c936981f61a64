/*
 * Checks how the settings and market search records are read from JSON, mainly through tables that
 * pair an input with either kOk or the exact error text. The record_cases helpers do the reading,
 * and further checks look at the resulting fields, their order and the written form. The last test
 * reads command arguments one after another, where the error also names the command and the
 * argument at fault.
 */
#include "commands/models/settings_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/models/command_args.h"
#include "record_cases.h"

namespace {

using record_cases::kOk;

// Property values must already be strings, so numbers, booleans and null are refused rather than
// converted. An empty map passes, but an absent or null one does not. In array form the single
// element is the map itself, and too few elements gives a different message from too many.
TEST(ServerPropertiesPayloadRecord, ReaderCases) {
  record_cases::expect_value_cases<ServerPropertiesPayload>({
      {"{\"properties\":{\"max-players\":\"20\"}}", kOk},
      {"{\"properties\":{\"max-players\":20}}", "invalid type: integer `20`, expected a string"},
      {"{\"properties\":{\"pvp\":true}}", "invalid type: boolean `true`, expected a string"},
      {"{\"properties\":{\"motd\":null}}", "invalid type: null, expected a string"},
      {"{\"properties\":{\"a\":[]}}", "invalid type: sequence, expected a string"},
      {"{\"properties\":{}}", kOk},
      {"{\"props\":{}}", "missing field `properties`"},
      {"{\"properties\":null}", "invalid type: null, expected a map"},
      {"{\"properties\":[]}", "invalid type: sequence, expected a map"},
      {"[{\"a\":\"1\"}]", kOk},
      {"[]", "invalid length 0, expected struct ServerPropertiesPayload with 1 element"},
      {"[{},{}]", "invalid length 2, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct ServerPropertiesPayload"},
  });
}

TEST(ServerPropertiesPayloadRecord, EntriesComeOutInByteOrderAndKeepTheLastValue) {
  // `motd` appears twice and only its later value, `last`, survives. Byte order puts the empty key
  // first and `Level-name` before `difficulty`, because uppercase letters have lower byte values
  // than lowercase ones. Empty keys, empty values and surrounding spaces are kept as they are.
  auto p = record_cases::read_value_ok<ServerPropertiesPayload>(
      "{\"properties\":{\"motd\":\"a\\nb\",\"Level-name\":\"\",\"difficulty\":\"easy\",\"motd\":\"last\",\"\":\" x \"}}");
  std::vector<std::pair<std::string, std::string>> entries(p.properties.begin(), p.properties.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"", " x "}, {"Level-name", ""}, {"difficulty", "easy"}, {"motd", "last"}}));
}

// The nine keys, any of which a case replaces by appending it again (the last value wins).
std::string anti_xray(std::string_view extra = "") {
  // The closing brace is added after `extra`, so an appended fragment has to begin with a comma,
  // as in `,"engineMode":255`, to form a valid object.
  return std::string("{\"enabled\":true,\"engineMode\":2,\"maxBlockHeight\":64,\"updateRadius\":2,\"lavaObscures\":false,"
                     "\"usePermission\":false,\"protectNether\":true,\"hiddenBlocks\":[\"diamond_ore\"],"
                     "\"replacementBlocks\":[\"stone\",\"stone\",\"\"]") +
         std::string(extra) + "}";
}

TEST(AntiXrayConfigRecord, ReaderCases) {
  struct Row {
    std::string text;
    const char* outcome;
  };
  // Numbers are limited only by their integer type here: engineMode takes 0 and 255 but not 256,
  // and maxBlockHeight fails one step outside either end of the i32 range. A value written as 2.0
  // is refused although it is whole. In the row with two bad fields, the expected error belongs to
  // `enabled` even though `usePermission` comes earlier in the text, since fields are met in
  // sorted key order.
  const Row rows[] = {
      {anti_xray(), kOk},
      {anti_xray(",\"engineMode\":255"), kOk},
      {anti_xray(",\"engineMode\":256"), "invalid value: integer `256`, expected u8"},
      {anti_xray(",\"engineMode\":0"), kOk},
      {anti_xray(",\"maxBlockHeight\":-64"), kOk},
      {anti_xray(",\"maxBlockHeight\":2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {anti_xray(",\"maxBlockHeight\":-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {anti_xray(",\"updateRadius\":2.0"), "invalid type: floating point `2.0`, expected u8"},
      {anti_xray(",\"hiddenBlocks\":[1]"), "invalid type: integer `1`, expected a string"},
      {anti_xray(",\"hiddenBlocks\":null"), "invalid type: null, expected a sequence"},
      {anti_xray(",\"hiddenBlocks\":\"stone\""), "invalid type: string \"stone\", expected a sequence"},
      {anti_xray(",\"hiddenBlocks\":[]"), kOk},
      {anti_xray(",\"extra\":1"), kOk},
      {"{\"enabled\":true,\"engineMode\":2,\"maxBlockHeight\":64,\"updateRadius\":2,\"lavaObscures\":false,"
       "\"usePermission\":false,\"hiddenBlocks\":[],\"replacementBlocks\":[]}",
       "missing field `protectNether`"},
      // `enabled` sorts before `usePermission`.
      {anti_xray(",\"usePermission\":\"no\",\"enabled\":1"), "invalid type: integer `1`, expected a boolean"},
      {"[true,1,-64,2,false,false,true,[],[]]", kOk},
      {"[true,1,-64,2,false,false,true,[]]", "invalid length 8, expected struct AntiXrayConfig with 9 elements"},
      {"[true,1,-64,2,false,false,true,[],[],1]", "invalid length 10, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct AntiXrayConfig"},
  };
  for (const auto& row : rows) EXPECT_EQ(record_cases::from_value<AntiXrayConfig>(row.text), row.outcome) << row.text;

  auto c = record_cases::read_value_ok<AntiXrayConfig>(anti_xray(",\"maxBlockHeight\":-64"));
  EXPECT_EQ(c.maxBlockHeight, -64);
  // The list is kept exactly as given, including the repeated entry and the empty string.
  EXPECT_EQ(c.replacementBlocks, (std::vector<std::string>{"stone", "stone", ""}));
  // Output follows the same field order as the array form, not the sorted order seen when reading
  // an object.
  EXPECT_EQ(json::to_compact(c),
            "{\"enabled\":true,\"engineMode\":2,\"maxBlockHeight\":-64,\"updateRadius\":2,\"lavaObscures\":false,"
            "\"usePermission\":false,\"protectNether\":true,\"hiddenBlocks\":[\"diamond_ore\"],"
            "\"replacementBlocks\":[\"stone\",\"stone\",\"\"]}");
}

TEST(MarketSearchRequestRecord, ReaderCases) {
  // Left without its closing brace so that each row can append a repeated or unknown key before
  // ending the object.
  const std::string full =
      "{\"serverId\":\"s\",\"gameVersion\":\"1.21.1\",\"query\":\"map\",\"kind\":\"plugin\",\"categories\":[],"
      "\"sort\":\"relevance\",\"offset\":0,\"limit\":20";
  struct Row {
    std::string text;
    const char* outcome;
  };
  // The reader puts no page-size cap on `limit`, as 1000000 passes, but a negative `offset` fails
  // because the field is unsigned. The array rows hold 8, 7 and 9 elements, covering the exact
  // length and one to either side.
  const Row rows[] = {
      {full + "}", kOk},
      {full + ",\"limit\":1000000}", kOk},
      {full + ",\"offset\":-1}", "invalid value: integer `-1`, expected u32"},
      {full + ",\"categories\":[\"a\",2]}", "invalid type: integer `2`, expected a string"},
      {full + ",\"x\":null}", kOk},
      {"{\"serverId\":\"s\",\"gameVersion\":\"1\",\"query\":\"\",\"kind\":\"mod\",\"categories\":[],\"sort\":\"\",\"offset\":0}",
       "missing field `limit`"},
      {"[\"s\",\"1.21.1\",\"\",\"mod\",[\"x\"],\"downloads\",0,20]", kOk},
      {"[\"s\",\"1.21.1\",\"\",\"mod\",[\"x\"],\"downloads\",0]", "invalid length 7, expected struct MarketSearchRequest with 8 elements"},
      {"[\"s\",\"1.21.1\",\"\",\"mod\",[\"x\"],\"downloads\",0,20,1]", "invalid length 9, expected fewer elements in array"},
      {"\"s\"", "invalid type: string \"s\", expected struct MarketSearchRequest"},
  };
  for (const auto& row : rows) EXPECT_EQ(record_cases::from_value<MarketSearchRequest>(row.text), row.outcome) << row.text;
  // In the array form `offset` is the seventh element and `limit` the eighth, so 40 must land in
  // `offset`. Repeated categories stay in the order given.
  auto r = record_cases::read_value_ok<MarketSearchRequest>("[\"s\",\"1.21.1\",\"q\",\"mod\",[\"b\",\"a\",\"b\"],\"downloads\",40,20]");
  EXPECT_EQ(r.categories, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(r.offset, 40u);
}

// The save commands read `serverId` before their record, so its fault is reported first.
TEST(SettingsRequestArgs, ServerIdIsReadBeforeTheRecord) {
  auto args = json::parse("{\"serverId\":5,\"config\":null}");
  ASSERT_TRUE(args);
  // Returns the first error met, or kOk when both reads succeed. It captures `args` by reference,
  // so each later call sees the edits made between the expectations.
  auto read_both = [&]() -> std::string {
    auto id = read_arg<std::string>(*args, "save_anti_xray_config", "serverId");
    if (!id) return id.error();
    auto config = read_arg<AntiXrayConfig>(*args, "save_anti_xray_config", "config");
    return config ? std::string(kOk) : config.error();
  };
  // Both arguments are bad at this point, since `config` is null, yet only the `serverId` error
  // comes back.
  EXPECT_EQ(read_both(), "invalid args `serverId` for command `save_anti_xray_config`: invalid type: integer `5`, expected a string");
  (*args)["serverId"] = "s";
  // With `serverId` repaired, the read gets as far as `config`, whose null is reported as a wrong
  // type.
  EXPECT_EQ(read_both(),
            "invalid args `config` for command `save_anti_xray_config`: invalid type: null, expected struct AntiXrayConfig");
  args->erase("config");
  // A key that is absent gets its own message, distinct from the one for a key that is present but
  // null.
  EXPECT_EQ(read_both(),
            "invalid args `config` for command `save_anti_xray_config`: command save_anti_xray_config missing required key config");
}

}  // namespace
