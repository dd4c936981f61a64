#include "commands/server/port_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/storage/registry.h"
#include "common/env.h"
#include "platform/net.h"

namespace server {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

struct Probe {
  std::string host;
  std::uint16_t port = 80;
};

// An unreadable port part keeps the probe from running at all: the answer is then the loopback
// address, as for any other failure of the probe.
std::optional<Probe> lan_probe() {
  std::string_view text = common::env_value(kLanProbeVariable).value_or(kDefaultLanProbe);
  std::size_t colon = text.find(':');
  Probe probe{std::string(text.substr(0, colon))};
  if (colon != std::string_view::npos) {
    std::string_view digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), probe.port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  }
  return probe;
}

// The ports the program's running servers were started to bind, but the one of `except` (a server
// id, none when empty).
std::vector<std::uint16_t> running_server_ports(AppState& state, std::string_view except) {
  std::vector<std::uint16_t> ports;
  auto servers = state.servers.lock();
  for (const auto& [id, entry] : *servers) {
    if (entry.port != 0 && id != except) ports.push_back(entry.port);
  }
  return ports;
}

}  // namespace

std::string get_lan_ip() {
  auto probe = lan_probe();
  if (!probe) return std::string(kLoopback);
  auto local = platform::routed_local_ipv4(probe->host, probe->port);
  if (!local || (*local)[0] == 127) return std::string(kLoopback);
  return fmt::format("{}.{}.{}.{}", (*local)[0], (*local)[1], (*local)[2], (*local)[3]);
}

PortCheckResult check_port(std::uint16_t port, std::span<const std::uint16_t> passed_over,
                           std::span<const std::uint16_t> taken) {
  PortCheckResult result;
  result.port = port;
  result.lanIp = get_lan_ip();
  result.available = std::ranges::find(taken, port) == taken.end() && platform::tcp_listener_opens(port);
  if (result.available) {
    result.message = fmt::format("{} 포트를 사용할 수 있습니다.", port);
  } else {
    result.message =
        fmt::format("{} 포트가 이미 사용 중입니다. 다른 서버나 프로그램을 종료하거나 포트를 변경하세요.", port);
    for (unsigned candidate = kFirstSuggestedPort; candidate <= kLastSuggestedPort; ++candidate) {
      if (std::ranges::find(passed_over, candidate) != passed_over.end()) continue;
      if (std::ranges::find(taken, candidate) != taken.end()) continue;
      if (platform::tcp_listener_opens(static_cast<std::uint16_t>(candidate))) {
        result.suggestedPort = static_cast<std::uint16_t>(candidate);
        break;
      }
    }
  }
  result.address = fmt::format("{}:{}", result.lanIp, port);
  return result;
}

PortCheckResult check_port_among_servers(AppState& state, std::uint16_t port, std::string_view except) {
  const std::vector<std::uint16_t> taken = running_server_ports(state, except);
  std::vector<std::uint16_t> set_to;
  if (auto servers = storage::load_servers()) {
    for (const auto& server : *servers) set_to.push_back(server.port);
  }
  return check_port(port, set_to, taken);
}

}  // namespace server
