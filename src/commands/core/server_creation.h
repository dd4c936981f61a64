#pragma once

// `create_server`: one request of the front end becomes a new server, with its name, folder and
// id, a Java that suits it, its first files and its core. The record enters
// servers.json only when all of that is in place; a failed creation removes only a folder it made
// and filled itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/models/app_handle.h"
#include "commands/models/creation_requests.h"
#include "commands/models/reply_records.h"
#include "commands/models/server_instance.h"

namespace server {
struct JavaRequirement;
}  // namespace server

namespace core {

inline constexpr std::string_view kEulaRequiredText = "Minecraft EULA 동의가 필요합니다.";
inline constexpr std::string_view kFolderInUseText = "이미 다른 서버가 사용하는 폴더입니다. 다른 폴더를 선택하세요.";
inline constexpr std::string_view kRelativeFolderText =
    "서버 폴더는 /로 시작하는 전체 경로나 ~/로 시작하는 홈 폴더 경로로 입력해 주세요.";

// The server folder as typed: a leading "~" is the home folder; any other relative path is
// refused (it would land beside wherever the program was started).
std::expected<std::filesystem::path, std::string> server_folder_from_request(std::string_view typed);

// Among installations of the required major, else of the lowest newer major the launch check
// accepts: not a shim before a shim, then the shorter path; on a tie the earlier one (detection
// order).
std::optional<std::string> pick_java_among(std::span<const JavaInstallation> installations,
                                           const server::JavaRequirement& requirement);
// The Java of this PC that suits a server of the core and version (`server_java_requirement`), or
// none (the launch then uses "java").
std::optional<std::string> pick_java_for_version(std::string_view core, std::string_view version);

// A new server, and what its creation tells the user beyond it (empty when nothing): where in a
// folder of the user's own the server went, and of an existing server's folder what was kept and
// where the replaced files went.
struct CreatedServer {
  ServerInstance server;
  std::string message;
};

// The whole creation. Creations run one at a time, so two can never choose the same name or folder.
//
// A chosen folder that holds an existing server (the chosen core's own settings, server.properties
// or a proxy's velocity.toml, or the world of its level; or, with neither, nothing but a server's
// items, one of them a marker) is adopted in place, whatever else it holds: its server.properties
// is kept byte for byte and its valid `server-port` is the server's (a missing or invalid one is
// set to the request's port by the careful save), an accepting eula.txt is kept, its world is
// backed up first, the files the creation writes over (and a modpack record the folder came with)
// are moved into "backups/adopted-{stamp}" (and put back when it fails), the old launcher's JVM
// options of the carried table go into the launch settings, and what the adoption judged the
// server's is recorded in ".quellorin-adopted.json". Any other chosen folder, and always the home,
// a folder above it or one of the user's standard folders, gets the server in a new folder inside
// it, named after the server.
std::expected<CreatedServer, std::string> create_server_reporting(const AppHandle& app, const CreateServerRequest& request);
std::expected<ServerInstance, std::string> create_server(const AppHandle& app, const CreateServerRequest& request);

// What the folder typed into the form holds, as the creation will judge it for the core, so the form
// can show an existing server's port and where the server will go (with what stands in the way).
std::expected<ChosenFolderInfo, std::string> inspect_server_folder(std::string_view typed, std::string_view core);

}  // namespace core
