#pragma once

// The front end's requests to create a server: the `request` argument of `create_server` and of
// `create_modpack_server`. Read only; never stored or written back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/core_types.h"
#include "json/record.h"

struct CreateServerRequest {
  std::string name;
  std::optional<std::string> folderPath;
  std::string minecraftVersion;
  CoreType core;  // any text reads; unknown keys get the defaults of the core table
  std::uint32_t ramMb = 0;
  std::uint16_t port = 0;
  bool eulaAccepted = false;
  bool installRecommendedMods = false;
  std::optional<std::string> coreVersion;  // the Fabric loader version
  std::optional<std::string> externalJarPath;
  std::optional<std::string> externalJarFileName;
  std::optional<std::vector<std::uint8_t>> externalJarBytes;  // an empty list is not none

  static const json::Kind& json_kind();
};

struct CreateModpackServerRequest {
  std::string sourceServerId;
  std::string projectId;
  std::string minecraftVersion;
  std::string name;
  std::uint32_t ramMb = 0;
  std::uint16_t port = 0;
  bool eulaAccepted = false;

  static const json::Kind& json_kind();
};
