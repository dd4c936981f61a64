// Scheduled stops and restarts against real JVMs running the fake server: the player check before
// them (players who joined, "list" replies in time, late or missing, the map plugin's state) and
// the scheduled stop that never kills.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/scheduler/schedule_jobs.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/server/status.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::wait_until;

// Shared first part of the messages for an unknown player count; each test appends the sentence
// for the outcome it expects.
constexpr const char* kUnknownPlayers =
    "접속 인원을 확인할 수 없습니다. 서버는 실행 중이지만 현재 접속자 수를 확인할 수 없습니다. 잠시 뒤 다시 확인해 주세요.";

// Couples an application object with a runtime home in which fake servers are registered. A test
// starts a server with a script, stores a schedule for it, runs that schedule at once and then
// compares the run record with what the process really did.
class LiveScheduleTest : public ::testing::Test {
 protected:
  // Starts a fake server and waits until its console log holds `ready`.
  ServerInstance start(const std::string& id, const std::string& script, std::string_view ready) {
    // The script tells the fake server what to print and how to answer. The instance is returned
    // for its path, under which the logs can be found.
    auto server = home.add_server(id, script);
    auto started = app.invoke("start_server", nlohmann::json{{"serverId", id}}.dump());
    EXPECT_TRUE(started) << started.error();
    // Starting returns before the server has printed everything. Pass the last line the test
    // depends on as the text to wait for, or the player check may run before the joins have been
    // logged.
    EXPECT_TRUE(wait_until([&] {
      return testing_support::read_file(fs::path(server.path) / "logs" / "quellorin-console.log").find(ready) !=
             std::string::npos;
    }));
    return server;
  }
  // A schedule of `action` on `server` that is due now, with the player policy `mode`.
  void schedule(const std::string& id, const std::string& server, ScheduleAction action, PlayerPolicyMode mode,
                std::uint64_t shutdown_seconds = 30) {
    ScheduleEntry e;
    e.id = id;
    e.serverId = server;
    e.action = action;
    e.enabled = true;
    // One second in the past makes the occurrence due, so running it by hand settles that
    // occurrence instead of leaving it for later.
    e.nextRunAtUtc = common::clock::now() - 1s;
    e.playerPolicy.mode = mode;
    e.shutdownTimeoutSeconds = shutdown_seconds;
    ASSERT_TRUE(scheduler::modify_schedule_store<bool>(*app.state, [&](ScheduleStore& s) -> std::expected<bool, std::string> {
      s.schedules.push_back(e);
      return true;
    }));
  }
  // An error here means that no run took place at all. A run that failed or was cancelled still
  // returns a record, and the tests judge it by its status.
  ScheduleRunRecord run(const std::string& id) {
    auto record = scheduler::run_schedule_now(app.app, id);
    EXPECT_TRUE(record) << record.error();
    return record ? *record : ScheduleRunRecord{};
  }
  // Returns a copy, or a default entry when the id is unknown.
  ScheduleEntry stored(const std::string& id) {
    auto store = scheduler::lock_schedule_store(*app.state);
    for (const auto& e : store->schedules) {
      if (e.id == id) return e;
    }
    return {};
  }
  bool running(const std::string& id) { return server::is_server_running(*app.state, id); }
  // The fake server logs the commands it receives, which shows what was sent to it whatever the
  // run record claims.
  static std::string input_of(const ServerInstance& server) {
    return testing_support::read_file(fs::path(server.path) / "fake-server-input.log");
  }

  // Declared before the application so that it is built first and destroyed last: the application
  // works on files in this home for its whole life.
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
};

TEST_F(LiveScheduleTest, PlayersWhoJoinedCancelOrDelayAStop) {
  start("joined", "done\njoin Alex\njoin Steve\n", "Steve joined the game");
  schedule("cancel", "joined", ScheduleAction::Stop, PlayerPolicyMode::Cancel);
  auto cancelled = run("cancel");
  EXPECT_EQ(cancelled.status, ScheduleRunStatus::Cancelled);
  EXPECT_EQ(cancelled.message, "현재 2명이 접속 중입니다 (Alex, Steve). 이번 예약을 취소했습니다.");
  EXPECT_TRUE(running("joined"));

  // The same two players, but the run is put off rather than dropped. The defaults seen in the
  // message are 10 minutes and at most 3 delays.
  schedule("delay", "joined", ScheduleAction::Restart, PlayerPolicyMode::Delay);
  auto delayed = run("delay");
  EXPECT_EQ(delayed.status, ScheduleRunStatus::Delayed);
  EXPECT_EQ(delayed.message, "현재 2명이 접속 중입니다 (Alex, Steve). 10분 뒤로 예약을 연기했습니다. (1/3)");
  EXPECT_EQ(stored("delay").deferCount, 1u);
  // The delay counts from the start of this run, not from the time the schedule was due.
  EXPECT_EQ(stored("delay").nextRunAtUtc, delayed.startedAtUtc + 10min);
  EXPECT_TRUE(running("joined"));
  // The server never saw a stop.
  auto server = *storage::find_server_by_id("joined");
  EXPECT_THAT(input_of(server), testing::Not(testing::HasSubstr("stop")));
}

