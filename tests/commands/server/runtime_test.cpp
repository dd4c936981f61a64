// The server runtime against a real JVM running the fake server, through the real dispatcher.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/resource.h>

#include "commands/models/app_state.h"
#include "commands/server/console_lines.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "platform/launcher_script.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing_support::RuntimeHome;
using testing_support::ServerOptions;
using testing_support::TestApp;
using testing_support::wait_until;
using namespace std::chrono_literals;

constexpr std::string_view kStartNotice =
    "Quellorin: 서버를 백그라운드에서 시작합니다. 창을 따로 띄우지 않고 이 콘솔에 로그를 표시합니다.";
constexpr std::string_view kNothingToLaunch = "실행할 server.jar 또는 실행 스크립트가 없습니다.";
// A refused port names the file, the key and the value as written, with the particle its reading
// takes; a blank at its end, which the server reads into the value, is marked.
std::string port_refusal(std::string_view quoted) {
  return fmt::format("server.properties의 server-port 값 {} 포트로 쓸 수 없어 서버를 시작하지 않았습니다. "
                     "서버 포트는 1부터 65535 사이로 설정하세요.",
                     quoted);
}

std::string args_for(std::string_view id) { return nlohmann::json{{"serverId", id}}.dump(); }

// These launches pre-touch their memory, as a new server's do.
std::string runtime_json(nlohmann::json overrides = nlohmann::json::object()) {
  overrides.emplace("preTouchMemory", true);
  return testing_support::runtime_json(overrides);
}

std::vector<std::string> event_lines(TestApp& app, std::string_view id) { return testing_support::server_log_lines(app, id); }

std::vector<std::string> statuses(TestApp& app, std::string_view id, std::size_t count) {
  return testing_support::server_statuses(app, id, count);
}

bool has_status_event(TestApp& app, std::string_view id, std::string_view status) {
  return app.shell
      .wait_for_event([&](const platform::ShellEvent& e) {
        if (e.name != "server-status") return false;
        auto p = nlohmann::json::parse(e.payload);
        return p["serverId"] == id && p["status"] == status;
      }, 60s)
      .has_value();
}

std::string saved_status(std::string_view id) {
  auto server = storage::find_server_by_id(id);
  return server ? server->status : server.error();
}

// The lines of `all` that start with `prefix`, in order.
std::vector<std::string> with_prefix(const std::vector<std::string>& all, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& line : all) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// Later tests hand the fixture to the program's JAR checks (custom cores, core downloads).
TEST(FakeServerJar, PassesJarInspection) {
  auto inspected = storage::inspect_picked_jar(testing_support::fake_server_jar());
  EXPECT_TRUE(inspected) << inspected.error();
}

class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeHome home;
  TestApp app;
};

