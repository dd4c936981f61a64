/*
 * Checks how the two requests that start a new server are read from command arguments. The JSON is
 * first parsed into a generic value and the record is read from that, so messages have no line or
 * column and a repeated key has already shrunk to its last value. Helper create_server_error goes
 * through read_arg, whose errors are wrapped with the argument and command names; the tests that
 * read a record directly bypass that wrapper.
 */
#include "commands/models/creation_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/models/command_args.h"
#include "record_cases.h"

namespace {

using record_cases::kOk;

// The seven required keys, with room for more members.
std::string request_object(std::string_view extra = "") {
  // The extra text goes in just before the closing brace, so it needs a leading comma. A key given
  // again there overrides the value set here.
  return std::string("{\"name\":\"Lobby\",\"minecraftVersion\":\"1.21.1\",\"core\":\"paper\",\"ramMb\":2048,\"port\":25565,"
                     "\"eulaAccepted\":true,\"installRecommendedMods\":false") +
         std::string(extra) + "}";
}

// The request as `create_server` receives it: under `request` in the argument object.
std::string create_server_error(std::string_view request) {
  // The request is spliced in unquoted, so it may be an object, an array, a string or null. Text
  // that doesn't parse gives a marker that no row expects, so a typo in a row isn't mistaken for a
  // reader error.
  auto args = json::parse(std::string("{\"request\":") + std::string(request) + "}");
  if (!args) return "<unparsable>";
  auto r = read_arg<CreateServerRequest>(*args, "create_server", "request");
  return r ? std::string(kOk) : r.error();
}

TEST(CreateServerRequestRecord, ReaderCases) {
  const std::string with_nulls = request_object(
      ",\"folderPath\":null,\"coreVersion\":null,\"externalJarPath\":null,\"externalJarFileName\":null,\"externalJarBytes\":null");
  struct Row {
    std::string request;
    const char* outcome;  // the reader's text inside the handler's wrapper
  };
  // Ill-typed members are reported before absent ones: {"port":65536} also lacks name, yet the
  // port is named. Among absent keys the record's order decides, so name comes before port. Limits
  // are those of the integer type: port 65535 passes, and ramMb fails at 4294967296, one past the
  // u32 maximum. The value 25565.0 is refused because a floating point number isn't taken for an
  // integer, even a whole one. Array elements can't be left off, not even a null at the end.
  const Row rows[] = {
      {request_object(), kOk},
      {with_nulls, kOk},
      {request_object(",\"anything\":{\"deep\":[null]}"), kOk},
      {request_object(",\"externalJarBytes\":[80,75,3,4]"), kOk},
      {request_object(",\"externalJarBytes\":[]"), kOk},
      {request_object(",\"externalJarBytes\":[256]"), "invalid value: integer `256`, expected u8"},
      {request_object(",\"externalJarBytes\":[1,1.5]"), "invalid type: floating point `1.5`, expected u8"},
      {request_object(",\"externalJarBytes\":[-1]"), "invalid value: integer `-1`, expected u8"},
      {request_object(",\"externalJarBytes\":\"UEsDBA==\""), "invalid type: string \"UEsDBA==\", expected a sequence"},
      {request_object(",\"externalJarBytes\":{}"), "invalid type: map, expected a sequence"},
      {"{\"name\":\"a\",\"minecraftVersion\":\"1\",\"core\":\"paper\",\"ramMb\":1,\"port\":1,\"eulaAccepted\":true}",
       "missing field `installRecommendedMods`"},
      {"{\"minecraftVersion\":\"1\",\"core\":\"paper\",\"ramMb\":1,\"eulaAccepted\":true,\"installRecommendedMods\":true}",
       "missing field `name`"},
      {"{\"Name\":\"a\",\"minecraftVersion\":\"1\",\"core\":\"paper\",\"ramMb\":1,\"port\":1,\"eulaAccepted\":true,"
       "\"installRecommendedMods\":true}",
       "missing field `name`"},
      {"{\"name\":\"a\",\"minecraftVersion\":\"1\",\"core\":\"paper\",\"ramMb\":1,\"eulaAccepted\":true,"
       "\"installRecommendedMods\":true}",
       "missing field `port`"},
      {"{\"name\":\"a\",\"minecraftVersion\":\"1\",\"core\":\"paper\",\"ramMb\":1,\"port\":65535,\"eulaAccepted\":true,"
       "\"installRecommendedMods\":true}",
       kOk},
      {"{\"port\":65536}", "invalid value: integer `65536`, expected u16"},
      {"{\"port\":-1}", "invalid value: integer `-1`, expected u16"},
      {"{\"port\":\"25565\"}", "invalid type: string \"25565\", expected u16"},
      {"{\"port\":25565.0}", "invalid type: floating point `25565.0`, expected u16"},
      {"{\"ramMb\":4294967296}", "invalid value: integer `4294967296`, expected u32"},
      // Of two faulty members, the one whose key sorts first by bytes is reported.
      {"{\"name\":5,\"eulaAccepted\":\"yes\"}", "invalid type: string \"yes\", expected a boolean"},
      // A repeated key counts with its last value.
      {request_object(",\"port\":\"x\",\"port\":1"), kOk},
      {"null", "invalid type: null, expected struct CreateServerRequest"},
      {"\"Lobby\"", "invalid type: string \"Lobby\", expected struct CreateServerRequest"},
      {"[\"a\",null,\"1.21.1\",\"fabric\",2048,25565,true,true,null,null,null,null]", kOk},
      {"[\"a\",null,\"1.21.1\",\"fabric\",2048,25565,true,true,null,null,null]",
       "invalid length 11, expected struct CreateServerRequest with 12 elements"},
      {"[\"a\",null,\"1.21.1\",\"fabric\",2048,25565,true,true,null,null,null,null,1]",
       "invalid length 13, expected fewer elements in array"},
  };
  for (const auto& row : rows) {
    // Rows hold the reader's bare text, so the wrapper is put around failures here, while kOk is
    // compared as it is.
    std::string expected = row.outcome == kOk ? std::string(kOk)
                                              : "invalid args `request` for command `create_server`: " + std::string(row.outcome);
    EXPECT_EQ(create_server_error(row.request), expected) << row.request;
  }
  // The table shows that such a request is accepted, and this shows which value counts: port
  // occurs three times, as 25565, "x" and 1, and the ill-typed one in the middle does no harm.
  EXPECT_EQ(record_cases::read_value_ok<CreateServerRequest>(request_object(",\"port\":\"x\",\"port\":1")).port, 1);
}

TEST(CreateServerRequestRecord, OptionalFieldsAndTheByteList) {
  auto bare = record_cases::read_value_ok<CreateServerRequest>(request_object());
  auto nulls = record_cases::read_value_ok<CreateServerRequest>(request_object(
      ",\"folderPath\":null,\"coreVersion\":null,\"externalJarPath\":null,\"externalJarFileName\":null,\"externalJarBytes\":null"));
  // An explicit null and an absent key give the same empty optional, so both records run through
  // the same checks.
  for (const auto* r : {&bare, &nulls}) {
    EXPECT_FALSE(r->folderPath);
    EXPECT_FALSE(r->coreVersion);
    EXPECT_FALSE(r->externalJarPath);
    EXPECT_FALSE(r->externalJarFileName);
    EXPECT_FALSE(r->externalJarBytes);
  }
  EXPECT_EQ(bare.name, "Lobby");
  EXPECT_EQ(bare.ramMb, 2048u);
  EXPECT_TRUE(bare.eulaAccepted);

  // Empty text isn't treated as absent: the optional holds a value, which is the empty string.
  auto empty_folder = record_cases::read_value_ok<CreateServerRequest>(request_object(",\"folderPath\":\"\""));
  EXPECT_EQ(empty_folder.folderPath, "");

  auto bytes = record_cases::read_value_ok<CreateServerRequest>(
      request_object(",\"externalJarFileName\":\"a.jar\",\"externalJarBytes\":[80,75,3,4]"));
  EXPECT_EQ(bytes.externalJarBytes, (std::vector<std::uint8_t>{80, 75, 3, 4}));
  // An empty array gives a list without bytes and not an empty optional. The ASSERT has to come
  // first because the line after it dereferences the optional.
  auto none = record_cases::read_value_ok<CreateServerRequest>(request_object(",\"externalJarBytes\":[]"));
  ASSERT_TRUE(none.externalJarBytes);
  EXPECT_TRUE(none.externalJarBytes->empty());

  // The array form reads the same record as the object form.
  auto array = record_cases::read_value_ok<CreateServerRequest>(
      "[\"Lobby\",null,\"1.21.1\",\"paper\",2048,25565,true,false,null,null,null,null]");
  EXPECT_EQ(json::to_compact(array), json::to_compact(bare));
}

TEST(CreateModpackServerRequestRecord, ReaderCases) {
  // The array form needs exactly seven elements: six are too few, and an eighth is refused even
  // when it is null. An eulaAccepted of false reads without complaint, since the reader checks the
  // type and not the answer.
  record_cases::expect_value_cases<CreateModpackServerRequest>({
      {"{\"sourceServerId\":\"s\",\"projectId\":\"p\",\"minecraftVersion\":\"1.20.1\",\"name\":\"n\",\"ramMb\":4096,"
       "\"port\":25566,\"eulaAccepted\":false}",
       kOk},
      {"{\"projectId\":\"p\",\"minecraftVersion\":\"1.20.1\",\"name\":\"n\",\"ramMb\":4096,\"port\":25566,\"eulaAccepted\":false}",
       "missing field `sourceServerId`"},
      {"[\"s\",\"p\",\"1.20.1\",\"n\",4096,25566,true]", kOk},
      {"[\"s\",\"p\",\"1.20.1\",\"n\",4096,25566]", "invalid length 6, expected struct CreateModpackServerRequest with 7 elements"},
      {"[\"s\",\"p\",\"1.20.1\",\"n\",4096,25566,true,null]", "invalid length 8, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct CreateModpackServerRequest"},
  });
}

TEST(CreationRequestArgs, AMissingRequestIsAnsweredByTheHandlerText) {
  // The misspelt key makes the argument itself absent. That error is raised before the record
  // reader has anything to read, and it names the command twice, once in the wrapper and once in
  // the inner text.
  auto args = json::parse("{\"reqest\":{}}");
  ASSERT_TRUE(args);
  EXPECT_EQ(read_arg<CreateServerRequest>(*args, "create_server", "request").error(),
            "invalid args `request` for command `create_server`: command create_server missing required key request");
  EXPECT_EQ(read_arg<CreateModpackServerRequest>(*args, "create_modpack_server", "request").error(),
            "invalid args `request` for command `create_modpack_server`: "
            "command create_modpack_server missing required key request");
  // With the argument present the record reader takes over. It finds name and reports the next
  // required key in record order; optional keys aren't reported as missing.
  EXPECT_EQ(create_server_error("{\"name\":\"a\"}"),
            "invalid args `request` for command `create_server`: missing field `minecraftVersion`");
}

}  // namespace
