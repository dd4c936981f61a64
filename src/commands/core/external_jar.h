#pragma once

// Cores whose JAR the user supplies (arclight, mohist, youer, spongevanilla, custom): the JAR is
// checked, an existing "server.jar" is copied into backups/jars, the new one is put in place as
// "server.jar", and "core.json" describes it as not managed by the program.
//
// None of these looks at the registry or at the running servers: the callers decide whether the
// server may be touched. Nothing is rolled back: a failure after the backup leaves the backup, and
// a failure of "core.json" leaves the new "server.jar".

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "commands/models/server_instance.h"

namespace core {

// The environment variable that names the JAR for a reinstall of one of these cores.
inline constexpr const char* kExternalJarVariable = "QUELLORIN_EXTERNAL_JAR";

// A JAR uploaded during creation. The name must be a plain ".jar" file name, but the file is
// always written as "server.jar"; the server folder is created with its parents.
std::expected<void, std::string> install_external_jar_bytes(const ServerInstance& server, std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes);

// A JAR on disk, at the path exactly as given; the server folder must exist.
std::expected<void, std::string> install_external_jar_path(const ServerInstance& server, std::string_view path);

// The JAR named by QUELLORIN_EXTERNAL_JAR (taken as it stands, not trimmed), installed as by path.
std::expected<void, std::string> use_external_core_jar(const ServerInstance& server);

}  // namespace core
