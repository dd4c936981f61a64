#pragma once

// The fake Minecraft server (tests/fixtures/fake-server/FakeServer.java; its script format is at
// the top of that file) and a data home to register servers that run it.
//
//   testing_support::RuntimeHome home;                    // LOCALAPPDATA → a fresh temp folder
//   ServerInstance s = home.add_server("alpha", "print hello\ndone\n");
//   app.invoke("start_server", R"({"serverId":"alpha"})");
//   auto launch = testing_support::wait_for_launch(s.path);

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/server_instance.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"

namespace testing_support {

using namespace std::chrono_literals;

// The built fake-server JAR.
std::filesystem::path fake_server_jar();

struct ServerOptions {
  std::string minecraft_version = "1.20.4";  // needs Java 17, the one on the machine
  std::string core = "paper";
  std::optional<std::string> java_path;
  std::uint32_t ram_mb = 512;
  // The fake server goes into the folder under this name; none: no JAR at all.
  std::optional<std::string> jar_file = "server.jar";
  // The bytes of that JAR in place of the fake server's own (`fake_velocity_jar`, say).
  std::optional<std::string> jar_content;
  // The text of "runtime.json"; none: no such file.
  std::optional<std::string> runtime_json;
};

// The fake server's JAR with `default_velocity_toml` beside its classes, as a Velocity JAR carries
// its default settings: started from it the fake server plays Velocity (FakeServer.java).
std::string fake_velocity_jar(std::string_view default_velocity_toml);

// A "runtime.json" for the fake server: 128 MiB, not pre-touched, so a small JVM starts quickly on
// a loaded machine; the keys of `overrides` replace or join those (in the file's own key order).
std::string runtime_json();
std::string runtime_json(const nlohmann::json& overrides);

// LOCALAPPDATA points at a fresh folder (the older-registry import marked as done) for the life
// of this object; each server's folder is a fresh folder beside it. Removed afterwards.
class RuntimeHome {
 public:
  RuntimeHome();
  ~RuntimeHome();
  RuntimeHome(const RuntimeHome&) = delete;
  RuntimeHome& operator=(const RuntimeHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Makes the folder (script in "fake-server.script") and puts the record into the registry.
  ServerInstance add_server(const std::string& id, const std::string& script, const ServerOptions& options = {});

 private:
  std::filesystem::path root_;
  ScopedEnv local_app_data_;
};

struct LaunchRecord {
  std::vector<std::string> jvm_args;
  std::string command;  // the JAR and its arguments as the JVM saw them
  std::vector<std::string> args;
  std::string cwd;
  int pid = 0;
  std::map<std::string, std::string> env;
};

// Waits for the fake server's launch record in its folder. The limits are generous because they
// cost nothing when the event comes: a JVM started or stopped on a loaded machine takes tens of
// seconds.
std::optional<LaunchRecord> wait_for_launch(const std::filesystem::path& folder, std::chrono::milliseconds limit = 120s);

// The ids of the processes whose working folder is `folder` (read from /proc).
std::vector<int> processes_in(const std::filesystem::path& folder);

// Polls `done` every 20 ms until it holds or `limit` passes; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s);


// The lines of the console log of a server folder ("\n"-separated, none for a missing file).
std::vector<std::string> console_log_lines(const std::filesystem::path& folder);

// Events of one server delivered so far, in order: the `line`s of its `server-log` events, and the
// `status`es of its `server-status` events once at least `count` have arrived (events reach the
// shell on the loop thread, after the call that raised them).
std::vector<std::string> server_log_lines(TestApp& app, std::string_view id);
std::vector<std::string> server_statuses(TestApp& app, std::string_view id, std::size_t count);

}  // namespace testing_support
