// Online players and server deletion against the fake server on a real JVM, and the map plugin's
// state served by a local stand-in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <fstream>

#include "commands/models/app_state.h"
#include "commands/storage/registry.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/run_program.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RuntimeHome;
using testing_support::TestApp;
using testing_support::wait_until;

std::string args_for(std::string_view id) { return nlohmann::json{{"serverId", id}}.dump(); }

class LivePlayers : public ::testing::Test {
 protected:
  // Starts a fake server and waits until its console log holds `ready`.
  ServerInstance start(const std::string& id, const std::string& script, std::string_view ready) {
    auto server = home.add_server(id, script);
    testing_support::write_file(fs::path(server.path) / "server.properties", "max-players=30\n");
    auto started = app.invoke("start_server", args_for(id));
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(wait_until([&] {
      return testing_support::read_file(fs::path(server.path) / "logs" / "quellorin-console.log").find(ready) !=
             std::string::npos;
    }));
    return server;
  }
  nlohmann::json players(const std::string& id) {
    auto reply = app.invoke("get_online_players", args_for(id));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
  }
  // A QuellorinMap plugin in the folder whose web port is the stand-in's.
  static void install_map(const ServerInstance& server, std::uint16_t port) {
    testing_support::write_file(fs::path(server.path) / "plugins" / "QuellorinMap.jar", "");
    testing_support::write_file(fs::path(server.path) / "plugins" / "QuellorinMap" / "config.yml",
                                "web-enabled: true\nweb-port: " + std::to_string(port) + "\n");
  }

  RuntimeHome home;
  TestApp app;
};

TEST_F(LivePlayers, StoppedConsoleAndListAnswers) {
  home.add_server("idle", "done\n");
  auto stopped = players("idle");
  EXPECT_EQ(stopped["source"], "server_stopped");
  EXPECT_EQ(stopped["online"], 0);
  EXPECT_EQ(app.invoke("get_online_players", args_for("nobody")).error(), "서버를 찾을 수 없습니다.");

  // The server's answer to "list" decides, with the names it gives: also one the log scan cannot
  // read, and with its own player limit.
  start("asked", "done\njoin Steve\njoin 김철수\n", "김철수 joined the game");
  auto asked = players("asked");
  EXPECT_EQ(asked["source"], "server_list");
  EXPECT_EQ(asked["online"], 2);
  EXPECT_EQ(asked["maxPlayers"], 30);
  EXPECT_EQ(asked["players"][1]["name"], "김철수");
  EXPECT_EQ(asked["message"], "서버 콘솔에서 현재 접속자 2명을 확인했습니다.");

  // No answer in time (a proxy, a busy server): the log of the run.
  start("events", "done\nlist-none\njoin Steve\njoin Alex\nleave Steve\n", "Steve left the game");
  auto events = players("events");
  EXPECT_EQ(events["source"], "console_events");
  EXPECT_EQ(events["maxPlayers"], 30);
  EXPECT_EQ(events["players"], nlohmann::json::parse(R"([{"name":"Alex","uuid":null,"world":null,"x":null,"y":null,"z":null}])"));
  EXPECT_EQ(events["message"], "현재 실행 기록에서 접속자 1명을 확인했습니다.");

  // Not finished starting: the answer comes from the reply to "list".
  auto listed_server = start("listed", "print starting\nlist There are 2 of a max of 10 players online: Ann, Bob\n", "starting");
  auto listed = players("listed");
  EXPECT_EQ(listed["source"], "server_list");
  EXPECT_EQ(listed["online"], 2);
  EXPECT_EQ(listed["maxPlayers"], 10);
  EXPECT_EQ(listed["players"].size(), 2u);
  EXPECT_NE(testing_support::read_file(fs::path(listed_server.path) / "fake-server-input.log").find("list"), std::string::npos);

  start("silent", "print starting\nlist nothing useful\n", "starting");
  auto silent = players("silent");
  EXPECT_EQ(silent["known"], false);
  EXPECT_EQ(silent["source"], "unavailable");
  EXPECT_EQ(silent["message"], "서버는 실행 중이지만 현재 접속자 수를 확인할 수 없습니다. 잠시 뒤 다시 확인해 주세요.");
}

// The players tab asks every few seconds: the answers to the program's own "list" stay in the log
// and reach the page marked internal; a "list" the user sends keeps its answer, live and read back.
TEST_F(LivePlayers, TheProgramsOwnListAnswersAreMarkedAndLeftOutOfTheConsole) {
  auto server = start("quiet", "done\njoin Steve\n", "Steve joined the game");
  const fs::path log = fs::path(server.path) / "logs" / "quellorin-console.log";
  const std::string answer = "[12:00:00 INFO]: There are 1 of a max of 30 players online: Steve";
  const auto answers_in_log = [&] {
    const std::string text = testing_support::read_file(log);
    std::size_t n = 0;
    for (auto at = text.find(answer); at != std::string::npos; at = text.find(answer, at + 1)) ++n;
    return n;
  };
  const auto answer_events = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& event : app.shell.events()) {
      if (event.name != "server-log") continue;
      auto payload = nlohmann::json::parse(event.payload);
      if (payload["line"] == answer) out.push_back(payload);
    }
    return out;
  };
  app.shell.clear_events();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(players("quiet")["source"], "server_list");
  ASSERT_TRUE(wait_until([&] { return answer_events().size() == 2; }));
  for (const auto& event : answer_events()) {
    EXPECT_EQ(event["internal"], true) << event;
    EXPECT_EQ(event.size(), 4u) << event;  // serverId, line, at, internal
  }

  // The user's own "list": its echo and its answer, without the mark.
  app.shell.clear_events();
  ASSERT_TRUE(app.invoke("send_command", nlohmann::json{{"serverId", "quiet"}, {"commandLine", "list"}}.dump()));
  ASSERT_TRUE(wait_until([&] { return answer_events().size() == 1; }));
  EXPECT_FALSE(answer_events()[0].contains("internal")) << answer_events()[0];
  ASSERT_TRUE(wait_until([&] { return answers_in_log() == 3; }));

  // Read back, the console shows the user's ask and its answer only; the log keeps all three.
  auto lines = nlohmann::json::parse(*app.invoke("read_console_log", nlohmann::json{{"serverId", "quiet"}, {"maxLines", 800}}.dump()));
  std::vector<std::string> tail;
  for (const auto& line : lines) {
    if (line == "> list" || line == answer) tail.push_back(line);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"> list", answer}));
  ASSERT_TRUE(app.invoke("stop_server", args_for("quiet")));
}

