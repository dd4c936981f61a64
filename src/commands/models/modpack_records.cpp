/*
 * Describes the JSON form of three groups of records: a mod entry, the parts of a pack's index,
 * and the stored and returned results of a modpack installation. The index records nest, from the
 * index through its files to a file's environment, and each level is read through its own
 * description. The descriptions are function-local statics, built once on first use. Field markers
 * decide which keys may be missing, so they must agree with the member types.
 */
#include "commands/models/modpack_records.h"

// The order of the fields is the order in which a record is written.
const json::Kind& ModInfo::json_kind() {
  static const json::RecordDesc desc("ModInfo", {
      json::field<&ModInfo::name>("name"),
      json::field<&ModInfo::projectId>("projectId"),
      json::field<&ModInfo::version>("version"),
      json::field<&ModInfo::fileName>("fileName"),
      json::field<&ModInfo::side>("side"),
      json::field<&ModInfo::required>("required"),
  });
  return desc.kind;
}

// Reads one element at a time, so the caller decides what a single faulty entry means for the rest
// of the list.
std::expected<ModInfo, std::string> read_mod_info_value(const nlohmann::json& value) {
  return json::from_value<ModInfo>(value);
}

// With its only field optional, an environment that names other sides but no server still reads,
// with `server` left as none.
const json::Kind& MrpackEnvironment::json_kind() {
  static const json::RecordDesc desc("MrpackEnvironment", {
      json::field<&MrpackEnvironment::server>("server", json::OptionalTrailing),
  });
  return desc.kind;
}

// A file without `env` and a file whose `env` has no `server` stay distinct in the struct, so code
// that checks the server side must handle both. `fileSize` can also be none and cannot be relied
// on for a download's length.
const json::Kind& MrpackFile::json_kind() {
  static const json::RecordDesc desc("MrpackFile", {
      json::field<&MrpackFile::path>("path"),
      json::field<&MrpackFile::hashes>("hashes"),
      json::field<&MrpackFile::env>("env", json::OptionalTrailing),
      json::field<&MrpackFile::downloads>("downloads"),
      json::field<&MrpackFile::fileSize>("fileSize", json::OptionalTrailing),
  });
  return desc.kind;
}

// `files` is the one defaulted field: its member is a plain vector, which has no state for none,
// so a missing key becomes an empty list. `summary` is a real optional and keeps the difference
// between none and empty text.
const json::Kind& MrpackIndex::json_kind() {
  static const json::RecordDesc desc("MrpackIndex", {
      json::field<&MrpackIndex::formatVersion>("formatVersion"),
      json::field<&MrpackIndex::game>("game"),
      json::field<&MrpackIndex::versionId>("versionId"),
      json::field<&MrpackIndex::name>("name"),
      json::field<&MrpackIndex::summary>("summary", json::OptionalTrailing),
      json::field<&MrpackIndex::files>("files", json::Defaulted),
      json::field<&MrpackIndex::dependencies>("dependencies"),
  });
  return desc.kind;
}

// `packSummary` is the only field that may be none. `installedFiles` holds the paths themselves,
// while the two skipped fields hold only counts.
const json::Kind& ModpackInfo::json_kind() {
  static const json::RecordDesc desc("ModpackInfo", {
      json::field<&ModpackInfo::formatVersion>("formatVersion"),
      json::field<&ModpackInfo::projectId>("projectId"),
      json::field<&ModpackInfo::projectTitle>("projectTitle"),
      json::field<&ModpackInfo::versionId>("versionId"),
      json::field<&ModpackInfo::versionNumber>("versionNumber"),
      json::field<&ModpackInfo::packVersionId>("packVersionId"),
      json::field<&ModpackInfo::packName>("packName"),
      json::field<&ModpackInfo::packSummary>("packSummary", json::Optional),
      json::field<&ModpackInfo::minecraftVersion>("minecraftVersion"),
      json::field<&ModpackInfo::loader>("loader"),
      json::field<&ModpackInfo::loaderVersion>("loaderVersion"),
      json::field<&ModpackInfo::installedFiles>("installedFiles"),
      json::field<&ModpackInfo::skippedClientFiles>("skippedClientFiles"),
      json::field<&ModpackInfo::skippedOptionalFiles>("skippedOptionalFiles"),
      json::field<&ModpackInfo::installedAt>("installedAt"),
      json::field<&ModpackInfo::source>("source"),
  });
  return desc.kind;
}

// `server` is written through `ServerInstance`'s own description, so a change to that record also
// changes this reply. `installedFiles` is a number here: a pack that installed three files gives
// 3, where `ModpackInfo` lists the three paths.
const json::Kind& ModpackServerResult::json_kind() {
  static const json::RecordDesc desc("ModpackServerResult", {
      json::field<&ModpackServerResult::server>("server"),
      json::field<&ModpackServerResult::projectId>("projectId"),
      json::field<&ModpackServerResult::projectTitle>("projectTitle"),
      json::field<&ModpackServerResult::versionId>("versionId"),
      json::field<&ModpackServerResult::versionNumber>("versionNumber"),
      json::field<&ModpackServerResult::loader>("loader"),
      json::field<&ModpackServerResult::loaderVersion>("loaderVersion"),
      json::field<&ModpackServerResult::installedFiles>("installedFiles"),
      json::field<&ModpackServerResult::skippedClientFiles>("skippedClientFiles"),
      json::field<&ModpackServerResult::skippedOptionalFiles>("skippedOptionalFiles"),
      json::field<&ModpackServerResult::message>("message"),
  });
  return desc.kind;
}
