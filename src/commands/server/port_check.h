#pragma once

// The port test and the LAN address that the front end shows, and that the map-plugin status,
// the port-change fix and the modpack-server creation use.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/models/app_state.h"
#include "commands/models/reply_records.h"
#include "commands/models/server_instance.h"

namespace server {

// Where the LAN address probe points its UDP socket (nothing is sent there): the setting
// QUELLORIN_LAN_PROBE, "a.b.c.d" or "a.b.c.d:port", else a public address on port 80.
inline constexpr const char* kLanProbeVariable = "QUELLORIN_LAN_PROBE";
inline constexpr const char* kDefaultLanProbe = "8.8.8.8";

// The first and last port tried for a suggestion, in increasing order.
inline constexpr std::uint16_t kFirstSuggestedPort = 25566;
inline constexpr std::uint16_t kLastSuggestedPort = 25699;

// The IPv4 address of the interface this PC routes towards the internet, in dotted-decimal form;
// "127.0.0.1" when there is none or it is a loopback address. Never fails.
std::string get_lan_ip();

// Whether a TCP listener opens on 0.0.0.0 with the port and it is none of `taken`, and when not,
// the first port of the suggestion range that is free so and is not one of `passed_over`. Never
// fails.
PortCheckResult check_port(std::uint16_t port, std::span<const std::uint16_t> passed_over = {},
                           std::span<const std::uint16_t> taken = {});

// The check among the program's own servers: the port of every running one counts as taken (other
// than `except`'s, the server the check is for), since a server opens its listener only once its
// world is loaded; and the suggestion passes over the ports they are all set to, since a stopped
// one holds no listener, yet it cannot run beside another server on its port. An unreadable
// registry passes over nothing more.
PortCheckResult check_port_among_servers(AppState& state, std::uint16_t port, std::string_view except = {});

// The port a start of `server` passes: its folder's `server-port` as the start reads it (a proxy's
// `bind` of velocity.toml, `host` of config.yml), the record's port when the file has none (or
// there is no file, or it cannot be read). A value that is no port from 1 to 65535 is refused
// before anything starts (the server would fall back to its default), the text naming the file,
// the key and the value as written.
std::expected<std::uint16_t, std::string> start_port(const ServerInstance& server);

// The same for the start itself, which binds the port the screens show: a file without the port's
// key (or no file) gets the record's port by the careful save first (a missing velocity.toml as
// the default that the JAR `jar_name` carries, as Velocity would write it with its own port); when
// that save fails the server is not started. The start calls it holding the server's backup job,
// which an editor's save of the file takes too, so the two never interleave.
std::expected<std::uint16_t, std::string> settle_start_port(const ServerInstance& server,
                                                            std::string_view jar_name = "server.jar");

// The check before a start of the server `id`: `check_port_among_servers` on the port the start
// will pass. Fails as `start_port`, and with the registry's text for an unknown id.
std::expected<PortCheckResult, std::string> check_start_port(AppState& state, std::string_view id);

// The ports the program's running servers were started on, by server id.
std::vector<std::pair<std::string, std::uint16_t>> running_ports(AppState& state);

}  // namespace server
