// Reading the console log back and reconciling saved statuses, without a process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <thread>

#include "commands/models/app_state.h"
#include "commands/models/reply_records.h"
#include "commands/server/console.h"
#include "commands/server/console_lines.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CollectLastConsoleLines, LineEnds) {
  struct Case {
    std::string text;
    std::size_t n;
    std::vector<std::string> newest_first;
  } cases[] = {
      {"", 5, {}},
      {"a\nb\n", 5, {"b", "a"}},
      {"a\r\nb", 5, {"b", "a"}},
      {"a\rb\n\n", 5, {"", "a\rb"}},
      {"1\n2\n3\n", 2, {"3", "2"}},
      {"1\n2\n", 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(server::collect_last_console_lines(c.text, c.n), c.newest_first) << c.text;
}

// The console log of a run in the server folder, as a start makes it.
std::shared_ptr<const server::ConsoleLog> log_of(const fs::path& folder) {
  auto held = storage::hold_folder(folder);
  EXPECT_TRUE(held) << held.error();
  if (!held) return std::make_shared<const server::ConsoleLog>();
  std::optional<std::string> refused;
  return server::start_console_log(std::move(*held), refused);
}

class ConsoleLogTest : public ::testing::Test {
 protected:
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
};

TEST_F(ConsoleLogTest, ReadsTheTailInFileOrder) {
  auto server = home.add_server("log", "");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"log"})"), "[]");
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  testing_support::write_file(server::console_log_path(server.path), text);

  auto tail = app.invoke("read_console_log", R"({"serverId":"log"})");
  ASSERT_TRUE(tail) << tail.error();
  auto lines = nlohmann::json::parse(*tail).get<std::vector<std::string>>();
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines.front(), "line 201");
  EXPECT_EQ(lines.back(), "line 1000");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"log","maxLines":0})"), "[]");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"log","maxLines":2})"), R"(["line 999","line 1000"])");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"log","maxLines":null})")->size(), tail->size());

  testing_support::write_file(server::console_log_path(server.path), "ok\n\xff\n");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"log"})").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(app.invoke("read_console_log", R"({"serverId":"nobody"})").error(), "서버를 찾을 수 없습니다.");
}

