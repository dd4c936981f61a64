#pragma once

// The one-time import of registries that older versions kept elsewhere (under the working folder,
// beside the program file, directly in the data home).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace storage {

// While this file is missing from the servers folder, every registry load runs the import first.
inline constexpr std::string_view kMigrationMarkerName = ".migration-2.1.0-server-index-v2";

// Imports the records of the candidate files that the registry does not know yet (by id or path,
// ignoring ASCII case), keeps a copy of the registry before it changes, and writes the marker.
std::expected<void, std::string> migrate_server_index(const std::filesystem::path& servers_dir);

}  // namespace storage
