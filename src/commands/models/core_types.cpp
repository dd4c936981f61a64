/*
 * Keeps the facts of each core in one constant table and describes the core description's JSON
 * form. Lookups end in `core_row`: the loose form cleans its text first, and the one-column
 * functions pick a member of the row that comes back. An unknown key is no error but yields a
 * fallback row, so callers get a row for any text. The rows are constants that live as long as the
 * program, so references to them stay valid and lookups need no lock.
 */
#include "commands/models/core_types.h"

#include <array>

#include "commands/models/server_instance.h"
#include "commands/models/stored_file.h"
#include "common/text.h"

namespace {

// The rows hold spans over these arrays, not copies, so the arrays must stay at namespace scope.
// The order of the names matters, as it is the market's order: Purpur puts its own loader before
// the three that it shares with Paper.
constexpr std::string_view kPaperLoaders[] = {"paper", "spigot", "bukkit"};
constexpr std::string_view kPurpurLoaders[] = {"purpur", "paper", "spigot", "bukkit"};
constexpr std::string_view kFoliaLoaders[] = {"folia"};
constexpr std::string_view kFabricLoaders[] = {"fabric"};
constexpr std::string_view kForgeLoaders[] = {"forge"};
constexpr std::string_view kNeoForgeLoaders[] = {"neoforge"};
// An empty span marks a core without a market; a row that uses it must also have
// `ContentFolder::None`.
constexpr std::span<const std::string_view> kNoMarket;

// Each row: key, display name, install mode, mods, plugins, family,
//   JAR provision, build service, version source, market loaders, market folder, refusal, settings file.
constexpr std::array<CoreRow, 13> kCores{{
    {"paper", "Paper", install_mode::kAutoDownload, false, true, CoreFamily::Paper,  //
     JarProvision::AutomaticDownload, BuildService::PaperMc, VersionSource::PaperMcReleases, kPaperLoaders,
     ContentFolder::Plugins, ""},
    {"folia", "Folia", install_mode::kAutoDownload, false, true, CoreFamily::Paper,  //
     JarProvision::AutomaticDownload, BuildService::PaperMc, VersionSource::PaperMcReleases, kFoliaLoaders,
     ContentFolder::Plugins, ""},
    {"purpur", "Purpur", install_mode::kAutoDownload, false, true, CoreFamily::Paper,  //
     JarProvision::AutomaticDownload, BuildService::Purpur, VersionSource::PurpurProjects, kPurpurLoaders,
     ContentFolder::Plugins, ""},
    {"velocity", "Velocity", install_mode::kAutoDownload, false, true, CoreFamily::Other,  //
     JarProvision::AutomaticDownload, BuildService::PaperMc, VersionSource::VelocityProducts, kNoMarket,
     ContentFolder::None, "", SettingsFile::VelocityToml},
    {"fabric", "Fabric", install_mode::kAutoDownload, true, false, CoreFamily::Fabric,  //
     JarProvision::AutomaticDownload, BuildService::FabricMeta, VersionSource::FabricGameVersions, kFabricLoaders,
     ContentFolder::Mods, ""},
    {"forge", "Forge", install_mode::kInstaller, true, false, CoreFamily::Other,  //
     JarProvision::Installer, BuildService::None, VersionSource::ForgeMaven, kForgeLoaders, ContentFolder::Mods, ""},
    {"neoforge", "NeoForge", install_mode::kInstaller, true, false, CoreFamily::Other,  //
     JarProvision::Installer, BuildService::None, VersionSource::NeoForgeMaven, kNeoForgeLoaders, ContentFolder::Mods,
     ""},
    {"arclight", "Arclight", install_mode::kExternalJar, true, true, CoreFamily::Other,  //
     JarProvision::UserJar, BuildService::None, VersionSource::ArclightReleases, kNoMarket, ContentFolder::None, ""},
    {"mohist", "Mohist", install_mode::kExternalJar, true, true, CoreFamily::Other,  //
     JarProvision::UserJar, BuildService::None, VersionSource::MohistProjects, kNoMarket, ContentFolder::None, ""},
    {"youer", "Youer", install_mode::kExternalJar, true, true, CoreFamily::Other,  //
     JarProvision::UserJar, BuildService::None, VersionSource::YouerList, kNoMarket, ContentFolder::None, ""},
    {"spongevanilla", "SpongeVanilla", install_mode::kExternalJar, false, true, CoreFamily::Other,  //
     JarProvision::UserJar, BuildService::None, VersionSource::SpongeVanillaList, kNoMarket, ContentFolder::None, ""},
    {"waterfall", "Waterfall", install_mode::kExternalJar, false, true, CoreFamily::Other,  //
     JarProvision::Refused, BuildService::None, VersionSource::WaterfallList, kNoMarket, ContentFolder::None,
     "Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다.", SettingsFile::BungeeConfig},
    {"custom", "Custom Jar", install_mode::kCustomJar, true, true, CoreFamily::Other,  //
     JarProvision::UserJar, BuildService::None, VersionSource::MojangReleases, kNoMarket, ContentFolder::None, ""},
}};

// The fallback is kept out of the table so that a scan cannot match it by key. It shares its
// display name with the "custom" row but differs in what it permits: "custom" takes a user's JAR
// and uses both content folders, while this row refuses a JAR and uses neither.
constexpr CoreRow kUnknownCore{"", "Custom Jar", install_mode::kExternalJar, false, false, CoreFamily::Other,  //
                               JarProvision::Refused, BuildService::None, VersionSource::MojangReleases, kNoMarket,
                               ContentFolder::None, ""};

}  // namespace