// The tail read from the end gives what cutting the whole text would, wherever its pieces are cut:
// lines longer than a piece, CR LF and multi-byte characters across a cut, no final line feed;
// never more lines than the console keeps, and each longer line cut as the reader cuts it.
TEST_F(ConsoleLogTest, TheTailFromTheEndIsTheTailOfTheWholeText) {
  auto server = home.add_server("tail", "");
  std::string many;
  for (int i = 1; i <= 3000; ++i) many += fmt::format("[{}] 서버 줄 {} {}{}", i, i, std::string(i % 97, 'x'), i % 3 ? "\n" : "\r\n");
  // "\r" as the last byte before the final 64 KiB, its "\n" the first byte of them.
  const std::string cut = "first\nsecond\r" + ("\n" + std::string(65529, 'y') + "\nlast\n");
  const std::size_t limit = server::kConsoleLineLimit;
  std::string korean;
  for (int i = 0; i < 30'000; ++i) korean += "한";
  const std::vector<std::string> texts = {
      many,
      many + "no line feed",
      cut,
      std::string(200'000, 'z') + "\nend",
      // A line of the limit with CR LF is whole; one byte more is cut, and a cut never splits a character.
      "a\n" + std::string(limit, 'w') + "\r\n" + std::string(limit + 1, 'v') + "\r\n" + korean + "\n" + many,
      many + std::string(limit + 1, 'u'),
      "\n\n\n",
      "",
  };
  for (const std::string& text : texts) {
    testing_support::write_file(server::console_log_path(server.path), text);
    for (std::size_t n : {0u, 1u, 2u, 799u, 800u, 2999u, 3000u, 5000u}) {
      auto want = server::collect_last_console_lines(text, std::min<std::size_t>(n, 800));
      std::reverse(want.begin(), want.end());
      for (auto& line : want) line = server::cut_console_line(line);
      auto reply = app.invoke("read_console_log", nlohmann::json{{"serverId", "tail"}, {"maxLines", n}}.dump());
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(nlohmann::json::parse(*reply).get<std::vector<std::string>>(), want) << text.size() << " " << n;
    }
  }
}

// A log of a long run: gigabytes before its last lines (a hole in a sparse file, read as NUL bytes).
// Its tail costs neither the memory nor the time of the whole file.
TEST_F(ConsoleLogTest, ALargeLogIsReadFromItsEnd) {
  auto server = home.add_server("large", "");
  const fs::path log = server::console_log_path(server.path);
  fs::create_directories(log.parent_path());
  { std::ofstream(log, std::ios::binary) << "start\n"; }
  fs::resize_file(log, std::uintmax_t{4} << 30);
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    for (int i = 1; i <= 1000; ++i) out << "line " << i << "\n";
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto tail = app.invoke("read_console_log", R"({"serverId":"large","maxLines":5})");
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(*tail, R"(["line 996","line 997","line 998","line 999","line 1000"])");
  auto lines = nlohmann::json::parse(app.invoke("read_console_log", R"({"serverId":"large"})").value());
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines.front(), "line 201");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB of peak memory";
}

// A log whose last line is 1 GiB long (a hole in a sparse file, a line from a server that printed
// without line feeds), read back with a line count far beyond what the console keeps: 800 lines,
// the long one cut to its head, at the memory of its head.
TEST_F(ConsoleLogTest, ALongLastLineAndAHugeCountAreHeldToTheConsole) {
  auto server = home.add_server("long", "");
  const fs::path log = server::console_log_path(server.path);
  fs::create_directories(log.parent_path());
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 1; i <= 1000; ++i) out << "line " << i << "\n";
    out << "한";
  }
  fs::resize_file(log, fs::file_size(log) + (std::uintmax_t{1} << 30));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto reply = app.invoke("read_console_log", R"({"serverId":"long","maxLines":1000000000000})");
  ASSERT_TRUE(reply) << reply.error();
  auto lines = nlohmann::json::parse(*reply).get<std::vector<std::string>>();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines.front(), "line 202");
  EXPECT_EQ(lines[798], "line 1000");
  const std::string head = "한" + std::string(server::kConsoleLineLimit - server::kConsoleLineCut.size() - 3, '\0');
  EXPECT_EQ(lines.back(), head + std::string(server::kConsoleLineCut));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB of peak memory";
}

TEST_F(ConsoleLogTest, AppendCreatesTheFolderAndEmits) {
  auto server = home.add_server("append", "");
  server::append_console_line(app.app, "append", *log_of(server.path), "Quellorin: 안녕");
  EXPECT_THAT(testing_support::console_log_lines(server.path), ElementsAre("Quellorin: 안녕"));
  auto event = app.shell.wait_for_event("server-log");
  ASSERT_TRUE(event);
  auto payload = nlohmann::json::parse(event->payload);
  EXPECT_EQ(payload["serverId"], "append");
  EXPECT_EQ(payload["line"], "Quellorin: 안녕");
  EXPECT_TRUE(payload["at"].is_string());

  // A file where the logs folder should be: the line is not stored, the event still goes out.
  auto blocked = home.add_server("blocked", "");
  testing_support::write_file(fs::path(blocked.path) / "logs", "a file");
  app.shell.clear_events();
  server::append_console_line(app.app, "blocked", *log_of(blocked.path), "lost line");
  ASSERT_TRUE(app.shell.wait_for_event("server-log"));
}

