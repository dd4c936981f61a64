// The update phase through the headless driver, with real JVMs running the fake server: starts
// refused while an update is prepared or ready, the polite stop that never kills, cancel, and the
// update environment and openers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "commands/app_update/app_update.h"
#include "support/fake_server.h"
#include "support/headless_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::HeadlessSession;

constexpr std::string_view kStartRefused =
    "Quellorin 앱 업데이트를 준비하거나 설치하는 동안에는 서버를 시작할 수 없습니다.";

std::string server_args(std::string_view id) { return nlohmann::json{{"serverId", id}}.dump(); }

class UpdatePhase : public ::testing::Test {
 protected:
  HeadlessSession& driver() {
    if (!driver_) driver_.emplace(std::map<std::string, std::string>{{"LOCALAPPDATA", (home.root() / "home").string()}});
    return *driver_;
  }
  // The whole reply line of a call, parsed.
  nlohmann::json call(const std::string& command, const std::string& args = "{}", std::chrono::milliseconds limit = 120s) {
    return answer(driver().call(command, args), limit);
  }
  nlohmann::json answer(int id, std::chrono::milliseconds limit = 120s) {
    auto line = driver().wait_for_reply(id, limit);
    if (!line) return nlohmann::json{{"error", "<no answer>"}};
    return nlohmann::json::parse(*line);
  }
  ServerInstance add(const std::string& id, const std::string& script = "done\n") {
    return home.add_server(id, script, {.runtime_json = testing_support::runtime_json({{"ramMb", 64}})});
  }
  // The server has read the "stop" an update's stop sends it once the phase has left idle.
  static bool stop_was_read(const ServerInstance& server) {
    return testing_support::wait_until(
        [&] { return testing_support::read_file(fs::path(server.path) / "fake-server-input.log") == "stop\n"; });
  }
  ServerInstance started(const std::string& id, const std::string& script = "done\n") {
    auto server = add(id, script);
    auto reply = call("start_server", server_args(id));
    EXPECT_TRUE(reply.contains("reply")) << reply;
    EXPECT_TRUE(testing_support::wait_for_launch(server.path));
    return server;
  }

  testing_support::RuntimeHome home;
  std::optional<HeadlessSession> driver_;
};

TEST_F(UpdatePhase, StartsAreRefusedWhileReadyUntilCancelled) {
  add("alpha");
  auto stop = call("stop_all_servers_for_update");
  EXPECT_EQ(stop["reply"], (nlohmann::json{{"stopped", true}, {"remainingServerIds", nlohmann::json::array()},
                                          {"message", "실행 중인 서버가 없습니다."}}));
  // Ready now: starts are refused and nothing is launched; begin answers true twice.
  EXPECT_EQ(call("start_server", server_args("alpha"))["error"], kStartRefused);
  EXPECT_EQ(call("begin_app_update_install")["reply"], true);
  EXPECT_EQ(call("begin_app_update_install")["reply"], true);
  EXPECT_EQ(call("stop_all_servers_for_update")["error"], app_update::kUpdateBusy);
  EXPECT_TRUE(testing_support::processes_in(home.root() / "alpha").empty());

  EXPECT_EQ(call("cancel_app_update_install")["reply"], true);
  EXPECT_TRUE(call("start_server", server_args("alpha")).contains("reply"));
}

TEST_F(UpdatePhase, BeginIsRefusedWhileAServerRuns) {
  started("alpha");
  EXPECT_EQ(call("begin_app_update_install")["error"], app_update::kServersRunning);
  // The phase stayed idle: a stop for the update is still accepted. Its budget is the longest, so
  // a JVM slow to stop on a loaded machine still ends inside it.
  EXPECT_EQ(call("stop_all_servers_for_update", R"({"timeoutSeconds":120})")["reply"]["stopped"], true);
}

