#pragma once

// A server's launch settings: "runtime.json" in its folder, the `config` argument of the save
// command, and the reply of the read and save commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/server_instance.h"
#include "json/record.h"
#include "platform/folder_handle.h"

struct RuntimeConfig {
  std::optional<std::string> javaPath;  // none: the default Java
  std::uint32_t ramMb = 0;
  std::uint16_t port = 0;
  std::string encoding;
  std::string jarName;
  bool nogui = false;
  std::string extraArgs;  // one text, not a list
  bool preTouchMemory = true;  // the only key with a default

  static const json::Kind& json_kind();
};

inline constexpr std::string_view kRuntimeConfigFileName = "runtime.json";

void serialize_runtime_config(json::Writer& writer, const RuntimeConfig& config);

// "runtime.json" in a server's held folder, through the managed read. Failures are the file
// system's or the JSON layer's own text, or the managed read's, naming the file.
std::expected<RuntimeConfig, std::string> read_runtime_config_file(const platform::FolderHandle& server_folder);

// The settings a server launches with: its "runtime.json" as stored whenever anything stands at
// the name, else the defaults with the JAR name of its "core.json" ("server.jar" when that does not
// read).
std::expected<RuntimeConfig, std::string> read_runtime_config_or_defaults(const ServerInstance& server,
                                                                         const platform::FolderHandle& server_folder);
// The defaults from the record (Java path, memory, port), UTF-8, `jar_name`, nogui and pre-touch,
// no extra options; for a server whose folder is not there, "server.jar".
RuntimeConfig default_runtime_config(const ServerInstance& server, std::string jar_name = "server.jar");
