// The runtime through the headless driver: a session starts a real server, talks to it, and no
// way the driver ends (its input, a signal, a kill) leaves a server behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/storage/registry.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(HeadlessRuntime, SessionStartsTalksAndLeavesNoChild) {
  testing_support::RuntimeHome home;
  auto server = home.add_server("cli", "done\n", {.runtime_json = testing_support::runtime_json({{"ramMb", 64}})});
  {
    // Commands run side by side as tasks: the calls that need the started server wait for its reply.
    testing_support::HeadlessSession driver({{"LOCALAPPDATA", (home.root() / "home").string()}});
    auto started = driver.wait_for_reply(driver.call("start_server", R"({"serverId":"cli"})"));
    ASSERT_TRUE(started);
    EXPECT_THAT(*started, HasSubstr("{\"id\":1,\"reply\":{\"id\":\"cli\""));
    EXPECT_THAT(*started, HasSubstr("\"status\":\"running\""));
    auto sent = driver.wait_for_reply(driver.call("send_command", R"({"serverId":"cli","commandLine":"list"})"));
    EXPECT_EQ(sent, "{\"id\":2,\"reply\":true}");
    EXPECT_EQ(driver.wait_for_reply(driver.call("running_server_count")), "{\"id\":3,\"reply\":1}");
    auto log = driver.wait_for_line([](const std::string& l) {
      return l.starts_with("{\"event\":\"server-log\",\"payload\":{\"serverId\":\"cli\",\"line\":\"Quellorin: ");
    });
    EXPECT_TRUE(log);
    EXPECT_EQ(driver.finish(), 0) << driver.error_output();
  }
  // The end of input is the exit path: the server is gone. (A JVM still starting under load may be
  // killed before it reads its input, so what it read is only a beginning of what was sent.)
  EXPECT_TRUE(testing_support::processes_in(server.path).empty());
  std::string read = testing_support::read_file(fs::path(server.path) / "fake-server-input.log");
  EXPECT_TRUE(std::string_view("list\nstop\n").starts_with(read)) << read;
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// Like a real server it keeps running when its input ends, and saves in its shutdown hook.
constexpr const char* kLingering = "hook exit.mark\non-eof ignore\ndone\n";

struct Started {
  ServerInstance server;
  std::unique_ptr<testing_support::HeadlessSession> driver;
};

// A server started in a live driver session, its script run up to its "Done" line. With `script`, the fake server is started
// by a launcher script whose shell stays its parent.
Started start_in_driver(testing_support::RuntimeHome& home, const std::string& id, const std::string& server_script,
                        bool through_script = false) {
  Started s;
  s.server = home.add_server(id, server_script, {.jar_file = through_script ? "fake.jar" : "server.jar",
                                                 .runtime_json = testing_support::runtime_json({{"ramMb", 64}})});
  if (through_script) {
    testing_support::write_file(fs::path(s.server.path) / "run.sh", "java -Xmx64m -jar fake.jar nogui\necho after\n");
  }
  s.driver = std::make_unique<testing_support::HeadlessSession>(
      std::map<std::string, std::string>{{"LOCALAPPDATA", (home.root() / "home").string()}});
  auto reply = s.driver->wait_for_reply(s.driver->call("start_server", "{\"serverId\":\"" + id + "\"}"));
  EXPECT_TRUE(reply && reply->find("\"reply\"") != std::string::npos) << reply.value_or("no reply");
  EXPECT_TRUE(s.driver->wait_for_line([](const std::string& line) { return line.find("Done (1.0s)!") != std::string::npos; }))
      << s.driver->error_output();
  return s;
}

std::string mark_of(const ServerInstance& server) {
  return testing_support::read_file(fs::path(server.path) / "exit.mark");
}

bool server_gone(const ServerInstance& server) {
  return testing_support::wait_until([&] { return testing_support::processes_in(server.path).empty(); }, 120s);
}

TEST(HeadlessRuntime, AKilledDriverLeavesNoServerRunning) {
  for (bool through_script : {false, true}) {
    SCOPED_TRACE(through_script ? "launcher script" : "java");
    testing_support::RuntimeHome home;
    auto s = start_in_driver(home, "orphan", kLingering, through_script);
    ASSERT_EQ(::kill(s.driver->pid(), SIGKILL), 0);
    EXPECT_EQ(s.driver->wait_exit(120s), 128 + SIGKILL);
    // The server ends by its own shutdown path (the hook ran), not by a kill.
    EXPECT_TRUE(server_gone(s.server));
    EXPECT_EQ(mark_of(s.server), "signal");
  }
}

TEST(HeadlessRuntime, ExitSignalsStopTheServersFirst) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    testing_support::RuntimeHome home;
    auto s = start_in_driver(home, "polite", kLingering);
    ASSERT_EQ(::kill(s.driver->pid(), sig), 0);
    EXPECT_EQ(s.driver->wait_exit(120s), 0) << s.driver->error_output();
    EXPECT_EQ(testing_support::read_file(fs::path(s.server.path) / "fake-server-input.log"), "stop\n");
    EXPECT_EQ(mark_of(s.server), "stop");
    EXPECT_TRUE(server_gone(s.server));
    EXPECT_EQ(storage::find_server_by_id("polite")->status, "stopped");
  }
}

TEST(HeadlessRuntime, ASecondSignalDuringTheExitChangesNothing) {
  testing_support::RuntimeHome home;
  auto s = start_in_driver(home, "slow", "hook exit.mark\non-eof ignore\nstop-delay 1500\ndone\n");
  ASSERT_EQ(::kill(s.driver->pid(), SIGTERM), 0);
  fs::path input = fs::path(s.server.path) / "fake-server-input.log";
  ASSERT_TRUE(testing_support::wait_until([&] { return testing_support::read_file(input) == "stop\n"; }));
  ASSERT_EQ(::kill(s.driver->pid(), SIGINT), 0);
  ASSERT_EQ(::kill(s.driver->pid(), SIGTERM), 0);
  EXPECT_EQ(s.driver->wait_exit(120s), 0) << s.driver->error_output();
  EXPECT_EQ(testing_support::read_file(input), "stop\n");
  EXPECT_EQ(mark_of(s.server), "stop");
  EXPECT_TRUE(server_gone(s.server));
}

}  // namespace
