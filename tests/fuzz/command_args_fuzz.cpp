// The command dispatcher's argument reading: any JSON text as a call's arguments gives values or
// the handler's error texts, and the packed reading of byte arrays that the window uses gives
// exactly what the plain document gives.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/models/command_args.h"
#include "commands/models/creation_requests.h"
#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"
#include "json/record.h"

namespace {

template <class T>
std::string outcome(const std::expected<T, std::string>& r) {
  return r ? json::to_compact(*r) : "error: " + r.error();
}

// Every read of one call's arguments, as one text.
std::string reads(const nlohmann::json& args) {
  std::string all;
  all += outcome(read_arg<std::string>(args, "start_server", "serverId"));
  all += outcome(read_arg<std::uint16_t>(args, "check_port", "port"));
  all += outcome(read_arg<std::uint32_t>(args, "read_console_log", "maxLines"));
  all += outcome(read_arg<bool>(args, "install_mods", "replace"));
  all += outcome(read_optional_arg<std::uint64_t>(args, "read_console_log", "maxLines"));
  all += outcome(read_optional_arg<std::vector<std::string>>(args, "remove", "names"));
  all += outcome(read_arg<ServerInstance>(args, "upsert_server", "server"));
  all += outcome(read_arg<RuntimeConfig>(args, "save_runtime_config", "config"));
  all += outcome(read_arg<CreateServerRequest>(args, "create_server", "request"));
  all += outcome(read_arg<std::vector<std::uint8_t>>(args, "add_plugin_file", "bytes"));
  all += outcome(read_arg<json::Any>(args, "any", "value"));
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = json::parse(text);
  auto packed = json::parse_arguments(text);
  if (args.has_value() != packed.has_value()) std::abort();
  if (!args) {
    if (args.error() != packed.error()) std::abort();
    return 0;
  }
  if (reads(*args) != reads(*packed)) std::abort();
  if (json::write_compact(*args) != json::write_compact(*packed)) std::abort();
  return 0;
}
