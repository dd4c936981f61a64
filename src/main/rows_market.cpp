#include "commands/market/market_search.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply search_market_items(const Call& call) {
  auto request = TRY(call.arg<MarketSearchRequest>("request"));
  return reply(market::search_market_items(request));
}

Reply list_market_game_versions(const Call&) { return reply(market::list_market_game_versions()); }

const CommandRow kRows[] = {
    {"search_market_items", RunsOn::Task, &search_market_items},
    {"list_market_game_versions", RunsOn::Task, &list_market_game_versions},
};

}  // namespace

std::span<const CommandRow> market_rows() { return kRows; }

}  // namespace dispatch
