#pragma once

// Installing a server's core from its key: for the cores the program fetches itself (PaperMC's
// paper, folia and velocity; purpur; fabric) the project's own service names the build to take,
// which is downloaded, verified and put in place as "server.jar" and then described in
// "core.json". The other keys go to the installer description, the user's JAR or a refusal.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/models/app_handle.h"
#include "commands/models/core_types.h"
#include "commands/models/server_instance.h"
#include "platform/http_client.h"

namespace core {

// The build of a PaperMC project that the program installs: the newest stable one (channel
// "STABLE", or "RECOMMENDED" for a promoted one).
struct PaperBuild {
  std::int64_t id = 0;
  std::string channel;  // "STABLE" or "RECOMMENDED" for a chosen build
  std::string fileName;
  std::string url;
  std::optional<std::string> sha256;
};

// A build's download name and address, which PaperMC's reply must carry.
std::expected<std::string, std::string> require_download_file_name(std::optional<std::string> value);
std::expected<std::string, std::string> require_download_url(std::optional<std::string> value);

// A PaperMC build channel that counts as stable: "STABLE", or "RECOMMENDED", which a STABLE build
// becomes when it is promoted (exactly, case-sensitive).
bool is_stable_paper_channel(const nlohmann::json& channel);

// The scan over build entries: each later stable entry whose key (its "id" as a signed 64-bit
// integer, 0 when it is not one) is at least the best key so far replaces the best, so among equal
// ids the later entry wins. `best` is null when no candidate was seen yet.
std::pair<std::int64_t, const nlohmann::json*> latest_stable_build(std::span<const nlohmann::json> entries,
                                                                   std::int64_t best_key,
                                                                   const nlohmann::json* best);

// The build chosen from PaperMC's build list of a project's version.
std::expected<PaperBuild, std::string> choose_paper_build(const nlohmann::json& reply, std::string_view project,
                                                          std::string_view minecraft_version);

// Asks PaperMC's download service for the builds of a project's version and chooses one.
std::expected<PaperBuild, std::string> latest_paper_build(platform::HttpClient& client, std::string_view project,
                                                          std::string_view minecraft_version);

// Purpur's latest-build reply: the build as text ("build" when it is a non-empty text, else the
// value's compact JSON, "null" when missing) and the published MD5 when it is not blank.
std::string purpur_build_text(const nlohmann::json& reply);
std::optional<std::string> purpur_md5(const nlohmann::json& reply);

// The Fabric Loader of the loader list: exactly the required version, or the first stable one.
std::expected<std::string, std::string> choose_fabric_loader(const nlohmann::json& reply,
                                                             const std::optional<std::string>& required_loader,
                                                             std::string_view minecraft_version);
// The first stable Fabric installer of the installer list.
std::expected<std::string, std::string> choose_fabric_installer(const nlohmann::json& reply);

// The fresh "core.json" of a core that the program downloaded and manages.
CoreMetadata managed_core_metadata(const ServerInstance& server, std::string display_name, json::Any build,
                                   std::string channel);

// Installs the core of the server (its `core`, `path`, `minecraftVersion`; `id` names the
// download's progress events). The standard sub-folders are made first, for every key.
std::expected<void, std::string> install_core_jar(const AppHandle& app, const ServerInstance& server);

// The Fabric server launcher for the server's Minecraft version: exactly the required loader, or
// the newest stable one when none is required; then a "mods" folder and "core.json".
std::expected<void, std::string> resolve_fabric_server_jar(const AppHandle& app, const ServerInstance& server,
                                                           const std::optional<std::string>& required_loader);

}  // namespace core
