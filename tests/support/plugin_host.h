#pragma once

// The plugin host (tests/fixtures/plugin-host) on its own JVM, running the built map plugin from a
// `plugins` folder, and a raw HTTP exchange with it on 127.0.0.1.
//
//   testing_support::PluginHostProcess host(plugins_folder);   // waits for "plugin-host: ready"
//   host.command("join Steve");
//   auto reply = testing_support::http_exchange(port, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

// The built QuellorinMap.jar.
std::filesystem::path map_plugin_jar();

// A free TCP port on 127.0.0.1 at the time of the call.
std::uint16_t free_port();

// plugins/QuellorinMap.jar from the build, and plugins/QuellorinMap/config.yml with `config`
// unless it is empty.
void put_map_plugin(const std::filesystem::path& plugins_folder, std::string_view config = "");

class PluginHostProcess {
 public:
  explicit PluginHostProcess(const std::filesystem::path& plugins_folder, bool folia = false);
  ~PluginHostProcess();
  PluginHostProcess(const PluginHostProcess&) = delete;
  PluginHostProcess& operator=(const PluginHostProcess&) = delete;

  // Sends one command line and waits for the host's "plugin-host: done".
  void command(std::string_view line);
  // Disables the plugins and waits for the end of the JVM.
  void stop();
  // Everything the host wrote so far.
  std::string output();
  std::string errors();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;
};

// Sends `request` as it stands to 127.0.0.1:`port` and reads until the server closes; status 0
// when the connection failed.
HttpAnswer http_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds limit = std::chrono::seconds(15));

// "METHOD TARGET HTTP/1.1" with Host 127.0.0.1:PORT and the `extra` header lines (each ending in
// "\r\n").
HttpAnswer http_call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view extra = "");

}  // namespace testing_support
