// The command dispatcher's argument reading: any JSON text as a call's arguments gives values or
// the handler's error texts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/models/command_args.h"
#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"
#include "json/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = json::parse(text);
  if (!args) return 0;
  (void)read_arg<std::string>(*args, "start_server", "serverId");
  (void)read_arg<std::uint16_t>(*args, "check_port", "port");
  (void)read_arg<std::uint32_t>(*args, "read_console_log", "maxLines");
  (void)read_arg<bool>(*args, "install_mods", "replace");
  (void)read_optional_arg<std::uint64_t>(*args, "read_console_log", "maxLines");
  (void)read_optional_arg<std::vector<std::string>>(*args, "remove", "names");
  (void)read_arg<ServerInstance>(*args, "upsert_server", "server");
  (void)read_arg<RuntimeConfig>(*args, "save_runtime_config", "config");
  return 0;
}
