#pragma once

// The two socket probes of the port check and the LAN address: whether a TCP listener opens on a
// port of the any-address, and which local IPv4 address the system routes towards a peer.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

using Ipv4 = std::array<std::uint8_t, 4>;

// Opens a TCP listener on 0.0.0.0:`port` (bind, then listen with a backlog of 128, no address-reuse
// option) and closes it at once. False when any step fails, whatever the reason.
bool tcp_listener_opens(std::uint16_t port);

// Binds a UDP socket to 0.0.0.0:0 and connects it to `peer` (dotted-decimal IPv4) and `port`, which
// only fixes the route: nothing is sent. Answers the socket's local IPv4 address; nullopt when the
// peer text is no IPv4 address or any socket step fails.
std::optional<Ipv4> routed_local_ipv4(std::string_view peer, std::uint16_t port);

}  // namespace platform
