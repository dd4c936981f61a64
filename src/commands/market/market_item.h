#pragma once

// One market search hit as the front end receives it.

#include <cstdint>
#include <optional>
#include <string>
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
