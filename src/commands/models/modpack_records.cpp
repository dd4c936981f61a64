#include "commands/models/modpack_records.h"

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

std::expected<ModInfo, std::string> read_mod_info_value(const nlohmann::json& value) {
  return json::from_value<ModInfo>(value);
}

const json::Kind& MrpackEnvironment::json_kind() {
  static const json::RecordDesc desc("MrpackEnvironment", {
      json::field<&MrpackEnvironment::server>("server", json::OptionalTrailing),
  });
  return desc.kind;
}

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
