#include "commands/server/port_check.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply check_port(const Call& call) {
  auto port = TRY(call.arg<std::uint16_t>("port"));
  return reply_value(server::check_port_among_servers(call.state(), port));
}

Reply get_lan_ip(const Call&) { return reply_value(server::get_lan_ip()); }

const CommandRow kRows[] = {
    {"check_port", RunsOn::Task, &check_port},
    {"get_lan_ip", RunsOn::Task, &get_lan_ip},
};

}  // namespace

std::span<const CommandRow> network_rows() { return kRows; }

}  // namespace dispatch
