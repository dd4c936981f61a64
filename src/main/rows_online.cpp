/*
 * Answers the page's question about who is online on a server, using the shared state and the
 * server id.
 */
#include "commands/online/online_players.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply get_online_players(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(online::get_online_players(call.state(), id));
}

const CommandRow kRows[] = {
    {"get_online_players", RunsOn::Task, &get_online_players},
};

}  // namespace

std::span<const CommandRow> online_rows() { return kRows; }

}  // namespace dispatch
