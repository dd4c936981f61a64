#include "commands/models/core_types.h"

#include <array>

#include "commands/models/server_instance.h"
#include "commands/models/stored_file.h"

namespace {

struct CoreRow {
  std::string_view key;
  std::string_view display_name;
  std::string_view install_mode;
  bool mods;
  bool plugins;
};

constexpr std::array<CoreRow, 13> kCores{{
    {"paper", "Paper", install_mode::kAutoDownload, false, true},
    {"folia", "Folia", install_mode::kAutoDownload, false, true},
    {"purpur", "Purpur", install_mode::kAutoDownload, false, true},
    {"velocity", "Velocity", install_mode::kAutoDownload, false, true},
    {"fabric", "Fabric", install_mode::kAutoDownload, true, false},
    {"forge", "Forge", install_mode::kInstaller, true, false},
    {"neoforge", "NeoForge", install_mode::kInstaller, true, false},
    {"arclight", "Arclight", install_mode::kExternalJar, true, true},
    {"mohist", "Mohist", install_mode::kExternalJar, true, true},
    {"youer", "Youer", install_mode::kExternalJar, true, true},
    {"spongevanilla", "SpongeVanilla", install_mode::kExternalJar, false, true},
    {"waterfall", "Waterfall", install_mode::kExternalJar, false, true},
    {"custom", "Custom Jar", install_mode::kCustomJar, true, true},
}};

constexpr CoreRow kUnknownCore{"", "Custom Jar", install_mode::kExternalJar, false, false};

const CoreRow& core_row(std::string_view core) {
  for (const CoreRow& row : kCores) {
    if (row.key == core) return row;
  }
  return kUnknownCore;
}

}  // namespace

std::string_view core_display_name(std::string_view core) { return core_row(core).display_name; }
std::string_view install_mode_for_core(std::string_view core) { return core_row(core).install_mode; }
bool core_uses_mods(std::string_view core) { return core_row(core).mods; }
bool core_uses_plugins(std::string_view core) { return core_row(core).plugins; }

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

std::expected<CoreMetadata, std::string> read_core_metadata_file(const std::filesystem::path& server_folder) {
  return stored_file::read_record<CoreMetadata>(server_folder / kCoreMetadataFileName);
}

std::expected<void, std::string> write_core_metadata_file(const std::filesystem::path& server_folder,
                                                          const CoreMetadata& metadata) {
  return stored_file::write_record(server_folder / kCoreMetadataFileName, metadata);
}

std::expected<CoreMetadata, std::string> read_core_metadata(const ServerInstance& server) {
  return read_core_metadata_file(server.path);
}

std::expected<void, std::string> write_core_metadata(const ServerInstance& server, const CoreMetadata& metadata) {
  return write_core_metadata_file(server.path, metadata);
}
