#include "commands/server/port_check.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply check_port(const Call& call) {
  auto port = call.arg<std::uint16_t>("port");
  if (!port) return std::unexpected(port.error());
  return reply_value(server::check_port(*port));
}

Reply get_lan_ip(const Call&) { return reply_value(server::get_lan_ip()); }

const CommandRow kRows[] = {
    {"check_port", RunsOn::Window, &check_port},
    {"get_lan_ip", RunsOn::Window, &get_lan_ip},
};

}  // namespace

std::span<const CommandRow> network_rows() { return kRows; }

}  // namespace dispatch