// Before "Done" the count comes from the reply to "list": in time it decides; late or missing,
// the players count as online and nothing is stopped.
TEST_F(LiveScheduleTest, ListRepliesInTimeLateOrMissing) {
  // The script has no "done" line, so the count has to come from the reply to "list".
  auto empty = start("empty", "print starting\nlist There are 0 of a max of 20 players online: \n", "starting");
  schedule("stop-empty", "empty", ScheduleAction::Stop, PlayerPolicyMode::Cancel);
  auto stopped = run("stop-empty");
  EXPECT_EQ(stopped.status, ScheduleRunStatus::Completed) << stopped.message << stopped.error.value_or("");
  EXPECT_EQ(stopped.message, "서버를 안전하게 종료했습니다.");
  // The order matters: players are checked first, then the world is flushed to disk, and the stop
  // is sent last.
  EXPECT_EQ(input_of(empty), "list\nsave-all flush\nstop\n");
  EXPECT_FALSE(running("empty"));

  // The delayed reply also reports 0 players, yet the stop is cancelled below: an answer that
  // comes too late is not used.
  start("late", "print starting\nlist-delay 2000\nlist There are 0 of a max of 20 players online: \n", "starting");
  start("silent", "print starting\nlist-none\n", "starting");
  for (const char* id : {"late", "silent"}) {
    std::string schedule_id = std::string("stop-") + id;
    schedule(schedule_id, id, ScheduleAction::Stop, PlayerPolicyMode::Cancel);
    auto record = run(schedule_id);
    EXPECT_EQ(record.status, ScheduleRunStatus::Cancelled) << id;
    EXPECT_EQ(record.message, std::string(kUnknownPlayers) + " 이번 예약을 취소했습니다.") << id;
    EXPECT_TRUE(running(id)) << id;
  }
  // A refusal after the last delay is a failure.
  schedule("refuse", "silent", ScheduleAction::Restart, PlayerPolicyMode::Delay);
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(*app.state, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    // The entry just added is the last one. Three delays are the maximum, so no further one is
    // possible and the restart is refused; the reason then goes to the error field, not the
    // message.
    s.schedules.back().deferCount = 3;
    return true;
  }));
  auto refused = run("refuse");
  EXPECT_EQ(refused.status, ScheduleRunStatus::Failed);
  EXPECT_EQ(refused.error, std::string(kUnknownPlayers) + " 최대 연기 횟수 3회에 도달해 안전을 위해 실행하지 않았습니다.");
  EXPECT_TRUE(running("silent"));
}

TEST_F(LiveScheduleTest, TheMapPluginsStateNamesThePlayers) {
  // Plays the part of the map plugin's web server and reports one player, Alex.
  testing_support::LocalHttpServer map(testing_support::map_plugin_handler(
      testing_support::map_state_json({{"Alex", "aaaa-bbbb", "world", 1.5, 64, -3}}, 50)));
  auto server = start("mapped", "done\njoin Alex\n", "Alex joined the game");
  // An empty file is enough, as the plugin is recognised without opening a working jar. The config
  // written next points the player check at the local server's port.
  testing_support::write_file(fs::path(server.path) / "plugins" / "QuellorinMap.jar", "");
  testing_support::write_file(fs::path(server.path) / "plugins" / "QuellorinMap" / "config.yml",
                              "web-enabled: true\nweb-port: " + std::to_string(map.port()) + "\n");
  schedule("cancel", "mapped", ScheduleAction::Restart, PlayerPolicyMode::Cancel);
  auto record = run("cancel");
  EXPECT_EQ(record.status, ScheduleRunStatus::Cancelled);
  EXPECT_EQ(record.message, "현재 1명이 접속 중입니다 (Alex). 이번 예약을 취소했습니다.");
}

TEST_F(LiveScheduleTest, AScheduledStopNeverKillsAndARestartStartsAgain) {
  auto stubborn = start("stubborn", "done\non-stop ignore\n", "Done (");
  // Proceed lets the stop go ahead whoever is online. The short limit of 5 seconds keeps the test
  // quick and reappears in the error message.
  schedule("stop", "stubborn", ScheduleAction::Stop, PlayerPolicyMode::Proceed, 5);
  auto failed = run("stop");
  EXPECT_EQ(failed.status, ScheduleRunStatus::Failed);
  EXPECT_EQ(failed.error, "서버가 5초 안에 종료되지 않았습니다. 안전을 위해 강제 종료하지 않았습니다.");
  EXPECT_TRUE(running("stubborn"));
  // Looks for the process itself, in case the application's own idea of what is running is out of
  // date.
  EXPECT_FALSE(testing_support::processes_in(stubborn.path).empty());

  auto again = start("again", "done\n", "Done (");
  // Remembered because a running server alone does not prove a restart: it could be the old
  // process that never stopped.
  int first = testing_support::wait_for_launch(again.path)->pid;
  schedule("restart", "again", ScheduleAction::Restart, PlayerPolicyMode::Cancel);
  auto restarted = run("restart");
  EXPECT_EQ(restarted.status, ScheduleRunStatus::Completed) << restarted.message << restarted.error.value_or("");
  EXPECT_EQ(restarted.message, "서버 종료를 확인한 뒤 다시 시작했습니다.");
  EXPECT_TRUE(running("again"));
  // The launch record may still be the first one for a moment, so this polls until a different
  // process id appears.
  EXPECT_TRUE(wait_until([&] {
    auto launch = testing_support::wait_for_launch(again.path, 1s);
    return launch && launch->pid != first;
  }));
}

}  // namespace
