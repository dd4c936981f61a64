/*
 * Answers two questions by asking the kernel through short-lived IPv4 sockets instead of reading
 * interface or route tables. Each probe stops at its first failing step, and its Fd closes the
 * socket on every way out, which also frees a port just bound.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix_fd.h"
#include "platform/net.h"

namespace platform {
namespace {

sockaddr_in any_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

bool tcp_listener_opens(std::uint16_t port) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.ok()) return false;
  sockaddr_in address = any_address(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  return ::listen(socket.get(), 128) == 0;
}

std::optional<Ipv4> routed_local_ipv4(std::string_view peer, std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy; it
  // returns 1 only for a valid address.
  if (::inet_pton(AF_INET, std::string(peer).c_str(), &target.sin_addr) != 1) return std::nullopt;

  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.ok()) return std::nullopt;
  sockaddr_in local = any_address(0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return std::nullopt;

  sockaddr_storage chosen{};
  socklen_t length = sizeof chosen;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&chosen), &length) != 0) return std::nullopt;
  if (chosen.ss_family != AF_INET) return std::nullopt;
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(chosen);
  Ipv4 out;
  std::memcpy(out.data(), &v4.sin_addr.s_addr, 4);  // network order is the dotted order
  return out;
}

}  // namespace platform
