#pragma once

// Launch settings shared by the tests of the launch files and of a new server's files.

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

}  // namespace launch_test
