#pragma once

// Plain-HTTP services on 127.0.0.1 for tests, answering with whole raw replies so that every
// framing a real service may use (length, chunks, end of connection) can be shown; and the map
// plugin's status API in its real shapes. Also a TCP port held by a listener, for port tests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

struct HttpRequest {
  std::string method;
  std::string target;                         // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

class LocalHttpServer {
 public:
  // The raw bytes of the reply, after which the connection is closed; nullopt holds the connection
  // open without an answer until the server stops (a service that never answers).
  using Handler = std::function<std::optional<std::string>(const HttpRequest&)>;

  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  // The requests received so far, in order.
  std::vector<HttpRequest> requests();

 private:
  struct Shared;
  void serve();
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A whole reply with a Content-Length; `extra` header lines end with "\r\n" each.
std::string http_reply(int status, std::string_view body, std::string_view content_type = "application/json; charset=utf-8",
                       std::string_view extra = "");

// The map plugin's answers: the state document at GET /api/state (Cache-Control no-store), its
// JSON errors elsewhere ("API를 찾을 수 없습니다." for other /api/ paths, "찾을 수 없습니다." outside).
LocalHttpServer::Handler map_plugin_handler(std::string state_json);

// A state document in the plugin's shape with the given players (name, uuid, world, x, y, z).
struct MapPlayer {
  std::string name, uuid, world;
  double x = 0, y = 0, z = 0;
};
std::string map_state_json(const std::vector<MapPlayer>& players, int max_players = 20);

// A TCP listener held until destruction, bound without any address-reuse option. `ok()` is false
// when the port could not be bound (it is in use).
class HeldPort {
 public:
  HeldPort(const std::string& address, std::uint16_t port);  // port 0: any free port
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  HeldPort(HeldPort&& other) noexcept;
  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The IPv4 addresses of this machine's interfaces that are up, loopback excluded.
std::vector<std::string> local_ipv4_addresses();

}  // namespace testing_support
