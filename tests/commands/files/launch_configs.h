#pragma once

// Launch settings shared by the tests of the launch command, the launch files, the runtime record
// and a new server's files.

#include <optional>
#include <string>

#include "commands/models/runtime_config.h"

namespace launch_test {

// The launch settings of a freshly created server.
inline RuntimeConfig new_server_config(std::optional<std::string> java_path = std::nullopt) {
  RuntimeConfig config;
  config.javaPath = std::move(java_path);
  config.ramMb = 2048;
  config.port = 25565;
  config.encoding = "UTF-8";
  config.jarName = "server.jar";
  config.nogui = true;
  config.extraArgs = "";
  config.preTouchMemory = true;
  return config;
}

// "runtime.json" as written for `new_server_config()`, byte for byte.
inline constexpr const char* kNewServerRuntimeJson =
    "{\n"
    "  \"javaPath\": null,\n"
    "  \"ramMb\": 2048,\n"
    "  \"port\": 25565,\n"
    "  \"encoding\": \"UTF-8\",\n"
    "  \"jarName\": \"server.jar\",\n"
    "  \"nogui\": true,\n"
    "  \"extraArgs\": \"\",\n"
    "  \"preTouchMemory\": true\n"
    "}";

}  // namespace launch_test
