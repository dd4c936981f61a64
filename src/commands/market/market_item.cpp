#include "commands/market/market_item.h"

const json::Kind& MarketItem::json_kind() {
  static const json::RecordDesc desc("MarketItem", {
      json::field<&MarketItem::projectId>("projectId"),
      json::field<&MarketItem::title>("title"),
      json::field<&MarketItem::description>("description"),
      json::field<&MarketItem::author>("author", json::Optional),
      json::field<&MarketItem::downloads>("downloads"),
      json::field<&MarketItem::follows>("follows"),
      json::field<&MarketItem::latestVersion>("latestVersion", json::Optional),
      json::field<&MarketItem::updatedAt>("updatedAt", json::Optional),
      json::field<&MarketItem::iconUrl>("iconUrl", json::Optional),
      json::field<&MarketItem::slug>("slug", json::Optional),
      json::field<&MarketItem::categories>("categories"),
      json::field<&MarketItem::license>("license", json::Optional),
      json::field<&MarketItem::kind>("kind"),
      json::field<&MarketItem::serverEnvironment>("serverEnvironment"),
      json::field<&MarketItem::compatible>("compatible"),
      json::field<&MarketItem::compatibilityMessage>("compatibilityMessage"),
  });
  return desc.kind;
}
