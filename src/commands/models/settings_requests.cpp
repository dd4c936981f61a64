/*
 * Lists the JSON keys of the settings and market search payloads. None has a flag, and values are
 * not range-checked here.
 */
#include "commands/models/settings_requests.h"

// The single key `properties` holds an open map: property names are data, not described keys, and
// every value is text, even a number or a switch.
const json::Kind& ServerPropertiesPayload::json_kind() {
  static const json::RecordDesc desc("ServerPropertiesPayload", {
      json::field<&ServerPropertiesPayload::properties>("properties"),
  });
  return desc.kind;
}

// Used in both directions, so renaming a key changes what the page must send and what it gets back
// in the status. `engineMode` and `updateRadius` are 8 bits wide and can't hold more than 255.
const json::Kind& AntiXrayConfig::json_kind() {
  static const json::RecordDesc desc("AntiXrayConfig", {
      json::field<&AntiXrayConfig::enabled>("enabled"),
      json::field<&AntiXrayConfig::engineMode>("engineMode"),
      json::field<&AntiXrayConfig::maxBlockHeight>("maxBlockHeight"),
      json::field<&AntiXrayConfig::updateRadius>("updateRadius"),
      json::field<&AntiXrayConfig::lavaObscures>("lavaObscures"),
      json::field<&AntiXrayConfig::usePermission>("usePermission"),
      json::field<&AntiXrayConfig::protectNether>("protectNether"),
      json::field<&AntiXrayConfig::hiddenBlocks>("hiddenBlocks"),
      json::field<&AntiXrayConfig::replacementBlocks>("replacementBlocks"),
  });
  return desc.kind;
}

// `kind` and `sort` are free text at this level, so an unknown word is not caught by an enum's
// name list.
const json::Kind& MarketSearchRequest::json_kind() {
  static const json::RecordDesc desc("MarketSearchRequest", {
      json::field<&MarketSearchRequest::serverId>("serverId"),
      json::field<&MarketSearchRequest::gameVersion>("gameVersion"),
      json::field<&MarketSearchRequest::query>("query"),
      json::field<&MarketSearchRequest::kind>("kind"),
      json::field<&MarketSearchRequest::categories>("categories"),
      json::field<&MarketSearchRequest::sort>("sort"),
      json::field<&MarketSearchRequest::offset>("offset"),
      json::field<&MarketSearchRequest::limit>("limit"),
  });
  return desc.kind;
}
