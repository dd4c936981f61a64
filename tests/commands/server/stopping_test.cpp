// Stopping, restarting and exiting with real JVMs running the fake server.

#include "commands/server/stopping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/storage/registry.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing_support::wait_until;


// Building the arguments through the JSON library keeps any id correctly quoted and escaped.
std::string args_for(std::string_view id) { return nlohmann::json{{"serverId", id}}.dump(); }

// Each test gets its own home and app. Commands go through `app.invoke` as JSON text, and the
// tests then compare three views of the result: the saved record, the announced statuses and the
// processes found in the server's folder.
class StoppingTest : public ::testing::Test {
 protected:
  // Returns only after the launch wait, so a test can act on a live process. The checks are EXPECT
  // because ASSERT needs a function returning void; after a failed start the server is still
  // returned and the test goes on.
  ServerInstance started(const std::string& id, const std::string& script = "done\n") {
    auto server = home.add_server(id, script, {.runtime_json = testing_support::runtime_json()});
    auto reply = app.invoke("start_server", args_for(id));
    EXPECT_TRUE(reply) << reply.error();
    EXPECT_TRUE(testing_support::wait_for_launch(server.path));
    return server;
  }
  std::vector<std::string> statuses(std::string_view id, std::size_t count) {
    return testing_support::server_statuses(app, id, count);
  }
  // The tests compare this whole text, so an extra or repeated command fails them as surely as a
  // missing one.
  std::string input_of(const ServerInstance& server) {
    return testing_support::read_file(fs::path(server.path) / "fake-server-input.log");
  }

  // Declared before `app`, so it is destroyed after it: the home outlives the app that works in
  // it.
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
};

