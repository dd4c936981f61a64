#pragma once

// The fixed facts of each core key (`CoreType`) and the core description `CoreMetadata` that a
// server folder keeps in "core.json".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

struct ServerInstance;

// A core key ("paper", "fabric" ...). Any text is accepted as a key.
using CoreType = std::string;
// How a core's JAR came into the server folder; a plain text in the core description.
using InstallMode = std::string;

// The install modes that the core installers write.
namespace install_mode {
inline constexpr std::string_view kAutoDownload = "auto_download";
inline constexpr std::string_view kInstaller = "installer";
inline constexpr std::string_view kCustomJar = "custom_jar";
inline constexpr std::string_view kExternalJar = "external_jar";
}  // namespace install_mode

// Keys are compared whole and case-sensitively; an unknown key (the empty text included) gets
// "Custom Jar", "external_jar" and neither content folder.
std::string_view core_display_name(std::string_view core);
std::string_view install_mode_for_core(std::string_view core);
bool core_uses_mods(std::string_view core);
bool core_uses_plugins(std::string_view core);

struct CoreMetadata {
  CoreType core;
  std::string displayName;
  std::string minecraftVersion;
  std::optional<json::Any> build;  // whatever JSON value the core's service names the build with
  std::optional<std::string> channel;
  InstallMode installMode;  // any text reads; the installers write one of install_mode's
  std::string jarName;
  bool managedByQuellorin = false;
  bool autoUpdate = false;
  bool backupBeforeUpdate = false;
  std::optional<std::string> lastCheckedAt;

  static const json::Kind& json_kind();
};

inline constexpr std::string_view kCoreMetadataFileName = "core.json";

void serialize_core_metadata(json::Writer& writer, const CoreMetadata& metadata);

// "core.json" in the server's folder (its `path`). Failures are the file system's or the JSON
// layer's own text, with nothing added.
std::expected<CoreMetadata, std::string> read_core_metadata(const ServerInstance& server);
// Written in place (created or truncated) in the pretty form; the folder must exist.
std::expected<void, std::string> write_core_metadata(const ServerInstance& server, const CoreMetadata& metadata);

// The same, given the server folder itself.
std::expected<CoreMetadata, std::string> read_core_metadata_file(const std::filesystem::path& server_folder);
std::expected<void, std::string> write_core_metadata_file(const std::filesystem::path& server_folder,
                                                          const CoreMetadata& metadata);
