#pragma once

// The fixed facts of each core key (`CoreType`) and the core description `CoreMetadata` that a
// server folder keeps in "core.json".

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/record.h"
#include "platform/folder_handle.h"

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

// The server software a core builds on, where the program treats its cores alike: Paper's YAML
// settings files and built-in anti-xray; Fabric's loader and the recommended Fabric mods.
enum class CoreFamily { Paper, Fabric, Other };

// How a core's server JAR comes into its folder, wherever one is obtained (creation, core download).
enum class JarProvision {
  AutomaticDownload,  // from the core's own project service (`builds`); also the cores the update serves
  Installer,          // the user runs the project's installer; nothing is downloaded
  UserJar,            // the user supplies the JAR
  Refused,            // never obtained (`refusal` says why)
};

// The project service whose builds an automatically downloaded core takes.
enum class BuildService { None, PaperMc, Purpur, FabricMeta };

// Where the versions offered for a core come from.
enum class VersionSource {
  PaperMcReleases,     // the key's PaperMC project: versions with a STABLE build
  VelocityProducts,    // PaperMC's velocity project: Velocity's own product versions
  PurpurProjects,      // the Purpur API's project list
  FabricGameVersions,  // the Fabric meta service's stable game versions
  ForgeMaven,          // the Forge Maven metadata
  NeoForgeMaven,       // the NeoForge Maven metadata
  ArclightReleases,    // the Arclight releases on GitHub, read from their file names
  MohistProjects,      // the Mohist API's project
  YouerList,           // a list built into the program
  WaterfallList,       // likewise
  SpongeVanillaList,   // likewise
  MojangReleases,      // Mojang's version manifest
};

// The file of a server folder that holds the server's own settings, the port it binds among them: a
// game server's "server.properties"; a proxy reads none of it, Velocity "velocity.toml" and
// Waterfall (BungeeCord) "config.yml".
enum class SettingsFile { ServerProperties, VelocityToml, BungeeConfig };

// The server folder that market content goes to, which is also the kind of content the market
// installs there: plugins into "plugins", mods into "mods".
enum class ContentFolder { None, Plugins, Mods };

// The fixed facts of one core key: every branch on a core reads its row here.
struct CoreRow {
  std::string_view key;
  std::string_view display_name;
  std::string_view install_mode;
  bool mods;     // a new server folder gets `mods`
  bool plugins;  // it gets `plugins`, and the map plugin can go there
  CoreFamily family;
  JarProvision provision;
  BuildService builds;  // None unless `provision` is AutomaticDownload
  VersionSource versions;
  std::span<const std::string_view> market_loaders;  // Modrinth loader names in the market's order; none: no market
  ContentFolder market_folder;                       // None exactly when there are no market loaders
  std::string_view refusal;  // a refused core's own refusal text; empty: "지원하지 않는 코어입니다."
  SettingsFile settings = SettingsFile::ServerProperties;
};

// A proxy (Velocity, Waterfall) runs no world: its version is its own product's, never a
// Minecraft version, and its settings are not "server.properties".
inline bool is_proxy(const CoreRow& row) { return row.settings != SettingsFile::ServerProperties; }

// The row of a key compared whole, byte for byte and case-sensitively, as every record stores it;
// any other text, the empty one included, gets the row of an unknown core: "Custom Jar",
// "external_jar", neither content folder, a refused JAR, Mojang's releases, no market.
const CoreRow& core_row(std::string_view core);
// The market alone reads a record's key loosely: white space trimmed at both ends and ASCII
// letters lower-cased first, so " PAPER" gets the row of "paper".
const CoreRow& core_row_ignoring_case_and_blanks(std::string_view core);

// Single columns of `core_row`.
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

// "core.json" in a server's held folder, through the managed read. Failures are the file system's
// or the JSON layer's own text, or the managed read's, naming the file.
std::expected<CoreMetadata, std::string> read_core_metadata(const platform::FolderHandle& server_folder);
