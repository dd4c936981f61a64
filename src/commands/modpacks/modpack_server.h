#pragma once

// `create_modpack_server`: a Modrinth modpack project becomes a new, ready-to-start Fabric server.
// The fitting version is chosen, its pack streamed and verified, its index read; the server is
// made by the ordinary server creation with the pack's loader version, then filled from the pack.
// Any failure after the creation removes the new server again (its process stopped first, since
// the record is listed from its creation on).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/app_handle.h"
#include "commands/models/creation_requests.h"
#include "commands/models/modpack_records.h"
#include "commands/modpacks/modpack_downloads.h"

namespace modpacks {

inline constexpr std::size_t kModpackFileEntryLimit = 5000;
inline constexpr std::uint64_t kModpackDownloadTotalLimit = 4'294'967'296;  // 4 GiB
inline constexpr std::string_view kModpackArchiveLabel = "모드팩 파일";

std::expected<ModpackServerResult, std::string> install_modpack_server(const AppHandle& app,
                                                                       const CreateModpackServerRequest& request);

// `list_modpack_game_versions`: the Minecraft versions the project has a server pack file for,
// newest first, so the page offers only versions the creation can make.
std::expected<std::vector<std::string>, std::string> list_modpack_game_versions(std::string_view project_id);

// The pack into `destination`, held to 1 GiB and checked against `sha512` and the declared size.
// `progress` gets (received, expected total) after the file is made and after each piece.
std::expected<void, std::string> download_modpack_archive(
    ModpackClient& client, std::string_view url, std::string_view sha512, std::optional<std::uint64_t> declared,
    const std::filesystem::path& destination, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress);

}  // namespace modpacks
