#pragma once

// What frames a modpack creation around the server it makes: the request and port checks made
// before the server exists, the two rules for every path a pack writes into the server folder
// (stay inside it; leave the program's own files alone), the extraction of the pack's override
// trees, the `server-port` line, the pack's description file, and the removal of a half-made server.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/app_state.h"
#include "commands/models/creation_requests.h"
#include "commands/models/modpack_records.h"
#include "commands/models/server_instance.h"
#include "platform/folder_handle.h"

namespace modpacks {

inline constexpr std::uint32_t kModpackMinRamMb = 1024;
inline constexpr std::uint32_t kModpackMaxRamMb = 131'072;
inline constexpr std::size_t kModpackPathLimit = 500;
inline constexpr std::size_t kModpackComponentLimit = 180;
inline constexpr std::uint64_t kOverrideFileLimit = 268'435'456;   // 256 MiB
inline constexpr std::uint64_t kOverrideTotalLimit = 536'870'912;  // 512 MiB

std::expected<void, std::string> check_modpack_request(const CreateModpackServerRequest& request);
std::expected<void, std::string> check_modpack_port(AppState& state, std::uint16_t port);

// A pack's path as a relative path of plain names.
std::expected<std::filesystem::path, std::string> safe_modpack_path(std::string_view text);
// Refuses a path that would touch a file the program manages in the server folder.
std::expected<void, std::string> check_modpack_path(const std::filesystem::path& relative);

// Extracts "overrides/" and then "server-overrides/" into the held `target` (no link followed
// on the way; a link entry in the archive is refused, naming it); each file's relative path
// ("/" separators) joins `installed` unless it is there already. A failure leaves what was written.
std::expected<void, std::string> extract_modpack_overrides(const std::filesystem::path& mrpack,
                                                           const platform::FolderHandle& target,
                                                           std::vector<std::string>& installed);

// The server folder's "server.properties" (read and replaced below the held folder) with the port.
std::expected<void, std::string> set_modpack_server_port(const platform::FolderHandle& server, std::uint16_t port);

// The pack's description file in the server folder, written beside it and renamed into place.
inline constexpr std::string_view kModpackInfoName = "quellorin-modpack.json";
std::expected<void, std::string> write_modpack_info(const platform::FolderHandle& server, const ModpackInfo& info);

// Best effort: the record goes; the folder only when it lies inside the servers folder (and is
// not that folder itself).
void rollback_modpack_server(const ServerInstance& server);

}  // namespace modpacks
