/*
 * Connects the market commands to search, installation and the list of installed items. Search and
 * game versions need no server, while the other three start from a server id. Installing and
 * removing both name the item by its project id, so the page can use one id for both.
 */
#include "commands/market/market_install.h"
#include "commands/market/market_lock_file.h"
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

Reply install_market_item(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto project_id = TRY(call.arg<std::string>("projectId"));
  // Installation gets the app handle as well as the state, while removal below manages with the
  // state alone.
  return reply(market::install_market_project(call.app, call.state(), server_id, project_id));
}

Reply list_market_installed(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(market::list_market_installed(server_id));
}

Reply remove_market_item(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto project_id = TRY(call.arg<std::string>("projectId"));
  return reply(market::remove_market_item(call.state(), server_id, project_id));
}

const CommandRow kRows[] = {
    {"search_market_items", RunsOn::Task, &search_market_items},
    {"list_market_game_versions", RunsOn::Task, &list_market_game_versions},
    {"install_market_item", RunsOn::Task, &install_market_item},
    {"list_market_installed", RunsOn::Task, &list_market_installed},
    {"remove_market_item", RunsOn::Task, &remove_market_item},
};

}  // namespace

// The span points into kRows, which has static storage, so callers may keep it for the life of the
// program.
std::span<const CommandRow> market_rows() { return kRows; }

}  // namespace dispatch
