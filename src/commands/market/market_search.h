#pragma once

// The two browsing commands of the market: a Modrinth search checked and shaped for one server,
// and the Minecraft releases the market supports, newest first.

#include <expected>
#include <string>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/models/settings_requests.h"

namespace market {

std::expected<MarketSearchResult, std::string> search_market_items(const MarketSearchRequest& request);

std::expected<std::vector<std::string>, std::string> list_market_game_versions();

}  // namespace market