TEST_F(RuntimeTest, StartsTheExactJavaCommandLine) {
  auto server = home.add_server(
      "alpha", "done\n",
      {.runtime_json = runtime_json({{"encoding", " UTF-8 "},
                                     {"extraArgs", "-XX:+UseSerialGC  \"-Dquellorin.motd=hello world\" \"\""}})});
  auto reply = app.invoke("start_server", args_for("alpha"));
  ASSERT_TRUE(reply) << reply.error();
  auto record = nlohmann::json::parse(*reply);
  EXPECT_EQ(record["status"], "running");
  EXPECT_TRUE(record["lastStartedAt"].is_string());

  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  EXPECT_THAT(launch->jvm_args, ElementsAre("-Xms128M", "-Xmx128M", "-XX:+AlwaysPreTouch", "-Dfile.encoding=UTF-8",
                                            "-XX:+UseSerialGC", "-Dquellorin.motd=hello world"));
  EXPECT_EQ(launch->command, "server.jar nogui");
  EXPECT_THAT(launch->args, ElementsAre("nogui"));
  EXPECT_EQ(launch->cwd, server.path);
  EXPECT_EQ(saved_status("alpha"), "running");
  EXPECT_THAT(statuses(app, "alpha", 1), ElementsAre("running"));
  EXPECT_EQ(app.invoke("running_server_count"), "1");

  // A second start starts nothing and keeps the log of the first.
  ASSERT_TRUE(wait_until([&] { return testing_support::console_log_lines(server.path).size() >= 2; }));
  auto again = app.invoke("start_server", args_for("alpha"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(nlohmann::json::parse(*again)["status"], "running");
  EXPECT_EQ(app.invoke("running_server_count"), "1");
  EXPECT_THAT(testing_support::console_log_lines(server.path),
              ElementsAre(kStartNotice, "[12:00:00 INFO]: Done (1.0s)! For help, type \"help\""));
  EXPECT_THAT(statuses(app, "alpha", 2), ElementsAre("running", "running"));
}

TEST_F(RuntimeTest, DefaultSettingsWithoutRuntimeFile) {
  auto server = home.add_server("plain", "done\n", {.ram_mb = 96});
  testing_support::write_file(fs::path(server.path) / "core.json", R"({"core":"paper","displayName":"Paper",
    "minecraftVersion":"1.20.4","build":null,"installMode":"auto_download","jarName":"paper-1.20.4.jar",
    "managedByQuellorin":true,"autoUpdate":false,"backupBeforeUpdate":true})");
  fs::copy_file(testing_support::fake_server_jar(), fs::path(server.path) / "paper-1.20.4.jar");
  ASSERT_TRUE(app.invoke("start_server", args_for("plain")));
  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  EXPECT_THAT(launch->jvm_args, ElementsAre("-Xms96M", "-Xmx96M", "-XX:+AlwaysPreTouch", "-Dfile.encoding=UTF-8"));
  EXPECT_EQ(launch->command, "paper-1.20.4.jar nogui");
}

TEST_F(RuntimeTest, ConsoleCaptureKeepsEveryLineOfEachStream) {
  // Standard output: a CR LF line, a line with invalid UTF-8, a Korean line, a last line without
  // a line feed. Standard error: a line with invalid UTF-8, then more lines that must still come.
  auto server = home.add_server("beta",
                                "printcrlf out 1\n"
                                "raw 6f757420323a20ff2861c30a\n"
                                "print out 3: 한글 \xe3\x80\x80\n"
                                "eraw 6572722031c00a\n"
                                "eprint err 2\n"
                                "raw 6f75742034206c6f6e650d63720d0a\n"
                                "eraw 657272203361\n"
                                "raw 6f75742035\n"
                                "sleep 300\n"
                                "exit 3\n",
                                {.runtime_json = runtime_json()});
  ASSERT_TRUE(app.invoke("start_server", args_for("beta")));
  ASSERT_TRUE(has_status_event(app, "beta", "error"));
  std::string notice = "Quellorin: 서버 프로세스가 오류 코드 3로 종료되었습니다.";
  ASSERT_TRUE(wait_until([&] { return !event_lines(app, "beta").empty() && event_lines(app, "beta").back() == notice; }))
      << ::testing::PrintToString(event_lines(app, "beta"));

  auto log = testing_support::console_log_lines(server.path);
  auto events = event_lines(app, "beta");
  for (const auto* lines : {&log, &events}) {
    ASSERT_GE(lines->size(), 2u);
    EXPECT_EQ(lines->front(), kStartNotice);
    EXPECT_EQ(lines->back(), notice);
    EXPECT_THAT(with_prefix(*lines, "out "),
                ElementsAre("out 1", "out 2: \xef\xbf\xbd(a\xef\xbf\xbd", "out 3: 한글 \xe3\x80\x80", "out 4 lone\rcr",
                            "out 5"));
    EXPECT_THAT(with_prefix(*lines, "err "), ElementsAre("err 1\xef\xbf\xbd", "err 2", "err 3a"));
    EXPECT_EQ(lines->size(), 10u);
  }
  EXPECT_EQ(saved_status("beta"), "error");
  EXPECT_THAT(statuses(app, "beta", 2), ElementsAre("running", "error"));
  EXPECT_EQ(app.invoke("running_server_count"), "0");
  EXPECT_EQ(app.invoke("send_command", R"({"serverId":"beta","commandLine":"list"})").error(),
            "실행 중인 서버가 아닙니다.");
}

TEST_F(RuntimeTest, AFloodLosesNoLine) {
  constexpr int kLines = 50'000;
  auto server = home.add_server("flood", "flood " + std::to_string(kLines) + "\neprint after\nsleep 200\nexit 0\n",
                                {.runtime_json = runtime_json({{"preTouchMemory", false}})});
  ASSERT_TRUE(app.invoke("start_server", args_for("flood")));
  ASSERT_TRUE(has_status_event(app, "flood", "stopped"));
  std::string notice = "Quellorin: 서버 프로세스가 종료되었습니다.";
  ASSERT_TRUE(wait_until([&] { return !event_lines(app, "flood").empty() && event_lines(app, "flood").back() == notice; }));
  std::vector<std::string> expected;
  for (int i = 1; i <= kLines; ++i) expected.push_back("flood line " + std::to_string(i));
  auto log = testing_support::console_log_lines(server.path);
  EXPECT_EQ(with_prefix(log, "flood line "), expected);
  EXPECT_EQ(log.size(), kLines + 3u);
  // The events may give way where the loop falls far behind (a loaded machine), but only as a
  // notice that says how many lines it stands for: every line of the log (the start notice among
  // them) is there or counted, in order.
  auto events = event_lines(app, "flood");
  std::size_t next = 0;
  int notices = 0;
  for (const std::string& line : events) {
    if (line.starts_with("Quellorin: ") && line.ends_with("줄을 건너뛰었습니다.")) {
      next += std::stoul(line.substr(std::string_view("Quellorin: ").size()));
      ++notices;
    } else {
      ASSERT_LT(next, log.size()) << line;
      EXPECT_EQ(line, log[next]) << "after " << notices << " notices";
      ++next;
    }
  }
  EXPECT_EQ(next, log.size());
}

// A server that prints 64 MiB without a line feed, and then a last line without one: each is cut
// at the limit and marked, in the log and the events alike, and the program never holds the line.
TEST_F(RuntimeTest, ALineWithoutEndIsCutAndHeldToTheLimit) {
  auto server = home.add_server("blob", "print before\nunbroken 67108864\nprint\nprint after\nunbroken 70000\nexit 0\n",
                                {.runtime_json = runtime_json({{"preTouchMemory", false}})});
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  ASSERT_TRUE(app.invoke("start_server", args_for("blob")));
  ASSERT_TRUE(has_status_event(app, "blob", "stopped"));
  std::string notice = "Quellorin: 서버 프로세스가 종료되었습니다.";
  ASSERT_TRUE(wait_until([&] { return !event_lines(app, "blob").empty() && event_lines(app, "blob").back() == notice; }));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);

  const std::string cut = std::string(server::kConsoleLineLimit - server::kConsoleLineCut.size(), 'x') +
                          std::string(server::kConsoleLineCut);
  ASSERT_EQ(cut.size(), 64u * 1024);
  for (const auto& lines : {testing_support::console_log_lines(server.path), event_lines(app, "blob")}) {
    EXPECT_THAT(lines, ElementsAre(kStartNotice, "before", cut, "after", cut, notice));
  }
  // The line alone would be 64 MiB, and its event and log write as much again.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB of peak memory";
}