// Lines read together are written as one piece; each event's payload is the record's own text,
// whether one of the lines is ill-formed UTF-8 or all are well-formed (checked together then).
TEST_F(ConsoleLogTest, LinesReadTogetherGiveTheRecordsPayloadsInOrder) {
  const std::vector<std::string> batches[] = {
      {"plain", "quote \" and \\ back", "tab\tbell\x07", "한국어 \xff end", ""},
      {"plain", "quote \" and \\ back", "tab\tbell\x07", "\x01\x1f\x7f \b\f\r \"\\\"\\ é 한국어 \xf0\x9f\x99\x82", "",
       "\tat net.minecraft.server.Main.main(Main.java:42) \\\\"},
  };
  for (std::size_t b = 0; b < std::size(batches); ++b) {
    const auto& lines = batches[b];
    auto server = home.add_server("together" + std::to_string(b), "");
    app.shell.clear_events();
    server::append_console_lines(app.app, "to\"gether", *log_of(server.path), lines);
    ASSERT_TRUE(app.shell.wait_for_event("server-log"));
    app.shell.run_on_loop([] {});
    std::vector<std::string> payloads;
    for (const auto& event : app.shell.events()) {
      if (event.name == "server-log") payloads.push_back(event.payload);
    }
    ASSERT_EQ(payloads.size(), lines.size()) << b;
    const std::string at = nlohmann::json::parse(payloads[0])["at"];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(payloads[i], json::to_compact(ServerLogEvent{"to\"gether", lines[i], at})) << b << " " << i;
    }
    EXPECT_EQ(testing_support::console_log_lines(server.path).size(), lines.size()) << b;
  }
}

TEST_F(ConsoleLogTest, ListServersReconcilesSavedStatuses) {
  struct Case {
    std::string id, saved, listed;
    bool registered;
  } cases[] = {
      {"run", "running", "stopped", false},  {"start", "starting", "stopped", false},
      {"stopping", "stopping", "stopped", false}, {"err", "error", "error", false},
      {"odd", "Running", "Running", false},   {"live", "stopping", "running", true},
      {"live2", "stopped", "running", true},
  };
  for (const auto& c : cases) {
    auto server = home.add_server(c.id, "");
    server.status = c.saved;
    ASSERT_TRUE(storage::upsert_server(server));
    // A table entry that is not a real child: the listing only looks at the ids.
    if (c.registered) app.state->servers.lock()->emplace(c.id, RunningServer{});
  }
  auto reply = app.invoke("list_servers");
  ASSERT_TRUE(reply) << reply.error();
  auto listed = nlohmann::json::parse(*reply);
  ASSERT_EQ(listed.size(), std::size(cases));
  for (const auto& item : listed) {
    const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& x) { return x.id == item["id"]; });
    EXPECT_EQ(item["status"], c.listed) << c.id;
    EXPECT_EQ(storage::find_server_by_id(c.id)->status, c.listed) << c.id;
  }
  EXPECT_TRUE(app.shell.events().empty()) << "corrections emit no events";

  // Nothing to correct: the registry file is left as it is.
  fs::path registry = home.root() / "home" / "Quellorin" / "servers" / "servers.json";
  auto before = fs::last_write_time(registry);
  std::string bytes = testing_support::read_file(registry);
  ASSERT_TRUE(app.invoke("list_servers"));
  EXPECT_EQ(testing_support::read_file(registry), bytes);
  EXPECT_EQ(fs::last_write_time(registry), before);
  app.state->servers.lock()->clear();
}

