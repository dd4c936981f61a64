/*
 * Turns a core or runtime record into pretty JSON and puts it in place of the matching file in a
 * server folder. Each function first holds the folder and then writes through that handle, so a
 * folder that cannot be held ends the call with its error before anything is written.
 */
#include "commands/storage/server_records.h"

#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "common/try.h"

std::expected<void, std::string> write_core_metadata_file(const std::filesystem::path& server_folder,
                                                          const CoreMetadata& metadata) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server_folder));
  return storage::replace_server_file(folder, kCoreMetadataFileName, json::to_pretty(metadata));
}

// Differs from `write_core_metadata_file` only in taking the folder from `server.path`.
std::expected<void, std::string> write_core_metadata(const ServerInstance& server, const CoreMetadata& metadata) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  return storage::replace_server_file(folder, kCoreMetadataFileName, json::to_pretty(metadata));
}

std::expected<void, std::string> write_runtime_config_file(const std::filesystem::path& server_folder,
                                                           const RuntimeConfig& config) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server_folder));
  return storage::replace_server_file(folder, kRuntimeConfigFileName, json::to_pretty(config));
}