TEST_F(RuntimeTest, ExitCodesGiveStatusAndNotice) {
  struct Case {
    std::string id, script, status, notice;
  } cases[] = {
      {"zero", "sleep 200\nexit 0\n", "stopped", "Quellorin: 서버 프로세스가 종료되었습니다."},
      {"one", "exit 1\n", "error", "Quellorin: 서버 프로세스가 오류 코드 1로 종료되었습니다."},
  };
  for (const auto& c : cases) {
    home.add_server(c.id, c.script, {.runtime_json = runtime_json()});
    ASSERT_TRUE(app.invoke("start_server", args_for(c.id)));
  }
  // A launcher script killed by a signal: 128 + 9.
  auto killed = home.add_server("killed", "", {.jar_file = std::nullopt});
  testing_support::write_file(fs::path(killed.path) / "run.sh", "echo before\nkill -9 $$\n");
  ASSERT_TRUE(app.invoke("start_server", args_for("killed")));
  // The log holds the end notice by the time the status event says the run is over.
  for (const auto& c : cases) {
    ASSERT_TRUE(has_status_event(app, c.id, c.status)) << c.id;
    EXPECT_EQ(testing_support::console_log_lines(fs::path(home.root()) / ("server-" + c.id)).back(), c.notice) << c.id;
  }
  ASSERT_TRUE(has_status_event(app, "killed", "error"));
  std::string notice = "Quellorin: 서버 프로세스가 오류 코드 137로 종료되었습니다.";
  EXPECT_EQ(testing_support::console_log_lines(killed.path).back(), notice);
  EXPECT_THAT(testing_support::console_log_lines(killed.path), ElementsAre(kStartNotice, "before", notice));
}

TEST_F(RuntimeTest, SendCommandReachesTheServer) {
  auto server = home.add_server("gamma", "list There are 1 of a max of 20 players online: Steve\n",
                                {.runtime_json = runtime_json()});
  ASSERT_TRUE(app.invoke("start_server", args_for("gamma")));
  // Each command is echoed into the console log ahead of the server's answer to it.
  std::size_t lines = 1;
  for (const char* line : {"list", "say 안녕 \"all\"", ""}) {
    auto sent = app.invoke("send_command", nlohmann::json{{"serverId", "gamma"}, {"commandLine", line}}.dump());
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, "true");
    lines += 2;
    ASSERT_TRUE(wait_until([&] { return testing_support::console_log_lines(server.path).size() == lines; }));
  }
  fs::path input = fs::path(server.path) / "fake-server-input.log";
  ASSERT_TRUE(wait_until([&] { return testing_support::read_file(input) == "list\nsay 안녕 \"all\"\n\n"; }))
      << testing_support::read_file(input);
  EXPECT_THAT(testing_support::console_log_lines(server.path),
              ElementsAre(kStartNotice, "> list", "There are 1 of a max of 20 players online: Steve", "> say 안녕 \"all\"",
                          "[12:00:00 INFO]: Unknown command: say 안녕 \"all\"", "> ", "[12:00:00 INFO]: Unknown command: "));
  // A line break inside the command is echoed line by line, so the log keeps one line per line.
  ASSERT_TRUE(app.invoke("send_command", nlohmann::json{{"serverId", "gamma"}, {"commandLine", "say a\r\nsay b"}}.dump()));
  ASSERT_TRUE(wait_until([&] { return testing_support::console_log_lines(server.path).size() >= lines + 4; }));
  auto log = testing_support::console_log_lines(server.path);
  EXPECT_EQ(log[lines], "> say a");
  EXPECT_EQ(log[lines + 1], "> say b");
}

