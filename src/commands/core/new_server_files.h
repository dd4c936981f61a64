#pragma once

// The first files of a new server folder: "eula.txt", the first "server.properties" (a proxy's own
// settings file in its place) and the core description of a core that the user installs by
// running its installer; and the clean-up of a folder whose creation failed. (The launch settings and scripts come from files/launch_settings.h.)
//
// Each writer replaces the name through a hidden sibling renamed over it (a link standing there is
// replaced, never followed, and a crash leaves the old or the new file). No backup; the folder must
// exist. Failures are the file system's (or the serializer's) own text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/models/core_types.h"
#include "commands/models/server_instance.h"
#include "platform/folder_handle.h"

namespace core {

inline constexpr std::string_view kEulaFileName = "eula.txt";
inline constexpr std::string_view kServerPropertiesFileName = "server.properties";
inline constexpr std::string_view kServerJarName = "server.jar";

std::expected<void, std::string> write_eula_file(const platform::FolderHandle& server_folder);
// The same in the folder at the path, held for the step.
std::expected<void, std::string> write_eula_file(const std::filesystem::path& server_folder);

// The 15 lines of a new server's "server.properties"; an existing file is overwritten.
std::expected<void, std::string> write_new_server_properties(const platform::FolderHandle& server_folder,
                                                             std::uint16_t port);
std::expected<void, std::string> write_new_server_properties(const std::filesystem::path& server_folder,
                                                             std::uint16_t port);

// The first settings file of a new proxy, in place of the "server.properties" no proxy reads:
// Velocity's "velocity.toml" as the default its JAR `jar_name` carries, or the program's copy
// while the folder holds no such JAR, with `bind` on the port; Waterfall's "config.yml" with its
// one listener on the port. Nothing for any other core.
std::expected<void, std::string> write_new_proxy_settings(const platform::FolderHandle& server_folder,
                                                          std::string_view core, std::string_view jar_name,
                                                          std::uint16_t port);

// "core.json" of a Forge or NeoForge server (install mode "installer", whatever the key), in the
// record's `path`; its JAR is made later by the user's run of the installer.
std::expected<void, std::string> write_installer_core_metadata(const ServerInstance& server);

// The description of a core that the program never updates by itself: no build or channel, JAR
// "server.jar", backed up before an update, checked now.
CoreMetadata unmanaged_core_metadata(const ServerInstance& server, std::string_view install_mode);

// Deletes the folder of a failed creation, but only when the creation did not find it there
// (`keep` false) and it holds all of "runtime.json", "eula.txt" and "server.properties", the marks
// of a folder that the creation itself filled; for a proxy of `core`, "runtime.json" and its own
// settings file. Every failure is swallowed.
void remove_failed_server_folder(const std::filesystem::path& server_folder, bool keep, std::string_view core);

}  // namespace core
