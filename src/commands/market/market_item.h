#pragma once

// One market search hit as the front end receives it, and its mapping from Modrinth's hit.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

struct MarketItem {
  std::string projectId;
  std::string title;
  std::string description;
  std::optional<std::string> author;
  std::uint64_t downloads = 0;
  std::uint64_t follows = 0;
  std::optional<std::string> latestVersion;
  std::optional<std::string> updatedAt;
  std::optional<std::string> iconUrl;
  std::optional<std::string> slug;
  std::vector<std::string> categories;
  std::optional<std::string> license;
  std::string kind;
  std::string serverEnvironment;
  bool compatible = false;
  std::string compatibilityMessage;

  static const json::Kind& json_kind();
};

namespace market {

struct MarketTarget;

// The item of one hit, with the install verdict for the searched server; none when the hit has no
// text "project_id".
std::optional<MarketItem> market_item_from_hit(const MarketTarget& target, std::string_view kind,
                                               const nlohmann::json& hit);

}  // namespace market