TEST_F(StoppingTest, StopSendsStopAndTheWatcherStaysQuiet) {
  auto server = started("one");
  auto reply = app.invoke("stop_server", args_for("one"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(nlohmann::json::parse(*reply)["status"], "stopped");
  EXPECT_EQ(input_of(server), "stop\n");
  EXPECT_TRUE(testing_support::processes_in(server.path).empty());
  EXPECT_EQ(app.invoke("running_server_count"), "0");
  std::this_thread::sleep_for(1s);  // past the watcher's next look
  // An absence proves something only after the sleep above; checked at once, it would pass before
  // the watcher had a chance to write.
  EXPECT_THAT(testing_support::console_log_lines(server.path), Not(Contains(::testing::HasSubstr("Quellorin: 서버 프로세스"))));
  EXPECT_THAT(statuses("one", 2), ElementsAre("running", "stopped"));

  // A server that is not running is still saved and announced as stopped.
  auto idle = home.add_server("idle", "");
  // No process was started here. The record is set to "running" by hand so that the "stopped"
  // found below must come from the command.
  auto record = storage::find_server_by_id("idle");
  record->status = "running";
  ASSERT_TRUE(storage::upsert_server(*record));
  ASSERT_TRUE(app.invoke("stop_server", args_for("idle")));
  EXPECT_EQ(storage::find_server_by_id("idle")->status, "stopped");
  EXPECT_THAT(statuses("idle", 1), ElementsAre("stopped"));
}

TEST_F(StoppingTest, AServerThatIgnoresStopIsKilled) {
  // The script ignores the stop command, so the process can end only by force. The input log shows
  // that "stop" was still tried first.
  auto server = started("stubborn", "on-stop ignore\ndone\n");
  ASSERT_TRUE(app.invoke("stop_server", args_for("stubborn")));
  EXPECT_EQ(input_of(server), "stop\n");
  EXPECT_TRUE(testing_support::processes_in(server.path).empty());
  EXPECT_EQ(storage::find_server_by_id("stubborn")->status, "stopped");
}

TEST_F(StoppingTest, RestartStartsANewProcess) {
  auto server = started("again");
  int first = testing_support::wait_for_launch(server.path)->pid;
  // Removed before the restart, so that the later wait cannot be met by what the first process
  // left and the pid compared is the new one.
  fs::remove(fs::path(server.path) / "fake-server-launch.json");
  auto reply = app.invoke("restart_server", args_for("again"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(nlohmann::json::parse(*reply)["status"], "running");
  auto second = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(second);
  EXPECT_NE(second->pid, first);
  EXPECT_THAT(statuses("again", 3), ElementsAre("running", "stopped", "running"));
  EXPECT_EQ(app.invoke("running_server_count"), "1");
  EXPECT_EQ(app.invoke("restart_server", args_for("nobody")).error(), "서버를 찾을 수 없습니다.");
}

TEST_F(StoppingTest, StopAllAndExit) {
  auto a = started("a");
  auto b = started("b");
  EXPECT_EQ(app.invoke("stop_all_servers"), "true");
  EXPECT_EQ(app.invoke("running_server_count"), "0");
  for (const auto& s : {a, b}) {
    EXPECT_EQ(input_of(s), "stop\n");
    EXPECT_EQ(storage::find_server_by_id(s.id)->status, "stopped");
    EXPECT_TRUE(testing_support::processes_in(s.path).empty());
  }
  // Started after the other two have stopped, so `exit_app` has a running server of its own to
  // end.
  auto c = started("c");
  EXPECT_EQ(app.invoke("exit_app"), "true");
  EXPECT_EQ(input_of(c), "stop\n");
  EXPECT_THAT(app.shell.calls(), Contains("exit 0"));
  EXPECT_FALSE(app.state->shutting_down.load()) << "exit_app leaves the scheduler's flag alone";
}

TEST_F(StoppingTest, GracefulStop) {
  auto polite = started("polite");
  auto done = server::stop_server_gracefully(app.app, *app.state, "polite", 120s);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->status, "stopped");
  // Unlike `stop_server`, which sends "stop" alone, the graceful way has the world saved first;
  // the order matters.
  EXPECT_EQ(input_of(polite), "save-all flush\nstop\n");
  // The watcher may see the end first and announce it as well: every report after "stopping" says
  // "stopped".
  auto seen = statuses("polite", 3);
  // Must be an ASSERT: the iterators below step two past the beginning, which a shorter list would
  // not allow.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_THAT(std::vector(seen.begin(), seen.begin() + 2), ElementsAre("running", "stopping"));
  EXPECT_THAT(std::vector(seen.begin() + 2, seen.end()), ::testing::Each("stopped"));

  // Never killed: back to running, with the whole seconds of the time-out.
  auto stubborn = started("stubborn", "on-stop ignore\ndone\n");
  // A zero time-out gives up without a long wait, and 0 ms appears as 0 seconds in the message.
  auto refused = server::stop_server_gracefully(app.app, *app.state, "stubborn", 0ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "서버가 0초 안에 종료되지 않았습니다. 안전을 위해 강제 종료하지 않았습니다.");
  EXPECT_EQ(storage::find_server_by_id("stubborn")->status, "running");
  EXPECT_THAT(statuses("stubborn", 3), ElementsAre("running", "stopping", "running"));
  EXPECT_FALSE(testing_support::processes_in(stubborn.path).empty());
  EXPECT_EQ(app.invoke("running_server_count"), "1");

  auto idle = home.add_server("idle", "");
  auto stopped = server::stop_server_gracefully(app.app, *app.state, "idle", 1s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, "stopped");
}

}  // namespace

namespace {

// A restart quicker than the watcher's 700 ms look: a "java" that answers the probe and runs a
// shell server starts in a few milliseconds.
TEST_F(StoppingTest, ARestartWithinTheWatchersSleepLeavesOneWatcher) {
  fs::path java = home.root() / "quick-java";
  testing_support::write_file(java, R"(#!/bin/sh
if [ "$1" = -version ]; then echo 'openjdk version "17.0.2"' >&2; exit 0; fi
if [ -e second-run ]; then
  read line
  i=0; while [ $i -lt 2000 ]; do echo "line $i"; i=$((i+1)); done
  echo last; exit 3
fi
touch second-run
while read line; do [ "$line" = stop ] && exit 0; done
)");
  fs::permissions(java, fs::perms::owner_all);
  auto server = home.add_server(
      "quick", "",
      {.runtime_json = testing_support::runtime_json({{"javaPath", java.string()}, {"ramMb", 64}, {"encoding", ""}})});
  // `started` does not fit here: this script writes no launch file to wait for.
  ASSERT_TRUE(app.invoke("start_server", args_for("quick")));
  ASSERT_TRUE(app.invoke("restart_server", args_for("quick")));
  // Once the first watcher has looked (700 ms on, or later on a loaded machine) it has found the
  // new process in the table and left it to its own: two readers and one watcher are left. A
  // second watcher would keep the count above three.
  EXPECT_TRUE(wait_until([&] { return app.state->server_threads.live() == 3; }));
  EXPECT_EQ(app.state->server_threads.live(), 3) << "two readers and one watcher";

  // Any text but "stop" would do as well: the second run ends after whatever line it reads first.
  ASSERT_TRUE(app.invoke("send_command", nlohmann::json{{"serverId", "quick"}, {"commandLine", "finish"}}.dump()));
  // With no thread live, the readers have finished and the watcher has reported, so the log and
  // statuses below are final.
  ASSERT_TRUE(wait_until([&] { return app.state->server_threads.live() == 0; }));
  // Exit code 3 makes the final status "error", where the stop during the restart gave "stopped".
  EXPECT_THAT(statuses("quick", 4), ElementsAre("running", "stopped", "running", "error"));
  auto log = testing_support::console_log_lines(server.path);
  ASSERT_GE(log.size(), 2u);
  // The closing message must follow the server's own output, even after a burst of 2000 lines:
  // "last" is next to the end.
  EXPECT_EQ(log[log.size() - 2], "last");
  EXPECT_EQ(log.back(), "Quellorin: 서버 프로세스가 오류 코드 3로 종료되었습니다.");
  // A leftover first watcher reporting the same exit would write this line twice.
  EXPECT_EQ(std::count(log.begin(), log.end(), log.back()), 1);
}

}  // namespace
