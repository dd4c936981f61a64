#pragma once

// What the front end sends to save a server's settings or to search the market: the `payload` of
// `save_server_properties`, the `config` of `save_anti_xray_config` (also sent back inside the
// anti-xray status) and the `request` of `search_market_items`.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json/record.h"

struct ServerPropertiesPayload {
  std::map<std::string, std::string> properties;  // ascending byte order of the keys

  static const json::Kind& json_kind();
};

struct AntiXrayConfig {
  bool enabled = false;
  std::uint8_t engineMode = 0;
  std::int32_t maxBlockHeight = 0;
  std::uint8_t updateRadius = 0;
  bool lavaObscures = false;
  bool usePermission = false;
  bool protectNether = false;  // the program's own switch; Paper has no such key
  std::vector<std::string> hiddenBlocks;
  std::vector<std::string> replacementBlocks;

  static const json::Kind& json_kind();
};

struct MarketSearchRequest {
  std::string serverId;
  std::string gameVersion;
  std::string query;
  std::string kind;
  std::vector<std::string> categories;
  std::string sort;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;

  static const json::Kind& json_kind();
};