TEST_F(UpdatePhase, AStoppingServerIsSavedStoppedWithItsEvent) {
  auto server = started("alpha");
  auto stop = call("stop_all_servers_for_update", R"({"timeoutSeconds":120})");
  EXPECT_EQ(stop["reply"], (nlohmann::json{{"stopped", true}, {"remainingServerIds", nlohmann::json::array()},
                                          {"message", "모든 서버를 안전하게 종료했습니다."}}));
  EXPECT_EQ(testing_support::read_file(fs::path(server.path) / "fake-server-input.log"), "stop\n");
  EXPECT_TRUE(driver().wait_for_line([](const std::string& l) {
    return l.find(R"("event":"server-status","payload":{"serverId":"alpha","status":"stopped")") != std::string::npos;
  }, 5s));
  EXPECT_EQ(call("list_servers")["reply"][0]["status"], "stopped");
  // Ready: the install may begin, starts wait.
  EXPECT_EQ(call("begin_app_update_install")["reply"], true);
  EXPECT_EQ(call("start_server", server_args("alpha"))["error"], kStartRefused);
}

// A server that ignores "stop" is never killed: after the time-out (0 becomes 5 s) it is listed as
// remaining, still runs and is still registered, and the phase is idle again.
TEST_F(UpdatePhase, AServerIgnoringStopIsNeverKilled) {
  auto server = started("stubborn", "done\non-stop ignore\n");
  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  // Beside it, a second stop is refused while the first one runs.
  auto begun = std::chrono::steady_clock::now();
  int first = driver().call("stop_all_servers_for_update", R"({"timeoutSeconds":0})");
  // The stop is a task of its own: the server reading its "stop" shows the phase has left idle.
  ASSERT_TRUE(stop_was_read(server));
  EXPECT_EQ(call("stop_all_servers_for_update")["error"], app_update::kUpdateBusy);
  EXPECT_EQ(call("begin_app_update_install")["error"], app_update::kUpdateBusy);
  add("other");
  EXPECT_EQ(call("start_server", server_args("other"))["error"], kStartRefused);

  auto stop = answer(first);
  auto waited = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(stop["reply"]["stopped"], false);
  EXPECT_EQ(stop["reply"]["remainingServerIds"], nlohmann::json::array({"stubborn"}));
  EXPECT_EQ(stop["reply"]["message"],
            "제한 시간 안에 종료되지 않은 서버가 있어 업데이트를 중단했습니다. 서버를 강제 종료하지 않았습니다.");
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 15s);
  EXPECT_EQ(kill(launch->pid, 0), 0);
  EXPECT_EQ(call("running_server_count")["reply"], 1);
  for (const auto& record : call("list_servers")["reply"]) {
    if (record["id"] == "stubborn") {
      EXPECT_EQ(record["status"], "running");
    }
  }
  // Idle again: starts work.
  EXPECT_TRUE(call("start_server", server_args("other")).contains("reply"));
}

// A cancel while the servers are stopping brings starts back at once, and the stop's successful
// end afterwards does not take the phase to ready behind the cancel.
TEST_F(UpdatePhase, CancelDuringAStopIsNotUndoneByItsEnd) {
  auto server = started("stubborn", "done\non-stop ignore\n");
  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  int stop = driver().call("stop_all_servers_for_update", R"({"timeoutSeconds":60})");
  ASSERT_TRUE(stop_was_read(server));
  EXPECT_EQ(call("cancel_app_update_install")["reply"], true);
  add("other");
  EXPECT_TRUE(call("start_server", server_args("other")).contains("reply"));
  EXPECT_EQ(call("stop_server", server_args("other"))["reply"]["status"], "stopped");
  // The stubborn server ends on its own; the stop sees every server gone.
  ASSERT_EQ(kill(launch->pid, SIGKILL), 0);
  auto stopped = answer(stop);
  EXPECT_EQ(stopped["reply"]["stopped"], true) << stopped;
  // Still idle: the start is not refused.
  EXPECT_TRUE(call("start_server", server_args("other")).contains("reply"));
}

