/*
 * Checks how a ServerInstance is read from JSON text and written back. Most cases start from one
 * complete compact object and edit the text of a single field before parsing, so a failure points
 * at that edit. Reading accepts either an object or a positional array, while writing gives an
 * object that keeps absent optionals as null.
 */
#include "commands/models/server_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "json/record.h"

namespace {


// Kept free of spaces and in the writer's key order, because the last test compares compact output
// with this text. No value may hold a comma or closing brace, since `with` ends a value at the
// first one it meets.
constexpr const char* kFull =
    R"({"id":"a-1","name":"A","path":"/srv/a","minecraftVersion":"1.21.1","core":"paper",)"
    R"("coreDisplayName":"Paper","ramMb":2048,"port":25565,"status":"stopped","javaPath":null,)"
    R"("createdAt":"2024-05-01T12:00:00+09:00","lastStartedAt":null,"autoUpdate":false,"updateNotifications":true})";

// The full object with one key's value text replaced, or with the key left out when `value` is
// empty (never the first key).
std::string with(const std::string& key, const std::string& value) {
  std::string text = kFull;
  // Searching with both quotes and the colon keeps `core` from matching `coreDisplayName`. The key
  // must exist in kFull, as the offsets below build on this match.
  auto at = text.find("\"" + key + "\":");
  // The 3 counts two quotes and a colon: for `port`, the value begins 4 + 3 = 7 characters after
  // the opening quote.
  auto value_at = at + key.size() + 3;
  auto end = text.find_first_of(",}", value_at);
  if (value.empty()) {
    // Removes the comma before the key but leaves the delimiter after the value, so
    // `,"port":25565,` becomes a single comma and the object stays valid.
    text.erase(at - 1, end - at + 1);
  } else {
    text.replace(value_at, end - value_at, value);
  }
  return text;
}

TEST(ServerInstance, MissingOptionalsReadAsNoneAndComeBackAsNull) {
  auto without_both = json::from_text<ServerInstance>(
      R"({"id":"a","name":"A","path":"p","minecraftVersion":"1.20","core":"fabric","coreDisplayName":"Fabric",)"
      R"("ramMb":1024,"port":1,"status":"running","createdAt":"t","autoUpdate":true,"updateNotifications":false,)"
      R"("extra":{"nested":[1,2]}})");
  ASSERT_TRUE(without_both) << without_both.error();
  EXPECT_FALSE(without_both->javaPath);
  EXPECT_FALSE(without_both->lastStartedAt);
  // The unknown `extra` key is accepted on reading but is not carried into the output.
  EXPECT_EQ(json::to_compact(*without_both),
            R"({"id":"a","name":"A","path":"p","minecraftVersion":"1.20","core":"fabric","coreDisplayName":"Fabric",)"
            R"("ramMb":1024,"port":1,"status":"running","javaPath":null,"createdAt":"t","lastStartedAt":null,)"
            R"("autoUpdate":true,"updateNotifications":false})");
}

TEST(ServerInstance, ReadingFailures) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  // 65536 is one past the u16 maximum of 65535. The duplicate cases pass a replacement that itself
  // contains a second copy of the key, and the array case has 13 elements because the final
  // boolean is left out.
  const Case cases[] = {
      {with("autoUpdate", ""), "missing field `autoUpdate`"},
      {with("updateNotifications", ""), "missing field `updateNotifications`"},
      {with("coreDisplayName", ""), "missing field `coreDisplayName`"},
      {with("port", "65536"), "invalid value: integer `65536`, expected u16"},
      {with("ramMb", "\"2048\""), "invalid type: string \"2048\", expected u32"},
      {with("ramMb", "-1"), "invalid value: integer `-1`, expected u32"},
      {with("ramMb", "2048.5"), "invalid type: floating point `2048.5`, expected u32"},
      {with("id", "null"), "invalid type: null, expected a string"},
      {with("status", "\"stopped\",\"status\":\"running\""), "duplicate field `status`"},
      {with("javaPath", "null,\"javaPath\":\"/usr/bin/java\""), "duplicate field `javaPath`"},
      {"5", "invalid type: integer `5`, expected struct ServerInstance"},
      {R"(["a","A","/srv/a","1.21","paper","Paper",2048,25565,"stopped",null,"t",null,false])",
       "invalid length 13, expected struct ServerInstance with 14 elements"},
  };
  for (const auto& c : cases) {
    auto server = json::from_text<ServerInstance>(c.text);
    ASSERT_FALSE(server) << c.text;
    EXPECT_TRUE(server.error().starts_with(c.error_start)) << c.text << "\n -> " << server.error();
    // Errors from text end with a position, which shifts with each edit, so only the message start
    // and the presence of this suffix are compared.
    EXPECT_NE(server.error().find(" at line 1 column "), std::string::npos) << server.error();
  }
}

TEST(ServerInstance, ArrayFormReadsLikeTheObject) {
  auto from_object = json::from_text<ServerInstance>(with("javaPath", "\"/opt/java\""));
  auto from_array = json::from_text<ServerInstance>(
      R"(["a-1","A","/srv/a","1.21.1","paper","Paper",2048,25565,"stopped","/opt/java",)"
      R"("2024-05-01T12:00:00+09:00",null,false,true])");
  ASSERT_TRUE(from_object) << from_object.error();
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(from_array->javaPath, "/opt/java");
}

TEST(ServerInstance, WrittenFormsListEveryKeyInOrder) {
  auto server = json::from_text<ServerInstance>(kFull);
  ASSERT_TRUE(server) << server.error();
  server->lastStartedAt = "2024-05-02T08:00:00.250+09:00";
  EXPECT_EQ(json::to_pretty(*server),
            "{\n"
            "  \"id\": \"a-1\",\n"
            "  \"name\": \"A\",\n"
            "  \"path\": \"/srv/a\",\n"
            "  \"minecraftVersion\": \"1.21.1\",\n"
            "  \"core\": \"paper\",\n"
            "  \"coreDisplayName\": \"Paper\",\n"
            "  \"ramMb\": 2048,\n"
            "  \"port\": 25565,\n"
            "  \"status\": \"stopped\",\n"
            "  \"javaPath\": null,\n"
            "  \"createdAt\": \"2024-05-01T12:00:00+09:00\",\n"
            "  \"lastStartedAt\": \"2024-05-02T08:00:00.250+09:00\",\n"
            "  \"autoUpdate\": false,\n"
            "  \"updateNotifications\": true\n"
            "}");
  std::string compact = kFull;
  // The 20 is the length of `"lastStartedAt":null`: 15 for the quoted key, 1 for the colon and 4
  // for null.
  compact.replace(compact.find("\"lastStartedAt\":null"), 20, "\"lastStartedAt\":\"2024-05-02T08:00:00.250+09:00\"");
  EXPECT_EQ(json::to_compact(*server), compact);
}

}  // namespace