TEST_F(RuntimeTest, SendCommandToAServerThatStopsReadingGivesUp) {
  // The script never ends, so the server never reads its input; the pipe fills up.
  home.add_server("deaf", "sleep 600000\n", {.runtime_json = runtime_json()});
  ASSERT_TRUE(app.invoke("start_server", args_for("deaf")));
  std::string huge(1 << 20, 'x');
  auto sent = app.invoke("send_command", nlohmann::json{{"serverId", "deaf"}, {"commandLine", huge}}.dump());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "서버가 콘솔 입력을 받지 않아 명령을 보내지 못했습니다.");
  // The table is free again.
  EXPECT_EQ(app.invoke("running_server_count"), "1");
}

TEST_F(RuntimeTest, LauncherScriptWithChosenJava) {
  fs::path jdk = fs::canonical("/usr/bin/java").parent_path().parent_path();
  auto server = home.add_server("forge", "done\n",
                                {.minecraft_version = "1.20.1", .core = "forge",
                                 .java_path = "  " + (jdk / "bin" / "java").string() + " ", .jar_file = "forge.jar"});
  testing_support::write_file(fs::path(server.path) / "run.sh", "exec java -Xmx64M -jar forge.jar --from-script\n");
  testing_support::write_file(fs::path(server.path) / "start.sh", "echo wrong script\n");
  auto reply = app.invoke("start_server", args_for("forge"));
  ASSERT_TRUE(reply) << reply.error();
  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  EXPECT_THAT(launch->args, ElementsAre("--from-script"));
  EXPECT_EQ(launch->env["JAVA_HOME"], jdk.string());
  EXPECT_TRUE(launch->env["PATH"].starts_with((jdk / "bin").string() + ":")) << launch->env["PATH"];
}

// The folder's level name is the server's to read, never shell text: neither the JAR's start nor
// the launcher script the program writes hands it to a shell.
TEST_F(RuntimeTest, AHostileLevelNameNeverRunsAsACommand) {
  constexpr std::string_view kLevel = "w$(touch PWNED)`touch PWNED`;touch PWNED";
  for (const bool script : {false, true}) {
    const std::string id = script ? "level-script" : "level-jar";
    SCOPED_TRACE(id);
    auto server = home.add_server(id, "level\ndone\n",
                                  {.jar_file = script ? "fake.jar" : "server.jar", .runtime_json = runtime_json()});
    const fs::path folder = server.path;
    testing_support::write_file(folder / "server.properties", "level-name=" + std::string(kLevel) + "\n");
    if (script) {
      const std::vector<std::string> words = {"java", "-Xmx64M", "-jar", "fake.jar", "nogui"};
      testing_support::write_file(folder / "start.sh", platform::launcher_script_text(words));
    }
    auto reply = app.invoke("start_server", args_for(id));
    ASSERT_TRUE(reply) << reply.error();
    const std::string preparing = "[12:00:00 INFO]: Preparing level \"" + std::string(kLevel) + "\"";
    EXPECT_TRUE(wait_until([&] {
      auto lines = testing_support::console_log_lines(folder);
      return std::ranges::find(lines, preparing) != lines.end();
    })) << testing::PrintToString(testing_support::console_log_lines(folder));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "PWNED")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.root() / "PWNED")));
  }
}

