/*
 * Checks reading and writing of the market's lock record, a short header with a list of installed
 * items. Helpers build the input: one wraps item text in a valid header, another varies a member
 * of kItem. Reading goes straight from text, so repeated fields are refused and errors have a
 * position, which the table leaves out of its comparison. The write test then checks field order
 * in pretty and compact form.
 */
#include "commands/models/market_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "record_cases.h"

namespace {

using record_cases::kOk;

// Written without blanks and in the record's field order, because the write test also expects it
// as compact output. Reordering or spacing it would break that comparison.
constexpr const char* kItem =
    "{\"projectId\":\"P\",\"title\":\"Chunky\",\"versionId\":\"V\",\"versionNumber\":\"1.4.0\",\"fileName\":\"Chunky.jar\","
    "\"sha512\":\"ab\",\"loader\":\"paper\",\"kind\":\"plugin\",\"required\":false,\"installedAt\":\"2026-01-01T10:00:00+09:00\"}";

// Item text is pasted between the brackets as it stands, so a caller with several items supplies
// the commas.
std::string lock_with_items(std::string_view items) {
  return std::string("{\"minecraftVersion\":\"1.21.1\",\"core\":\"paper\",\"kind\":\"plugin\",\"items\":[") + std::string(items) +
         "]}";
}

// The item with one member's text replaced.
std::string item_with(std::string_view from, std::string_view to) {
  // The text to replace has to occur in kItem, since otherwise find gives npos and replace throws
  // std::out_of_range. To remove a member, it must include one adjoining comma, such as the one
  // after projectId or the one before installedAt, or the JSON breaks.
  std::string item = kItem;
  item.replace(item.find(from), from.size(), to);
  return item;
}

std::string lock_error(std::string_view text) {
  // Cuts off the position. An outcome without " at line " stays whole, because find then gives
  // npos and substr takes everything.
  std::string e = record_cases::from_text<MarketLock>(text);
  return e.substr(0, e.find(" at line "));
}

TEST(MarketLockRecord, ReadingTheLockFile) {
  struct Row {
    std::string text;
    const char* outcome;
  };
  // Of several absent keys the first in record order is named: the row without core and items
  // reports core. In the array form three elements are too few, while a fifth counts as trailing
  // characters after a complete record.
  const Row rows[] = {
      {lock_with_items(""), kOk},
      {lock_with_items(kItem), kOk},
      {lock_with_items(std::string(kItem) + "," + kItem), kOk},  // duplicates are the market's to judge
      {"{\"minecraftVersion\":\"1\",\"core\":\"paper\",\"kind\":\"plugin\",\"items\":[],\"format\":{\"v\":[2]}}", kOk},
      {"{\"items\":[],\"kind\":\"mod\",\"core\":\"fabric\",\"minecraftVersion\":\"1.20.1\"}", kOk},
      {"{\"minecraftVersion\":\"1\",\"core\":\"paper\",\"items\":[]}", "missing field `kind`"},
      {"{\"minecraftVersion\":\"1\",\"kind\":\"plugin\"}", "missing field `core`"},
      {"{\"minecraftVersion\":\"1\",\"core\":\"paper\",\"kind\":\"plugin\",\"kind\":\"plugin\",\"items\":[]}",
       "duplicate field `kind`"},
      {"[\"1.21.1\",\"paper\",\"plugin\",[]]", kOk},
      {"[\"1.21.1\",\"paper\",\"plugin\"]", "invalid length 3, expected struct MarketLock with 4 elements"},
      {"[\"1.21.1\",\"paper\",\"plugin\",[],5]", "trailing characters"},
      {"null", "invalid type: null, expected struct MarketLock"},
      {"{\"minecraftVersion\":\"1\",\"core\":\"paper\",\"kind\":\"plugin\",\"items\":null}",
       "invalid type: null, expected a sequence"},
      {"{\"minecraftVersion\":null,\"core\":\"paper\",\"kind\":\"plugin\",\"items\":[]}",
       "invalid type: null, expected a string"},
      // Items: the first one that fails ends the whole read.
      {lock_with_items(item_with("\"required\":false", "\"required\":\"true\"")),
       "invalid type: string \"true\", expected a boolean"},
      {lock_with_items(item_with(",\"installedAt\":\"2026-01-01T10:00:00+09:00\"", "")), "missing field `installedAt`"},
      {lock_with_items(item_with("\"title\":\"Chunky\"", "\"title\":null")), "invalid type: null, expected a string"},
      {lock_with_items(item_with("\"sha512\":\"ab\"", "\"sha512\":\"ab\",\"sha512\":\"ab\"")), "duplicate field `sha512`"},
      {lock_with_items(item_with("\"projectId\":\"P\",", "")), "missing field `projectId`"},
      {lock_with_items("\"P\""), "invalid type: string \"P\", expected struct MarketInstalledItem"},
      {lock_with_items("[\"P\",\"t\",\"V\",\"1\",\"f\",\"s\",\"paper\",\"plugin\",true,\"now\"]"), kOk},
      {lock_with_items("[\"P\",\"t\",\"V\",\"1\",\"f\",\"s\",\"paper\",\"plugin\",true]"),
       "invalid length 9, expected struct MarketInstalledItem with 10 elements"},
      {lock_with_items(item_with("\"loader\":\"paper\"", "\"loader\":\"paper\",\"extra\":[1,{}]")), kOk},
  };
  for (const auto& row : rows) EXPECT_EQ(lock_error(row.text), row.outcome) << row.text;
  EXPECT_EQ(record_cases::from_text<MarketLock>("{\n  \"minecraftVersion\": \"1\"\n}"),
            "missing field `core` at line 3 column 1");
}

TEST(MarketLockRecord, WrittenPrettyInTableOrder) {
  // The keys arrive in reverse order with an unknown one among them; the output has the record's
  // order and no trace of later.
  auto empty = record_cases::read_text_ok<MarketLock>(
      "{\"items\":[],\"later\":true,\"kind\":\"plugin\",\"core\":\"paper\",\"minecraftVersion\":\"1.21.1\"}");
  EXPECT_EQ(json::to_pretty(empty),
            "{\n"
            "  \"minecraftVersion\": \"1.21.1\",\n"
            "  \"core\": \"paper\",\n"
            "  \"kind\": \"plugin\",\n"
            "  \"items\": []\n"
            "}");
  auto lock = record_cases::read_text_ok<MarketLock>(lock_with_items(item_with("\"loader\":\"paper\"", "\"x\":1,\"loader\":\"paper\"")));
  ASSERT_EQ(lock.items.size(), 1u);
  // The input says false, so the true in the output can come only from the changed record.
  lock.items[0].required = true;
  EXPECT_EQ(json::to_pretty(lock),
            "{\n"
            "  \"minecraftVersion\": \"1.21.1\",\n"
            "  \"core\": \"paper\",\n"
            "  \"kind\": \"plugin\",\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"projectId\": \"P\",\n"
            "      \"title\": \"Chunky\",\n"
            "      \"versionId\": \"V\",\n"
            "      \"versionNumber\": \"1.4.0\",\n"
            "      \"fileName\": \"Chunky.jar\",\n"
            "      \"sha512\": \"ab\",\n"
            "      \"loader\": \"paper\",\n"
            "      \"kind\": \"plugin\",\n"
            "      \"required\": true,\n"
            "      \"installedAt\": \"2026-01-01T10:00:00+09:00\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // The reply of the installed list: compact items in the same order.
  lock.items[0].required = false;
  // With required back at false the item must equal kItem byte for byte, although it was read with
  // an unknown member x.
  EXPECT_EQ(json::to_compact(lock.items), std::string("[") + kItem + "]");
  // An empty lock, as handed out when no file exists.
  EXPECT_EQ(json::to_compact(MarketLock{}), "{\"minecraftVersion\":\"\",\"core\":\"\",\"kind\":\"\",\"items\":[]}");
}

}  // namespace
