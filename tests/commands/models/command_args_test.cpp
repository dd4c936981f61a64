/*
 * Pins how a command's JSON arguments become typed values, and the exact error texts when they do
 * not. The table tests parse each row's text with args_of, pass it to read_arg or
 * read_optional_arg with a command and key name, and compare one outcome string. A missing
 * required argument is an error, while a missing or null optional one is an empty result.
 */
#include "commands/models/command_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/models/runtime_config.h"
#include "commands/models/settings_requests.h"

namespace {

TEST(CommandArgTexts, TheHandlersWording) {
  EXPECT_EQ(invalid_args_text("request", "create_server", "missing field `port`"),
            "invalid args `request` for command `create_server`: missing field `port`");
  // read_arg puts this text behind the "invalid args" prefix when the key is absent, as the rows
  // below show.
  EXPECT_EQ(missing_key_text("save_runtime_config", "config"), "command save_runtime_config missing required key config");
}

// Text that does not parse marks the test as failed and yields null, so the caller goes on without
// reading an empty result.
nlohmann::json args_of(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : nlohmann::json();
}

TEST(CommandArgs, RequiredArguments) {
  struct Row {
    const char* args;
    const char* outcome;
  };
  // A record may also come as an array filled by position: seven elements are enough, nine are too
  // many. preTouchMemory may be absent but not null.
  const Row rows[] = {
      {"{\"serverId\":\"a\",\"config\":[null,1,2,\"UTF-8\",\"a\",true,\"\"]}", "<ok>"},
      {"{\"serverId\":\"a\"}",
       "invalid args `config` for command `save_runtime_config`: command save_runtime_config missing required key config"},
      {"{\"config\":null}", "invalid args `config` for command `save_runtime_config`: invalid type: null, expected struct RuntimeConfig"},
      {"{\"config\":{\"ramMb\":1,\"port\":1,\"encoding\":\"\",\"jarName\":\"\",\"nogui\":true,\"extraArgs\":\"\",\"preTouchMemory\":null}}",
       "invalid args `config` for command `save_runtime_config`: invalid type: null, expected a boolean"},
      {"{\"config\":[null,1,2,\"UTF-8\",\"a\",true,\"\",true,0]}",
       "invalid args `config` for command `save_runtime_config`: invalid length 9, expected fewer elements in array"},
      // The key is matched exactly.
      {"{\"Config\":{}}",
       "invalid args `config` for command `save_runtime_config`: command save_runtime_config missing required key config"},
  };
  for (const auto& row : rows) {
    auto r = read_arg<RuntimeConfig>(args_of(row.args), "save_runtime_config", "config");
    EXPECT_EQ(r ? std::string("<ok>") : r.error(), row.outcome) << row.args;
  }
}

TEST(CommandArgs, OptionalArgumentsTakeMissingAndNullAsNone) {
  struct Row {
    const char* args;
    const char* outcome;  // "<none>", the value, or the error
  };
  const Row rows[] = {
      {"{}", "<none>"},
      {"{\"maxLines\":null}", "<none>"},
      {"{\"maxLines\":200}", "200"},
      {"{\"maxLines\":-1}", "invalid args `maxLines` for command `read_latest_log`: invalid value: integer `-1`, expected u32"},
      {"{\"maxLines\":\"200\"}",
       "invalid args `maxLines` for command `read_latest_log`: invalid type: string \"200\", expected u32"},
  };
  for (const auto& row : rows) {
    auto r = read_optional_arg<std::uint32_t>(args_of(row.args), "read_latest_log", "maxLines");
    // Two layers are opened: the outer one holds the error, the inner one is empty for a missing
    // or null argument. -1 fails by range and "200" by type, as strings are not converted.
    std::string got = !r ? r.error() : *r ? std::to_string(**r) : "<none>";
    EXPECT_EQ(got, row.outcome) << row.args;
  }
}

TEST(CommandArgs, RecordArgumentsSeeTheLastOfARepeatedKey) {
  auto args = args_of("{\"payload\":{\"properties\":{\"motd\":1}},\"payload\":{\"properties\":{\"motd\":\"a\",\"가\":\"b\",\"z\":\"c\"}}}");
  auto r = read_arg<ServerPropertiesPayload>(args, "save_server_properties", "payload");
  ASSERT_TRUE(r) << r.error();
  // Byte order: the Korean key's lead byte is above every ASCII byte.
  std::string order;
  // The input has the Korean key before z and the output has it last, so the order comes from the
  // keys and not from the input.
  for (const auto& [key, value] : r->properties) order += key + "=" + value + ";";
  EXPECT_EQ(order, "motd=a;z=c;가=b;");
}

}  // namespace