// The server binds the port the screens show: a file without `server-port` (or none at all) gets
// the record's port before the start, by the careful save (the file's own lines and line ends kept,
// the old file copied first), where the server would fall back to 25565 unseen.
TEST_F(RuntimeTest, AFileWithoutServerPortStartsOnTheRecordsPort) {
  struct Case {
    std::string id;
    std::optional<std::string> before;
    std::string after;
    std::size_t copies;
  } cases[] = {
      {"no-file", std::nullopt, "# Minecraft server properties\nserver-port=25611\n", 0},
      {"no-key", "#kept\r\nmotd=x\r\n", "#kept\r\nmotd=x\r\nserver-port=25611\r\n", 1},
      {"commented", "# server-port=25565\nmotd=y", "# server-port=25565\nmotd=y\nserver-port=25611\n", 1},
  };
  for (const Case& c : cases) {
    ServerInstance server = home.add_server(c.id, "done\n", {.runtime_json = runtime_json()});
    server.port = 25611;
    ASSERT_TRUE(storage::upsert_server(server));
    const fs::path file = fs::path(server.path) / "server.properties";
    if (c.before) testing_support::write_file(file, *c.before);
    auto reply = app.invoke("start_server", args_for(c.id));
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_TRUE(testing_support::wait_for_launch(server.path)) << c.id;
    EXPECT_EQ(testing_support::read_file(file), c.after) << c.id;
    std::error_code ec;
    const auto copies = fs::exists(fs::path(server.path) / "backups" / "properties", ec)
                            ? std::distance(fs::directory_iterator(fs::path(server.path) / "backups" / "properties"),
                                            fs::directory_iterator())
                            : 0;
    EXPECT_EQ(static_cast<std::size_t>(copies), c.copies) << c.id;
    ASSERT_TRUE(app.invoke("stop_server", args_for(c.id)));
  }
}

// While a server runs the list answers the port it was started on beside the file's; the check
// before a start reads the port that start will pass from the file, an outside edit included.
TEST_F(RuntimeTest, TheListKeepsTheRunningPortAndTheStartCheckReadsTheFile) {
  ServerInstance alpha = home.add_server("alpha", "done\n", {.runtime_json = runtime_json()});
  ServerInstance beta = home.add_server("beta", "done\n", {.runtime_json = runtime_json()});
  testing_support::write_file(fs::path(alpha.path) / "server.properties", "server-port=25612\n");
  testing_support::write_file(fs::path(beta.path) / "server.properties", "server-port=25613\n");
  auto listed = [&](std::string_view id) {
    for (const auto& entry : nlohmann::json::parse(*app.invoke("list_servers"))) {
      if (entry["id"] == id) return entry;
    }
    return nlohmann::json();
  };
  EXPECT_EQ(listed("alpha")["port"], 25612);
  EXPECT_FALSE(listed("alpha").contains("runningPort"));
  ASSERT_TRUE(app.invoke("start_server", args_for("alpha")));
  ASSERT_TRUE(testing_support::wait_for_launch(alpha.path));
  EXPECT_EQ(listed("alpha")["runningPort"], 25612);

  // An editor saves a new file over the old one while the server runs.
  testing_support::write_file(fs::path(alpha.path) / "server.properties", "server-port=25614\n");
  EXPECT_EQ(listed("alpha")["port"], 25614);
  EXPECT_EQ(listed("alpha")["runningPort"], 25612);

  // Beta's file is edited to alpha's running port: its check says so before the list has seen it.
  testing_support::write_file(fs::path(beta.path) / "server.properties", "server-port=25612\n");
  auto check = nlohmann::json::parse(*app.invoke("check_start_port", args_for("beta")));
  EXPECT_EQ(check["port"], 25612);
  EXPECT_EQ(check["available"], false);
  // A port another program holds on this PC.
  testing_support::HeldPort held("127.0.0.1", 0);
  testing_support::write_file(fs::path(beta.path) / "server.properties", fmt::format("server-port={}\n", held.port()));
  check = nlohmann::json::parse(*app.invoke("check_start_port", args_for("beta")));
  EXPECT_EQ(check["port"], held.port());
  EXPECT_EQ(check["available"], false);
  // A value the start refuses is refused by its check in the same words.
  testing_support::write_file(fs::path(beta.path) / "server.properties", "server-port=25613 \n");
  EXPECT_EQ(app.invoke("check_start_port", args_for("beta")).error(), port_refusal("\"25613 \"(끝에 공백)은"));
  EXPECT_EQ(app.invoke("check_start_port", args_for("nobody")).error(), "서버를 찾을 수 없습니다.");
  ASSERT_TRUE(app.invoke("stop_server", args_for("alpha")));
  EXPECT_FALSE(listed("alpha").contains("runningPort"));
}

// A port that a listener on 0.0.0.0 could take a moment ago.
std::uint16_t free_port() {
  testing_support::HeldPort any("0.0.0.0", 0);
  return any.port();
}

