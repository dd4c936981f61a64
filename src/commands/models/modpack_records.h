#pragma once

// One entry of "modpack-lock.json" (`ModInfo`, also an element of the mod-list replies) and the
// records of a Modrinth pack's "modrinth.index.json", which the program only reads.

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/server_instance.h"
#include "json/record.h"

// Written as a record, its members keep this order; built into a generic JSON value (as the lock
// file is), they come out sorted by key.
struct ModInfo {
  std::string name;
  std::string projectId;  // "local" for a JAR without a lock entry
  std::string version;    // "unknown" where none is known
  std::string fileName;
  std::string side;  // any text reads
  bool required = false;

  static const json::Kind& json_kind();
};

// One element of a parsed lock file's `mods`; the error is the JSON layer's text, without position.
std::expected<ModInfo, std::string> read_mod_info_value(const nlohmann::json& value);

struct MrpackEnvironment {
  std::optional<std::string> server;  // kept as the pack gives it; other sides are not kept

  static const json::Kind& json_kind();
};

struct MrpackFile {
  std::string path;
  std::map<std::string, std::string> hashes;
  std::optional<MrpackEnvironment> env;
  std::vector<std::string> downloads;
  std::optional<std::uint64_t> fileSize;

  static const json::Kind& json_kind();
};

struct MrpackIndex {
  std::uint32_t formatVersion = 0;
  std::string game;
  std::string versionId;
  std::string name;
  std::optional<std::string> summary;
  std::vector<MrpackFile> files;  // missing: empty; null is refused
  std::map<std::string, std::string> dependencies;

  static const json::Kind& json_kind();
};

// "quellorin-modpack.json" in a server made from a modpack; written pretty, every key every time.
struct ModpackInfo {
  std::uint32_t formatVersion = 1;
  std::string projectId;
  std::string projectTitle;
  std::string versionId;
  std::string versionNumber;
  std::string packVersionId;
  std::string packName;
  std::optional<std::string> packSummary;  // null when the index has none
  std::string minecraftVersion;
  std::string loader;
  std::string loaderVersion;
  std::vector<std::string> installedFiles;  // relative paths with "/", each once
  std::uint64_t skippedClientFiles = 0;
  std::uint64_t skippedOptionalFiles = 0;
  std::string installedAt;
  std::string source = "Modrinth";

  static const json::Kind& json_kind();
};

// The reply of `create_modpack_server`.
struct ModpackServerResult {
  ServerInstance server;
  std::string projectId;
  std::string projectTitle;
  std::string versionId;
  std::string versionNumber;
  std::string loader;
  std::string loaderVersion;
  std::uint64_t installedFiles = 0;  // a count here
  std::uint64_t skippedClientFiles = 0;
  std::uint64_t skippedOptionalFiles = 0;
  std::string message;

  static const json::Kind& json_kind();
};
