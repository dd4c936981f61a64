/*
 * Runs a small HTTP server on the loopback address for tests, with one thread that takes
 * connections in turn, records each request and sends the raw reply its handler returns. The
 * constructor opens the listening socket and the wake pipe before it starts the thread; the
 * destructor writes to the pipe, joins the thread and only then closes the descriptors. Further
 * helpers build replies, imitate a map plugin's web API, occupy a port and list the machine's IPv4
 * addresses.
 */
#include "support/local_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

namespace testing_support {
namespace {

// Gives a listening socket, or -1 with `bound` left untouched. Port 0 lets the system choose a
// free port, which is why the real number is read back with getsockname.
int listen_on(const std::string& address, std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  bound = ntohs(a.sin_port);
  return fd;
}

// Changes ASCII letters only, whatever the locale. Header names are stored this way, so a handler
// looks up "content-type" however the client wrote it.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Takes the head without its closing blank line. "GET /api/state HTTP/1.1\r\nHost: x" gives method
// "GET", target "/api/state" and headers["host"] = "x". A first line without a space becomes the
// method, with an empty target.
HttpRequest parse_request(std::string_view head) {
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  std::size_t space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  std::string_view rest = space == std::string_view::npos ? std::string_view() : first.substr(space + 1);
  request.target = std::string(rest.substr(0, rest.find(' ')));
  while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    std::size_t colon = line.find(':');
    // A line without a colon is skipped; when a header is repeated, the last value wins.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers[lower(std::string(line.substr(0, colon)))] = std::string(value);
  }
  return request;
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Other codes get a placeholder phrase, so a 405 goes out as "HTTP/1.1 405 Status"; clients
    // act on the number.
    default: return "Status";
  }
}

}  // namespace

// The handler and descriptors are set before the thread starts and need no lock; `requests` is
// touched by both threads and is used under `mutex`.
struct LocalHttpServer::Shared {
  Handler handler;
  int listen_fd = -1;
  int wake[2] = {-1, -1};  // written to on stop
  std::mutex mutex;
  std::vector<HttpRequest> requests;
};

LocalHttpServer::LocalHttpServer(Handler handler) : shared_(std::make_shared<Shared>()) {
  shared_->handler = std::move(handler);
  shared_->listen_fd = listen_on("127.0.0.1", 0, port_);
  if (shared_->listen_fd < 0 || ::pipe2(shared_->wake, O_CLOEXEC) != 0) throw std::runtime_error("local HTTP server");
  thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  char byte = 1;
  (void)!::write(shared_->wake[1], &byte, 1);
  // A handler call or reply in progress finishes first. Closing the descriptors before this point
  // would pull them from under the thread's poll.
  thread_.join();
  ::close(shared_->listen_fd);
  ::close(shared_->wake[0]);
  ::close(shared_->wake[1]);
}