// A proxy binds the port of its own file, which the list, the start's check and the start read
// there: a Velocity's `bind` (its file written from the default its JAR carries when missing, as
// Velocity itself would, but on the record's port), a Waterfall's first listener. No
// server.properties is ever made for one.
TEST_F(RuntimeTest, AProxyListensOnThePortOfItsOwnFile) {
  const std::string carried = "# carried\nconfig-version = \"2.7\"\nbind = \"0.0.0.0:25577\"\n[servers]\nlobby = \"127.0.0.1:30066\"\n";
  const std::string velocity_jar = testing_support::fake_velocity_jar(carried);
  struct Case {
    std::string id;
    std::string core;
    std::string script;
    std::string file;
    std::string text;  // "{}": the port; empty: no file, the record's port
  } cases[] = {
      {"velocity", "velocity", "done\n", "velocity.toml", "# mine\r\nbind = \"[::]:{}\" # here\r\n[servers]\r\n"},
      {"velocity-new", "velocity", "done\n", "velocity.toml", ""},
      {"waterfall", "waterfall", "waterfall\ndone\n", "config.yml", "listeners:\n- query_port: {0}\n  host: 0.0.0.0:{0}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint16_t port = free_port();
    ServerInstance server = home.add_server(
        c.id, c.script, {.core = c.core, .jar_content = c.core == "velocity" ? std::optional(velocity_jar) : std::nullopt,
                         .runtime_json = runtime_json()});
    const fs::path file = fs::path(server.path) / c.file;
    if (c.text.empty()) {
      server.port = port;
      ASSERT_TRUE(storage::upsert_server(server));
    } else {
      testing_support::write_file(file, fmt::format(fmt::runtime(c.text), port));
    }
    auto listed = nlohmann::json::parse(*app.invoke("list_servers"));
    auto entry = std::ranges::find_if(listed, [&](const nlohmann::json& e) { return e["id"] == c.id; });
    ASSERT_NE(entry, listed.end());
    EXPECT_EQ((*entry)["port"], port);
    EXPECT_EQ(nlohmann::json::parse(*app.invoke("check_start_port", args_for(c.id)))["port"], port);

    auto reply = app.invoke("start_server", args_for(c.id));
    ASSERT_TRUE(reply) << reply.error();
    const std::string listening = fmt::format("[12:00:00 INFO]: Listening on /{}:{}", c.text.find("[::]") != std::string::npos ? "::" : "0.0.0.0", port);
    ASSERT_TRUE(wait_until([&] {
      const auto lines = event_lines(app, c.id);
      return std::ranges::find(lines, listening) != lines.end();
    })) << ::testing::PrintToString(event_lines(app, c.id));
    EXPECT_FALSE(testing_support::HeldPort("0.0.0.0", port).ok());
    if (c.text.empty()) {
      EXPECT_EQ(testing_support::read_file(file),
                fmt::format("# carried\nconfig-version = \"2.7\"\nbind = \"0.0.0.0:{}\"\n[servers]\nlobby = \"127.0.0.1:30066\"\n", port));
    }
    EXPECT_FALSE(fs::exists(fs::path(server.path) / "server.properties"));
    ASSERT_TRUE(app.invoke("stop_server", args_for(c.id)));
  }

  // A bind the proxy could not listen on is refused before anything starts, naming its file and key.
  ServerInstance bad = home.add_server("bad-bind", "done\n", {.core = "velocity", .jar_content = velocity_jar, .runtime_json = runtime_json()});
  testing_support::write_file(fs::path(bad.path) / "velocity.toml", "bind = \"0.0.0.0:0\"\n");
  EXPECT_EQ(app.invoke("start_server", args_for("bad-bind")).error(),
            "velocity.toml의 bind 값 \"0.0.0.0:0\"은 포트로 쓸 수 없어 서버를 시작하지 않았습니다. 서버 포트는 1부터 65535 사이로 설정하세요.");
  testing_support::write_file(fs::path(bad.path) / "velocity.toml", "bind = \"\"\n");
  EXPECT_EQ(app.invoke("check_start_port", args_for("bad-bind")).error(),
            "velocity.toml의 bind 값이 비어 있어 서버를 시작하지 않았습니다. 서버 포트는 1부터 65535 사이로 설정하세요.");
}

TEST_F(RuntimeTest, RefusalsBeforeAnythingStarts) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name → content
    std::optional<std::string> runtime;
    std::string error;
  } cases[] = {
      {"only-bat", {{"run.bat", "@echo off\r\n"}, {"start.bat", "\r\n"}}, std::nullopt, std::string(kNothingToLaunch)},
      {"other-jar-only", {{"custom.jar", "x"}}, runtime_json({{"jarName", "custom.jar"}}), std::string(kNothingToLaunch)},
      {"missing-jar", {{"server.jar", "x"}}, runtime_json({{"jarName", "gone.jar"}}), std::string(kNothingToLaunch)},
      {"outside-jar", {{"server.jar", "x"}}, runtime_json({{"jarName", "../server-alpha/server.jar"}}),
       "JAR 파일 이름이 안전하지 않습니다."},
      {"absolute-jar", {{"server.jar", "x"}}, runtime_json({{"jarName", "/usr/bin/env"}}), "JAR 파일 이름이 안전하지 않습니다."},
      {"bad-json", {{"server.jar", "x"}}, "{\"ramMb\": 1024,", "EOF while parsing a value at line 1 column 15"},
      // A port the server cannot bind (it would fail on it) is refused before it starts.
      {"port-above", {{"server.jar", "x"}, {"server.properties", "server-port=99999\n"}}, runtime_json(),
       port_refusal("\"99999\"는")},
      {"port-zero", {{"server.jar", "x"}, {"server.properties", "motd=a\r\nserver-port = 0\r\n"}}, runtime_json(),
       port_refusal("\"0\"은")},
      {"port-blank", {{"server.jar", "x"}, {"server.properties", "server-port=25565 \n"}}, runtime_json(),
       port_refusal("\"25565 \"(끝에 공백)는")},
      {"port-words", {{"server.jar", "x"}, {"server.properties", "server-port=twenty\n"}}, runtime_json(),
       port_refusal("\"twenty\"는")},
      {"port-empty", {{"server.jar", "x"}, {"server.properties", "server-port=\n"}}, runtime_json(),
       "server.properties의 server-port 값이 비어 있어 서버를 시작하지 않았습니다. 서버 포트는 1부터 65535 사이로 설정하세요."},
  };
  for (const auto& c : cases) {
    auto server = home.add_server(c.name, "", {.jar_file = std::nullopt, .runtime_json = c.runtime});
    for (const auto& [file, content] : c.files) testing_support::write_file(fs::path(server.path) / file, content);
    testing_support::write_file(fs::path(server.path) / "logs" / "quellorin-console.log", "old run\n");
    auto reply = app.invoke("start_server", args_for(c.name));
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
    EXPECT_THAT(testing_support::console_log_lines(server.path), ElementsAre("old run")) << c.name;
    EXPECT_EQ(saved_status(c.name), "stopped");
  }
  EXPECT_EQ(app.invoke("start_server", args_for("nobody")).error(), "서버를 찾을 수 없습니다.");
  EXPECT_TRUE(statuses(app, "only-bat", 0).empty());
}

