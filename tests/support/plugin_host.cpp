/*
 * Runs the plugin host as a child JVM and talks to it in two ways: command lines over its standard
 * input and raw HTTP over a socket. Two reader threads gather its output and error text into
 * State, and the calling thread waits there for the marks the host prints. The constructor returns
 * once the ready mark is seen, command waits for one more done mark, and stop waits for the
 * stopped mark and then for the process. The HTTP functions share no state with the process and
 * need only a port.
 */
#include "support/plugin_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/run_program.h"

namespace testing_support {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path map_plugin_jar() { return QUELLORIN_MAP_PLUGIN_JAR; }

std::uint16_t free_port() {
  // Below the kernel's range of ephemeral ports (32768 and up): a port the kernel handed out could
  // be handed again as the local end of another test's connection before this one binds it.
  thread_local std::mt19937 random(std::random_device{}());
  // The generator is per thread and seeded at random, so parallel tests try different ports.
  std::uniform_int_distribution<int> below_ephemeral(20000, 32767);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(below_ephemeral(random));
    // The temporary HeldPort lets go of the port at the end of this condition. The caller can
    // therefore bind it, but nothing reserves it in the meantime.
    if (HeldPort("127.0.0.1", port).ok()) return port;
  }
  HeldPort held("127.0.0.1", 0);
  if (!held.ok()) throw std::runtime_error("no free port");
  return held.port();
}

void put_map_plugin(const fs::path& plugins_folder, std::string_view config) {
  fs::create_directories(plugins_folder);
  fs::copy_file(map_plugin_jar(), plugins_folder / "QuellorinMap.jar", fs::copy_options::overwrite_existing);
  // An empty `config` writes nothing, so a config.yml already in the folder stays as it is.
  if (!config.empty()) write_file(plugins_folder / "QuellorinMap" / "config.yml", config);
}

// `mutex` guards out, err and out_closed, which the reader threads change. `stopped` is used
// without it, so stop() belongs to one thread.
struct PluginHostProcess::State {
  platform::SpawnedProcess child;
  std::mutex mutex;
  std::condition_variable changed;
  std::string out, err;
  bool out_closed = false;
  std::thread out_reader, err_reader;
  bool stopped = false;

  void read(platform::ReadPipe& pipe, std::string& into, bool mark_closed) {
    char buffer[4096];
    for (;;) {
      // The blocking read happens outside the lock; otherwise a silent host would keep wait_for
      // and output() from getting in.
      auto n = pipe.read(buffer, sizeof buffer);
      std::lock_guard lock(mutex);
      if (!n || *n == 0) {
        if (mark_closed) out_closed = true;
        changed.notify_all();
        return;
      }
      into.append(buffer, *n);
      changed.notify_all();
    }
  }

  // Waits until the output holds `text` `count` times in all.
  bool wait_for(std::string_view text, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The count covers the whole output, so a mark that came before the call is found too. Closed
    // output ends the wait at once and makes the result false, so a host that dies early is not
    // waited for until the limit.
    return changed.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++seen;
      return seen >= count || out_closed;
    }) && !out_closed;
  }
};

// A JVM starting, answering or stopping on a loaded machine takes tens of seconds.
constexpr auto kJvmPatience = 120s;

PluginHostProcess::PluginHostProcess(const fs::path& plugins_folder, bool folia) : state_(std::make_shared<State>()) {
  platform::SpawnRequest request;
  request.program = "java";
  request.arguments = {"-cp", fake_server_jar().string(), "pluginhost.HostMain", plugins_folder.string()};
  if (folia) request.arguments.push_back("folia");
  auto spawned = platform::spawn_process(request);
  if (!spawned) throw std::runtime_error("cannot start the plugin host: " + spawned.error().message());
  state_->child = std::move(*spawned);
  auto* s = state_.get();
  s->out_reader = std::thread([s] { s->read(*s->child.output, s->out, true); });
  // Error text needs a reader of its own: a full pipe would block the JVM in the middle of a
  // write.
  s->err_reader = std::thread([s] { s->read(*s->child.error, s->err, false); });
  // The destructor does not run when a constructor throws, and destroying a joinable std::thread
  // ends the program. So the child is killed first, which lets the readers reach the end of their
  // pipes, and then both are joined.
  if (!s->wait_for("plugin-host: ready", 1, kJvmPatience)) {
    const std::string what = "the plugin host did not start:\n" + output() + errors();
    s->child.process->kill();
    s->child.process->wait();
    s->out_reader.join();
    s->err_reader.join();
    throw std::runtime_error(what);
  }
}