// Each record's port is the one its server.properties gives the server, whoever changed the file:
// a valid one that differs is saved into the record; one the server would not bind, a file the
// program does not read (a link, one past 1 MiB) or no file leaves the record's port.
TEST_F(ConsoleLogTest, ListServersAnswersThePortOfEachServerProperties) {
  const fs::path outside = home.root() / "outside.properties";
  testing_support::write_file(outside, "server-port=25571\n");
  struct Case {
    std::string id;
    std::optional<std::string> file;  // none: no file
    std::uint16_t listed;
  } cases[] = {
      {"edited", "motd=x\nserver-port=25567\n", 25567},
      {"plus", "server-port=+25568", 25568},
      {"java-form", "server-port : 25569\r\n", 25569},
      {"continued", "server-port=255\\\n  70\n", 25570},
      {"above", "server-port=99999\n", 25565},
      {"zero", "server-port=0\n", 25565},
      {"words", "server-port=abc\n", 25565},
      {"no-key", "motd=x\n", 25565},
      {"no-file", std::nullopt, 25565},
      {"link", std::nullopt, 25565},
      {"large", "server-port=25572\n#" + std::string(std::size_t{1} << 20, 'x') + "\n", 25565},
  };
  for (const auto& c : cases) {
    auto server = home.add_server(c.id, "");
    const fs::path file = fs::path(server.path) / "server.properties";
    if (c.file) testing_support::write_file(file, *c.file);
    if (c.id == "link") fs::create_symlink(outside, file);
  }
  auto reply = app.invoke("list_servers");
  ASSERT_TRUE(reply) << reply.error();
  for (const auto& item : nlohmann::json::parse(*reply)) {
    const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& x) { return x.id == item["id"]; });
    EXPECT_EQ(item["port"], c.listed) << c.id;
    EXPECT_EQ(storage::find_server_by_id(c.id)->port, c.listed) << c.id;
  }

  // Nothing changed since: the registry is not written again.
  const fs::path registry = home.root() / "home" / "Quellorin" / "servers" / "servers.json";
  const std::string bytes = testing_support::read_file(registry);
  ASSERT_TRUE(app.invoke("list_servers"));
  EXPECT_EQ(testing_support::read_file(registry), bytes);

  // Edited again at once, to the same size (within one tick of the file system's clock): the
  // next listing reads it anew.
  testing_support::write_file(fs::path(storage::find_server_by_id("edited")->path) / "server.properties",
                              "motd=x\nserver-port=25573\n");
  auto again = app.invoke("list_servers");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(storage::find_server_by_id("edited")->port, 25573);
}

// A start or a watcher's end changes the table and then saves the status, as two steps; a listing
// racing them must not save the status from before the change after it (a listed "running" for a
// server that ended stays until the next listing). Each round runs the two at once; the saved
// status must always end as the table says.
TEST_F(ConsoleLogTest, AListingRacingAStartOrAnEndNeverSavesAStaleStatus) {
  auto server = home.add_server("racing", "");
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const bool starting = round % 2 == 0;
    server.status = starting ? "stopped" : "running";
    ASSERT_TRUE(storage::upsert_server(server));
    if (!starting) app.state->servers.lock()->emplace("racing", RunningServer{});
    std::latch go(2);
    std::thread change([&] {
      go.arrive_and_wait();
      {
        auto table = app.state->servers.lock();
        if (starting) {
          table->emplace("racing", RunningServer{});
        } else {
          table->erase("racing");
        }
      }
      ASSERT_TRUE(storage::set_server_status("racing", starting ? "running" : "stopped"));
    });
    std::thread listing([&] {
      go.arrive_and_wait();
      EXPECT_TRUE(app.invoke("list_servers"));
    });
    change.join();
    listing.join();
    EXPECT_EQ(storage::find_server_by_id("racing")->status, starting ? "running" : "stopped");
    app.state->servers.lock()->clear();
  }
}

TEST_F(ConsoleLogTest, SendCommandNeedsARegisteredServerWithInput) {
  auto server = home.add_server("saved-running", "");
  server.status = "running";
  ASSERT_TRUE(storage::upsert_server(server));
  EXPECT_EQ(app.invoke("send_command", R"({"serverId":"saved-running","commandLine":"list"})").error(),
            "실행 중인 서버가 아닙니다.");
  app.state->servers.lock()->emplace("saved-running", RunningServer{});
  EXPECT_EQ(app.invoke("send_command", R"({"serverId":"saved-running","commandLine":"list"})").error(),
            "서버 콘솔 입력을 열 수 없습니다.");
  app.state->servers.lock()->clear();
}

}  // namespace
