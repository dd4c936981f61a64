#pragma once

// The program's own records in a server folder ("core.json", "runtime.json"), written whole through
// a sibling renamed over the name, so a link standing there is replaced and never written through.

#include <expected>
#include <filesystem>
#include <string>

#include "commands/models/core_types.h"
#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"

// Written in the pretty form; the folder must exist. Failures are the file system's own text. The
// record's folder is held for the write (a link on the way to the file refused).
std::expected<void, std::string> write_core_metadata(const ServerInstance& server, const CoreMetadata& metadata);
std::expected<void, std::string> write_core_metadata_file(const std::filesystem::path& server_folder,
                                                          const CoreMetadata& metadata);
std::expected<void, std::string> write_runtime_config_file(const std::filesystem::path& server_folder,
                                                           const RuntimeConfig& config);