PluginHostProcess::~PluginHostProcess() {
  // An exception leaving a destructor would end the test program.
  try {
    stop();
  } catch (...) {
  }
  state_->child.process->kill();
  state_->child.process->wait();
  if (state_->out_reader.joinable()) state_->out_reader.join();
  if (state_->err_reader.joinable()) state_->err_reader.join();
}

void PluginHostProcess::command(std::string_view line) {
  std::size_t before;
  {
    // Earlier marks are counted before the line is written: with 3 in the output the wait is for a
    // 4th. Counting afterwards could include a quick answer and then wait for one that never
    // comes. The lock ends with this block because wait_for takes the same mutex. Commands must
    // not overlap, or two callers would wait for the same mark.
    std::lock_guard lock(state_->mutex);
    before = 0;
    for (auto at = state_->out.find("plugin-host: done"); at != std::string::npos; at = state_->out.find("plugin-host: done", at + 1))
      ++before;
  }
  auto written = state_->child.input->write_all(std::string(line) + "\n", 5s);
  if (!written) throw std::runtime_error("cannot write to the plugin host");
  if (!state_->wait_for("plugin-host: done", before + 1, kJvmPatience)) throw std::runtime_error("no answer to " + std::string(line));
}

void PluginHostProcess::stop() {
  if (state_->stopped) return;
  // Set first, so that the destructor's call after an explicit stop() returns at once.
  state_->stopped = true;
  (void)state_->child.input->write_all("stop\n", 5s);
  state_->wait_for("plugin-host: stopped", 1, kJvmPatience);
  state_->child.process->wait();
}

std::string PluginHostProcess::output() {
  // Returns a copy made under the lock, as the reader may be growing the string.
  std::lock_guard lock(state_->mutex);
  return state_->out;
}

std::string PluginHostProcess::errors() {
  std::lock_guard lock(state_->mutex);
  return state_->err;
}

HttpAnswer http_exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit) {
  HttpAnswer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  for (std::size_t sent = 0; sent < request.size();) {
    // send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE. After such an error the reply is
    // still read.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[8192];
  for (;;) {
    // The limit spans the whole reply: after 4 s of 15, poll gets 11 s, so a trickle of bytes
    // cannot extend it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto head_end = answer.raw.find("\r\n\r\n");
  // Status 0 thus also means that no complete head arrived; `raw` keeps whatever came.
  if (head_end == std::string::npos || answer.raw.size() < 12) return answer;
  // "HTTP/1.1 " takes 9 characters, so the three digits of the code start at index 9. The body
  // below is left as sent, chunk sizes included.
  answer.status = std::stoi(answer.raw.substr(9, 3));
  answer.body = answer.raw.substr(head_end + 4);
  std::string_view head(answer.raw.data(), head_end);
  // Starting at the first line break skips the status line. In "HTTP/1.1 200 OK\r\nAllow: GET"
  // `at` is 15 and the header line starts at 17; with no further break it runs to the end of the
  // head.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    std::size_t next = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      // A repeated header keeps its last value.
      answer.headers[name] = std::string(value);
    }
    at = next;
  }
  return answer;
}

HttpAnswer http_call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view extra) {
  // HTTP/1.1 keeps connections open by default; without "Connection: close" http_exchange would
  // read until its limit.
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\n" + std::string(extra) + "Connection: close\r\n\r\n";
  return http_exchange(port, request);
}

}  // namespace testing_support