TEST_F(RuntimeTest, JavaCompatibilityRefusals) {
  fs::path bin = home.root() / "javas";
  auto fake_java = [&](const std::string& name, const std::string& output) {
    fs::path path = bin / name;
    testing_support::write_file(path, "#!/bin/sh\necho '" + output + "' >&2\n");
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  std::string java11 = fake_java("java11", "openjdk version \"11.0.2\" 2019-01-15");
  std::string java21 = fake_java("java21", "openjdk version \"21.0.5\" 2024-10-15");
  std::string java22 = fake_java("java22", "openjdk version \"22\" 2024-03-19");
  std::string java25 = fake_java("java25", "openjdk version \"25.0.1\" 2025-10-21");
  std::string silent = fake_java("silent", "no version here");
  std::string missing = (bin / "absent").string();
  struct Case {
    std::string version, java;
    std::optional<std::string> error;
    std::string core = "paper";
  } cases[] = {
      {"1.20.4", java11,
       "Minecraft 1.20.4 서버에는 Java 17 이상이 필요합니다. 현재 선택된 Java는 11입니다.\n서버 설정에서 Java 17을 선택하세요."},
      {"1.20.4", java22,
       "Minecraft 1.20.4 서버에 선택한 Java 22는 너무 최신이라 모드나 플러그인이 실행되지 않을 수 있습니다.\n"
       "권장 Java는 17입니다. 서버 설정에서 서버별 Java를 변경하세요."},
      {"1.20.4", silent, "선택한 Java 실행 파일을 확인할 수 없습니다: " + silent + "\nJava 관리에서 경로를 다시 선택하세요."},
      {"1.20.4", missing, "선택한 Java 실행 파일을 확인할 수 없습니다: " + missing + "\nJava 관리에서 경로를 다시 선택하세요."},
      {"1.21.4", java25, std::nullopt},  // 21 needed, up to 25 accepted
      {"26.1", java25, std::nullopt},    // 25 needed, no upper bound
      // A proxy's version is its own: Velocity 3.3 needs 17 and runs on any newer Java, the 21 the
      // program recommends among them; Waterfall's version reads like Minecraft's, yet it needs 8.
      {"3.3.0", java21, std::nullopt, "velocity"},
      {"3.3.0", java11,
       "Velocity 3.3.0 서버에는 Java 17 이상이 필요합니다. 현재 선택된 Java는 11입니다.\n서버 설정에서 Java 17을 선택하세요.",
       "velocity"},
      {"3.1.1", java25, std::nullopt, "velocity"},
      {"1.20.4", java25, std::nullopt, "waterfall"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "java-" + std::to_string(n++);
    const ServerInstance server = home.add_server(
        id, "", {.minecraft_version = c.version, .core = c.core,
                 .runtime_json = runtime_json({{"javaPath", " " + c.java + "\t"}})});
    // A proxy's port is in its own file.
    const std::uint16_t port = free_port();
    if (c.core == "velocity") {
      testing_support::write_file(fs::path(server.path) / "velocity.toml", fmt::format("bind = \"0.0.0.0:{}\"\n", port));
    } else if (c.core == "waterfall") {
      testing_support::write_file(fs::path(server.path) / "config.yml",
                                  fmt::format("listeners:\n- query_port: {0}\n  host: 0.0.0.0:{0}\n", port));
    }
    auto reply = app.invoke("start_server", args_for(id));
    if (c.error) {
      ASSERT_FALSE(reply) << id;
      EXPECT_EQ(reply.error(), *c.error) << id;
    } else {
      EXPECT_TRUE(reply) << id << ": " << reply.error();
    }
  }
  // Scripts of cores other than Forge and NeoForge start without a probe.
  auto script = home.add_server("script", "", {.minecraft_version = "1.20.4", .java_path = missing,
                                               .jar_file = std::nullopt});
  testing_support::write_file(fs::path(script.path) / "start.sh", "echo from start.sh\n");
  EXPECT_TRUE(app.invoke("start_server", args_for("script")));
  ASSERT_TRUE(wait_until([&] { return testing_support::console_log_lines(script.path).size() >= 2; }));
  EXPECT_EQ(testing_support::console_log_lines(script.path)[1], "from start.sh");
}

TEST_F(RuntimeTest, UpdatePhaseRefusesEveryStart) {
  home.add_server("delta", "done\n", {.runtime_json = runtime_json()});
  ASSERT_TRUE(app.invoke("start_server", args_for("delta")));
  for (auto phase : {UpdatePhase::Preparing, UpdatePhase::Ready}) {
    app.state->update_phase.store(static_cast<std::uint8_t>(phase));
    for (const char* id : {"delta", "nobody"}) {
      EXPECT_EQ(app.invoke("start_server", args_for(id)).error(),
                "Quellorin 앱 업데이트를 준비하거나 설치하는 동안에는 서버를 시작할 수 없습니다.");
    }
  }
  app.state->update_phase.store(0);
  EXPECT_THAT(statuses(app, "delta", 1), ElementsAre("running"));
}

TEST_F(RuntimeTest, ThreadsThatCannotStartTakeTheChildWithThem) {
  // The first, second and third thread of a start: output reader, error reader, watcher.
  for (int skip = 0; skip < 3; ++skip) {
    std::string id = "threads-" + std::to_string(skip);
    auto server = home.add_server(id, "print up\nsleep 600000\n", {.runtime_json = runtime_json()});
    app.state->server_threads.fail_start_for_test(skip);
    auto reply = app.invoke("start_server", args_for(id));
    ASSERT_FALSE(reply) << skip;
    EXPECT_EQ(reply.error(), "서버 실행에 실패했습니다: Resource temporarily unavailable") << skip;
    EXPECT_EQ(app.invoke("running_server_count"), "0");
    EXPECT_EQ(saved_status(id), "stopped");
    EXPECT_TRUE(testing_support::processes_in(server.path).empty()) << skip;
  }
}

TEST(RuntimeTeardown, ReleasingTheStateEndsEveryChild) {
  RuntimeHome home;
  std::vector<std::string> folders;
  {
    TestApp app;
    for (auto [id, script] : {std::pair{"polite", "done\n"}, std::pair{"stubborn", "on-stop ignore\ndone\n"}}) {
      folders.push_back(home.add_server(id, script, {.runtime_json = runtime_json()}).path);
      ASSERT_TRUE(app.invoke("start_server", args_for(id)));
      ASSERT_TRUE(testing_support::wait_for_launch(folders.back()));
    }
  }
  for (const auto& folder : folders) EXPECT_TRUE(testing_support::processes_in(folder).empty()) << folder;
  EXPECT_EQ(testing_support::read_file(fs::path(folders[0]) / "fake-server-input.log"), "stop\n");
  EXPECT_EQ(testing_support::read_file(fs::path(folders[1]) / "fake-server-input.log"), "stop\n");
}

}  // namespace
