#pragma once

// The mapping of a Modrinth search hit to the market item the front end receives
// (the item itself is a reply record: commands/models/reply_records.h).

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

namespace market {

struct MarketTarget;

// The item of one hit, with the install verdict for the searched server; none when the hit has no
// text "project_id".
std::optional<MarketItem> market_item_from_hit(const MarketTarget& target, std::string_view kind,
                                               const nlohmann::json& hit);

// The market item of each search hit that maps to one (`market_item_from_hit`), in order.
std::vector<MarketItem> collect_market_search_items(std::span<const nlohmann::json> hits,
                                                    const MarketTarget& target, std::string_view kind);

}  // namespace market