std::string LocalHttpServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<HttpRequest> LocalHttpServer::requests() {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

// One connection at a time: read the head, answer, close. Stops when the wake pipe is written.
void LocalHttpServer::serve() {
  std::vector<int> held;  // connections left unanswered
  for (;;) {
    pollfd fds[2] = {{shared_->listen_fd, POLLIN, 0}, {shared_->wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake byte is never read, so the pipe stays readable and no later poll can miss the stop.
    if (fds[1].revents) break;
    int fd = ::accept4(shared_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string data;
    char buffer[4096];
    bool stop = false;
    // The head may arrive in several pieces, so reading goes on until the blank line. Waiting on
    // the pipe as well lets a stop interrupt a client that sends nothing more.
    while (data.find("\r\n\r\n") == std::string::npos) {
      pollfd in[2] = {{fd, POLLIN, 0}, {shared_->wake[0], POLLIN, 0}};
      ::poll(in, 2, -1);
      if (in[1].revents) {
        stop = true;
        break;
      }
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    if (stop) {
      ::close(fd);
      break;
    }
    // Anything after the blank line is dropped, so handlers see no body. If the client closed
    // early, whatever arrived is parsed as the head.
    HttpRequest request = parse_request(data.substr(0, data.find("\r\n\r\n")));
    {
      std::lock_guard lock(shared_->mutex);
      // Recorded before the handler runs, so a test that has its reply will find the request in
      // requests().
      shared_->requests.push_back(request);
    }
    // Runs on the server thread with the lock released: the handler may call requests(), but no
    // other connection is served until it returns.
    auto reply = shared_->handler(request);
    if (!reply) {
      // No reply means the client is left waiting on an open connection, which is closed only when
      // the server stops.
      held.push_back(fd);
      continue;
    }
    std::size_t sent = 0;
    while (sent < reply->size()) {
      // MSG_NOSIGNAL turns a client that has gone into an error return instead of a SIGPIPE that
      // would end the test. A send may take only part of the reply, hence the loop.
      ssize_t n = ::send(fd, reply->data() + sent, reply->size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  for (int fd : held) ::close(fd);
}

// `extra` holds whole header lines, each with its own "\r\n", and may be empty. The length is
// counted in bytes, so Korean text in UTF-8 is measured correctly.
std::string http_reply(int status, std::string_view body, std::string_view content_type, std::string_view extra) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}", status,
                     reason(status), content_type, body.size(), extra, body);
}

LocalHttpServer::Handler map_plugin_handler(std::string state_json) {
  return [state = std::move(state_json)](const HttpRequest& request) -> std::optional<std::string> {
    if (request.method != "GET") return http_reply(405, R"({"error":"허용되지 않은 요청 방식입니다."})");
    // Must come before the "/api/" prefix test, which would also match it. Targets are compared
    // whole, so "/api/state?x=1" gets the 404 below.
    if (request.target == "/api/state") return http_reply(200, state, "application/json; charset=utf-8", "Cache-Control: no-store\r\n");
    if (request.target.starts_with("/api/")) return http_reply(404, R"({"error":"API를 찾을 수 없습니다."})");
    if (request.target == "/") return http_reply(200, "<!doctype html><title>QuellorinMap</title>", "text/html; charset=utf-8");
    return http_reply(404, R"({"error":"찾을 수 없습니다."})");
  };
}

std::string map_state_json(const std::vector<MapPlayer>& players, int max_players) {
  std::string list;
  for (const auto& p : players) {
    if (!list.empty()) list += ",";
    // Doubled braces are literal ones in fmt. The strings go in unescaped, so names and worlds
    // must not contain quotes or backslashes.
    list += fmt::format(R"({{"name":"{}","uuid":"{}","world":"{}","worldUuid":"00000000-0000-0000-0000-000000000001","x":{},"y":{},"z":{}}})",
                        p.name, p.uuid, p.world, p.x, p.y, p.z);
  }
  return fmt::format(
      R"({{"apiVersion":2,"pluginVersion":"2.1.0","serverName":"Paper","online":{},"maxPlayers":{},"players":[{}],)"
      R"("worlds":[{{"name":"world","uuid":"00000000-0000-0000-0000-000000000001","environment":"NORMAL","spawnX":0,"spawnZ":0,)"
      R"("revision":3,"updatedAt":1718000000000,"chunkCount":12,"sampleCount":3072,"bounds":null}}],)"
      R"("cache":{{"pendingChunks":0,"droppedChunks":0}},"generatedAt":1718000000123}})",
      players.size(), max_players, list);
}

// Listens but never accepts, which is enough to keep others from binding the port. If the port
// cannot be taken, fd_ is -1 and the destructor closes nothing.
HeldPort::HeldPort(const std::string& address, std::uint16_t port) { fd_ = listen_on(address, port, port_); }

HeldPort::~HeldPort() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so the port is released once, by the new owner.
HeldPort::HeldPort(HeldPort&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

// Gives an empty list if the interfaces cannot be read; an interface with two IPv4 addresses
// appears twice.
std::vector<std::string> local_ipv4_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace testing_support
