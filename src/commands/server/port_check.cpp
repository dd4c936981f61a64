#include "commands/server/port_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_port.h"
#include "common/env.h"
#include "common/text.h"
#include "common/try.h"
#include "platform/folder_handle.h"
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

constexpr std::string_view kEmptyPortText = "{}의 {} 값이 비어 있어 서버를 시작하지 않았습니다. {}";
constexpr std::string_view kBadPortText = "{}의 {} 값 \"{}\"{}{} 포트로 쓸 수 없어 서버를 시작하지 않았습니다. {}";
// Blanks at a value's end are invisible between the quotes; the server reads them into the value.
constexpr std::string_view kTrailingBlank = "(끝에 공백)";

// The refusal names the file and the key the port is read from (a proxy's own: velocity.toml's
// `bind`, config.yml's `host`).
std::string refused_port_text(const storage::PortPlace& place, std::string_view value) {
  if (value.empty()) return fmt::format(kEmptyPortText, place.name, place.key, storage::kPortRangeText);
  const std::string_view marker = common::trim_end(value).size() < value.size() ? kTrailingBlank : std::string_view();
  return fmt::format(kBadPortText, place.name, place.key, value, marker,
                     common::particle_after(value, common::Particle::topic), storage::kPortRangeText);
}

// The port a start passes for what the file says (`entry`: nothing without a file); nothing when
// it says none and the record's port stands.
std::expected<std::optional<std::uint16_t>, std::string> entry_port(const storage::PortPlace& place,
                                                                    const std::optional<storage::PortEntry>& entry) {
  if (!entry || !entry->present) return std::nullopt;
  if (!entry->port) return std::unexpected(refused_port_text(place, entry->value));
  return *entry->port;
}

}  // namespace

std::expected<std::uint16_t, std::string> start_port(const ServerInstance& server) {
  auto folder = storage::hold_folder(server.path);
  if (!folder) return server.port;
  auto entry = storage::read_server_port_entry(*folder, server.core);
  if (!entry) return server.port;
  return TRY(entry_port(storage::port_place(server.core), *entry)).value_or(server.port);
}

std::expected<std::uint16_t, std::string> settle_start_port(const ServerInstance& server, std::string_view jar_name) {
  auto folder = storage::hold_folder(server.path);
  if (!folder) return server.port;
  // A file that cannot be read is left alone: the save would fail on it the same way.
  auto entry = storage::read_server_port_entry(*folder, server.core);
  if (!entry) return server.port;
  if (auto port = TRY(entry_port(storage::port_place(server.core), *entry))) return *port;
  TRY(storage::save_server_port(*folder, server.core, server.port, jar_name));
  return server.port;
}

std::expected<PortCheckResult, std::string> check_start_port(AppState& state, std::string_view id) {
  const ServerInstance server = TRY(storage::find_server_by_id(id));
  return check_port_among_servers(state, TRY(start_port(server)), id);
}

std::vector<std::pair<std::string, std::uint16_t>> running_ports(AppState& state) {
  std::vector<std::pair<std::string, std::uint16_t>> ports;
  auto servers = state.servers.lock();
  for (const auto& [id, entry] : *servers) {
    if (entry.port != 0) ports.emplace_back(id, entry.port);
  }
  return ports;
}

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
  std::vector<std::uint16_t> taken;
  for (const auto& [id, running] : running_ports(state)) {
    if (id != except) taken.push_back(running);
  }
  std::vector<std::uint16_t> set_to;
  if (auto servers = storage::load_servers()) {
    for (const auto& server : *servers) set_to.push_back(server.port);
  }
  return check_port(port, set_to, taken);
}

}  // namespace server