TEST_F(LivePlayers, MapAnswerWhenItAgreesWithTheLog) {
  testing_support::LocalHttpServer map(testing_support::map_plugin_handler(
      testing_support::map_state_json({{"Alex", "aaaa-bbbb", "world", 1.5, 64, -3}}, 50)));
  auto agree = start("agree", "done\njoin Alex\n", "Alex joined the game");
  install_map(agree, map.port());
  auto agreed = players("agree");
  EXPECT_EQ(agreed["source"], "quellorin_map");
  EXPECT_EQ(agreed["maxPlayers"], 50);
  EXPECT_EQ(agreed["players"][0]["world"], "world");

  auto differ = start("differ", "done\nlist-none\njoin Alex\njoin Steve\n", "Steve joined the game");
  install_map(differ, map.port());
  auto differed = players("differ");
  EXPECT_EQ(differed["source"], "console_events");
  EXPECT_EQ(differed["maxPlayers"], 30);
  EXPECT_EQ(differed["message"], "지도 상태와 차이가 있어 현재 서버 실행 기록을 사용했습니다. 접속자 2명");

  // The server's own answer outweighs a plugin that counts otherwise.
  auto outvoted = start("outvoted", "done\njoin Alex\njoin Steve\n", "Steve joined the game");
  install_map(outvoted, map.port());
  auto listed = players("outvoted");
  EXPECT_EQ(listed["source"], "server_list");
  EXPECT_EQ(listed["online"], 2);
}

// A run's console log of 1 GiB (a long run; here a hole in a sparse file) is read once: the
// queries after the first read only what was appended since, and a new run gets a scan of its own.
TEST_F(LivePlayers, TheRunsLogIsReadOnceAsItGrows) {
  // The server does not answer "list" (as a busy one), so the answers are the log scan's.
  auto server = start("long", "done\nlist-none\njoin Alex\n", "Alex joined the game");
  const fs::path log = fs::path(server.path) / "logs" / "quellorin-console.log";
  fs::resize_file(log, fs::file_size(log) + (std::uintmax_t{1} << 30));
  auto append = [&](std::string_view text) { std::ofstream(log, std::ios::binary | std::ios::app) << text; };
  append("\n");
  auto names = [&](const nlohmann::json& answer) {
    EXPECT_EQ(answer["source"], "console_events") << answer;
    std::vector<std::string> out;
    for (const auto& player : answer["players"]) out.push_back(player["name"]);
    return out;
  };
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const std::uint64_t at_start = testing_support::process_io_count("rchar:");
  EXPECT_EQ(names(players("long")), std::vector<std::string>{"Alex"});
  EXPECT_GE(testing_support::process_io_count("rchar:") - at_start, std::uint64_t{1} << 30);
  struct Step {
    std::string appended;
    std::vector<std::string> names;
  } steps[] = {
      {"[12:00:01 INFO]: Steve joined the game\n", {"Alex", "Steve"}},
      {"", {"Alex", "Steve"}},
      {"[12:00:02 INFO]: Alex left the game\n", {"Steve"}},
  };
  for (const auto& step : steps) {
    append(step.appended);
    const std::uint64_t earlier = testing_support::process_io_count("rchar:");
    EXPECT_EQ(names(players("long")), step.names) << step.appended;
    EXPECT_LT(testing_support::process_io_count("rchar:") - earlier, std::uint64_t{1} << 20) << step.appended;
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB of peak memory";

  ASSERT_TRUE(app.invoke("stop_server", args_for("long")));
  testing_support::write_file(fs::path(server.path) / "fake-server.script", "done\nlist-none\njoin Bob\n");
  ASSERT_TRUE(app.invoke("start_server", args_for("long")));
  ASSERT_TRUE(wait_until([&] { return testing_support::read_file(log).find("Bob joined the game") != std::string::npos; }));
  EXPECT_EQ(names(players("long")), std::vector<std::string>{"Bob"});
}

TEST_F(LivePlayers, RunningServerCannotBeDeleted) {
  auto server = start("busy", "done\n", "Done (");
  auto refused = app.invoke("delete_server", R"({"serverId":"busy","deleteFiles":true})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "서버 실행 중에는 목록에서 제거할 수 없습니다. 먼저 서버를 종료해 주세요.");
  EXPECT_TRUE(fs::exists(fs::path(server.path) / "server.jar"));
  EXPECT_TRUE(storage::find_server_by_id("busy"));

  home.add_server("spare", "done\n");
  ASSERT_TRUE(app.invoke("delete_server", R"({"serverId":"spare","deleteFiles":null})"));
  EXPECT_FALSE(storage::find_server_by_id("spare"));
}

}  // namespace