// Scans the rows in order and returns the first exact match. No row has an empty key, so empty
// text falls through to the fallback just as "Paper" does, whose capital letter matches nothing.
const CoreRow& core_row(std::string_view core) {
  for (const CoreRow& row : kCores) {
    if (row.key == core) return row;
  }
  return kUnknownCore;
}

const CoreRow& core_row_ignoring_case_and_blanks(std::string_view core) {
  // The cleaned text is needed only during the lookup: the returned reference points into the
  // table, not into that text.
  return core_row(common::ascii_lower(common::trim(core)));
}

std::string_view core_display_name(std::string_view core) { return core_row(core).display_name; }
// The install mode tells apart what the display name cannot: "custom" gives "custom_jar" and an
// unknown key "external_jar", though both are shown as "Custom Jar".
std::string_view install_mode_for_core(std::string_view core) { return core_row(core).install_mode; }
bool core_uses_mods(std::string_view core) { return core_row(core).mods; }
// True here does not mean that the market serves the core: "velocity" and "arclight" use plugins,
// yet their rows have no market loaders.
bool core_uses_plugins(std::string_view core) { return core_row(core).plugins; }

// The description is built on the first call and kept in a function-local static, so concurrent
// first calls build it once and the returned reference stays valid afterwards. The quoted names
// are the keys in "core.json": changing one changes what stored files must contain, while renaming
// a C++ member alone does not.
const json::Kind& CoreMetadata::json_kind() {
  static const json::RecordDesc desc("CoreMetadata", {
      json::field<&CoreMetadata::core>("core"),
      json::field<&CoreMetadata::displayName>("displayName"),
      json::field<&CoreMetadata::minecraftVersion>("minecraftVersion"),
      json::field<&CoreMetadata::build>("build", json::Optional),
      json::field<&CoreMetadata::channel>("channel", json::Optional),
      json::field<&CoreMetadata::installMode>("installMode"),
      json::field<&CoreMetadata::jarName>("jarName"),
      json::field<&CoreMetadata::managedByQuellorin>("managedByQuellorin"),
      json::field<&CoreMetadata::autoUpdate>("autoUpdate"),
      json::field<&CoreMetadata::backupBeforeUpdate>("backupBeforeUpdate"),
      json::field<&CoreMetadata::lastCheckedAt>("lastCheckedAt", json::Optional),
  });
  return desc.kind;
}

void serialize_core_metadata(json::Writer& writer, const CoreMetadata& metadata) { json::write(writer, metadata); }

// The reader's error is passed on unchanged, so callers can show it as it comes.
std::expected<CoreMetadata, std::string> read_core_metadata(const platform::FolderHandle& server_folder) {
  return stored_file::read_record<CoreMetadata>(server_folder, kCoreMetadataFileName);
}

