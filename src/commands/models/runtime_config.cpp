/*
 * Maps a server's launch settings to and from JSON and supplies them when the folder holds none.
 * Reading goes through the stored-file layer with the field list below, and the fallback combines
 * the server's record with the JAR name from its core metadata. Both paths give the same type, so
 * a caller cannot tell stored settings from defaults.
 */
#include "commands/models/runtime_config.h"

#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"

const json::Kind& RuntimeConfig::json_kind() {
  // Static because the returned reference points into it; it is built once, on the first call.
  static const json::RecordDesc desc("RuntimeConfig", {
      json::field<&RuntimeConfig::javaPath>("javaPath", json::Optional),
      json::field<&RuntimeConfig::ramMb>("ramMb"),
      json::field<&RuntimeConfig::port>("port"),
      json::field<&RuntimeConfig::encoding>("encoding"),
      json::field<&RuntimeConfig::jarName>("jarName"),
      json::field<&RuntimeConfig::nogui>("nogui"),
      json::field<&RuntimeConfig::extraArgs>("extraArgs"),
      json::field<&RuntimeConfig::preTouchMemory>("preTouchMemory", json::Defaulted),
  });
  return desc.kind;
}

void serialize_runtime_config(json::Writer& writer, const RuntimeConfig& config) { json::write(writer, config); }

std::expected<RuntimeConfig, std::string> read_runtime_config_file(const platform::FolderHandle& server_folder) {
  return stored_file::read_record<RuntimeConfig>(server_folder, kRuntimeConfigFileName);
}

std::expected<RuntimeConfig, std::string> read_runtime_config_or_defaults(const ServerInstance& server,
                                                                         const platform::FolderHandle& server_folder) {
  // Whatever stands at the name is read as the record (a link or a FIFO there is refused by the
  // read, naming it); only a folder without one gets the defaults.
  auto there = server_folder.info(kRuntimeConfigFileName);
  // A failed lookup also goes to the read, so the caller gets that read's result and not defaults
  // that would hide the failure. Only a lookup that succeeds and reports `none` falls through.
  if (!there || there->type != platform::ItemType::none) return read_runtime_config_file(server_folder);
  auto core = read_core_metadata(server_folder);
  return default_runtime_config(server, core ? core->jarName : "server.jar");
}

RuntimeConfig default_runtime_config(const ServerInstance& server, std::string jar_name) {
  RuntimeConfig config;
  config.javaPath = server.javaPath;
  config.ramMb = server.ramMb;
  config.port = server.port;
  config.encoding = "UTF-8";
  config.jarName = std::move(jar_name);
  config.nogui = true;
  config.extraArgs = "";
  config.preTouchMemory = true;
  return config;
}