TEST(UpdateStopTimeout, IsClampedToFiveToOneHundredTwentySeconds) {
  const std::pair<std::optional<std::uint64_t>, long> cases[] = {
      {std::nullopt, 60}, {0, 5}, {1, 5}, {4, 5}, {5, 5}, {60, 60}, {120, 120}, {500, 120}};
  for (auto [given, expected] : cases) EXPECT_EQ(app_update::clamp_stop_timeout(given).count(), expected);
}

TEST(UpdateStopTimeout, NegativeOrFractionalIsRefusedByTheArgumentReader) {
  testing_support::RuntimeHome home;
  HeadlessSession driver({{"LOCALAPPDATA", (home.root() / "home").string()}});
  for (const char* args : {R"({"timeoutSeconds":-1})", R"({"timeoutSeconds":1.5})", R"({"timeoutSeconds":"9"})"}) {
    auto line = driver.wait_for_reply(driver.call("stop_all_servers_for_update", args));
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, HasSubstr("\"error\":\"invalid args `timeoutSeconds`")) << args;
  }
}

TEST(UpdateEnvironment, ShippedBuildHasNoKeyAndTheTestBuildHasOne) {
  testing_support::RuntimeHome home;
  std::map<std::string, std::string> env{{"LOCALAPPDATA", (home.root() / "home").string()}};
  auto shipped = testing_support::run_program({testing_support::headless_driver(), "invoke", "get_app_update_environment", "{}"}, "", env);
  EXPECT_EQ(nlohmann::json::parse(shipped.out),
            (nlohmann::json{{"distributionMode", "installed"}, {"canInstallUpdates", true}, {"signatureConfigured", false},
                            {"updateEndpoint", std::string(QUELLORIN_UPDATE_HOST) + "/updates/stable/latest.json"},
                            {"downloadPage", std::string(QUELLORIN_PRODUCT_URL) + "/#download"}}));
  auto test_build = testing_support::run_program({QUELLORIN_UPDATE_TEST_DRIVER, "invoke", "get_app_update_environment", "{}"}, "", env);
  auto environment = nlohmann::json::parse(test_build.out);
  EXPECT_EQ(environment["signatureConfigured"], true);
  EXPECT_EQ(environment["updateEndpoint"],
            fmt::format("https://127.0.0.1:{}/updates/stable/latest.json", QUELLORIN_UPDATE_TEST_FEED_PORT));
}

TEST(UpdateEnvironment, OpenersOpenTheDownloadPageAndTheCommunity) {
  testing_support::RuntimeHome home;
  HeadlessSession driver({{"LOCALAPPDATA", (home.root() / "home").string()}});
  EXPECT_THAT(driver.wait_for_reply(driver.call("open_app_download_page")).value_or(""), HasSubstr("\"reply\":true"));
  EXPECT_THAT(driver.wait_for_reply(driver.call("open_discord_community")).value_or(""), HasSubstr("\"reply\":true"));
  EXPECT_TRUE(driver.wait_for_line([](const std::string& l) {
    return l == fmt::format(R"({{"shell":"open","target":"{}/#download"}})", QUELLORIN_PRODUCT_URL);
  }, 5s));
  EXPECT_TRUE(driver.wait_for_line([](const std::string& l) {
    return l == fmt::format(R"({{"shell":"open","target":"{}"}})", QUELLORIN_DISCORD_URL);
  }, 5s));
}

}  // namespace

namespace {

TEST(UpdateEnvironment, OpenerFailuresCarryTheSystemsText) {
  testing_support::TestApp app;
  app.shell.set_open_failure("no browser");
  EXPECT_EQ(app.invoke("open_app_download_page").error(), "다운로드 페이지를 열지 못했습니다: no browser");
  EXPECT_EQ(app.invoke("open_discord_community").error(), "Discord 커뮤니티를 열지 못했습니다: no browser");
}

}  // namespace
