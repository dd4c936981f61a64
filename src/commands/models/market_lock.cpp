/*
 * Describes the JSON form of the market lock and of the items in it, each description being built
 * once on first use.
 */
#include "commands/models/market_lock.h"

// These keys serve both the stored lock and the replies, so changing one affects existing files
// and the front end alike. No field is marked optional.
const json::Kind& MarketInstalledItem::json_kind() {
  static const json::RecordDesc desc("MarketInstalledItem", {
      json::field<&MarketInstalledItem::projectId>("projectId"),
      json::field<&MarketInstalledItem::title>("title"),
      json::field<&MarketInstalledItem::versionId>("versionId"),
      json::field<&MarketInstalledItem::versionNumber>("versionNumber"),
      json::field<&MarketInstalledItem::fileName>("fileName"),
      json::field<&MarketInstalledItem::sha512>("sha512"),
      json::field<&MarketInstalledItem::loader>("loader"),
      json::field<&MarketInstalledItem::kind>("kind"),
      json::field<&MarketInstalledItem::required>("required"),
      json::field<&MarketInstalledItem::installedAt>("installedAt"),
  });
  return desc.kind;
}

// Each element of `items` goes through `MarketInstalledItem`'s own description, so a new item
// field needs no change here.
const json::Kind& MarketLock::json_kind() {
  static const json::RecordDesc desc("MarketLock", {
      json::field<&MarketLock::minecraftVersion>("minecraftVersion"),
      json::field<&MarketLock::core>("core"),
      json::field<&MarketLock::kind>("kind"),
      json::field<&MarketLock::items>("items"),
  });
  return desc.kind;
}
