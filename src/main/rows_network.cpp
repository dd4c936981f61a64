#include "commands/server/port_check.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply check_port(const Call& call) {
  auto port = TRY(call.arg<std::uint16_t>("port"));
  return reply_value(server::check_port_among_servers(call.state(), port));
}

// The check before a start: the port that start will pass, among the program's other servers.
Reply check_start_port(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(server::check_start_port(call.state(), id));
}

Reply get_lan_ip(const Call&) { return reply_value(server::get_lan_ip()); }

const CommandRow kRows[] = {
    {"check_port", RunsOn::Task, &check_port},
    {"check_start_port", RunsOn::Task, &check_start_port},
    {"get_lan_ip", RunsOn::Task, &get_lan_ip},
};

}  // namespace

std::span<const CommandRow> network_rows() { return kRows; }

}  // namespace dispatch
