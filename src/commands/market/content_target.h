#pragma once

// What a server takes from the market: the target of its core (the Modrinth loaders it accepts,
// the folder the files go to and the kind of content), and whether a project is one a server can
// run at all.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

struct ServerInstance;

namespace market {

struct MarketTarget {
  std::vector<std::string> accepted_loaders;  // Modrinth loader names, in the table's order
  std::string content_folder;                 // "plugins" or "mods"
  std::string content_kind;                   // "plugin" or "mod"
  friend bool operator==(const MarketTarget&, const MarketTarget&) = default;
};

std::expected<MarketTarget, std::string> resolve_market_target(const ServerInstance& server);

std::expected<void, std::string> check_market_project_installable(const nlohmann::json& project,
                                                                  std::string_view label);
bool is_server_side_environment(std::string_view side);

}  // namespace market
