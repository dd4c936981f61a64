#include "commands/files/logs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/backup/server_home.h"
#include "commands/files/players.h"
#include "commands/storage/beneath.h"

namespace files_test {
namespace {

using namespace backup_test;

std::filesystem::file_time_type file_time(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
  return std::chrono::file_clock::from_sys(instant);
}

class LogsTest : public ServerHomeTest {
 protected:
  // Sets a file's modification time to the given second of 2025-03-01 21:45 UTC.
  void touch_at(const std::string& relative, int second, std::string_view text = "x") {
    put(relative, text);
    auto instant = kBackupInstant + std::chrono::seconds(second);
    fs::last_write_time(server_ / relative, file_time(instant));
  }
  std::string tail(std::uint64_t lines) {
    auto text = files::read_latest_log_text("srv", lines);
    EXPECT_TRUE(text) << text.error();
    return text.value_or("");
  }
};

TEST_F(LogsTest, AServerThatNeverRanHasNothingToShow) {
  auto logs = files::list_server_logs("srv");
  ASSERT_TRUE(logs) << logs.error();
  EXPECT_TRUE(logs->empty());
  EXPECT_EQ(tail(100), files::kNoLatestLog);
  auto players = files::list_player_overview("srv");
  ASSERT_TRUE(players);
  EXPECT_EQ(json::to_compact(*players), R"({"known":[],"ops":[],"whitelist":[],"banned":[]})");
  for (auto result : {files::list_server_logs("nobody").error(), files::read_latest_log_text("nobody", 1).error(),
                      files::list_player_overview("nobody").error()}) {
    EXPECT_EQ(result, "서버를 찾을 수 없습니다.");
  }
}

TEST_F(LogsTest, RegularFilesOnlyNewestFirstEqualTimesInCollectionOrder) {
  touch_at("logs/latest.log", 10, "abc");
  touch_at("logs/2025-03-01-1.log.gz", 20);
  touch_at("logs/old/inside.log", 50);  // a sub-folder is not entered
  touch_at("crash-reports/crash-2025-03-01.txt", 30, "boom");
  touch_at("crash-reports/same-time.txt", 20);
  fs::create_symlink(server_ / "logs" / "latest.log", server_ / "logs" / "link.log");
  fs::create_symlink(server_ / "logs" / "missing", server_ / "logs" / "dangling.log");
  fs::last_write_time(server_ / "logs" / "latest.log",
                      file_time(kBackupInstant + std::chrono::milliseconds(10'250)));

  auto logs = files::list_server_logs("srv");
  ASSERT_TRUE(logs) << logs.error();
  std::vector<std::string> names;
  for (const auto& entry : *logs) names.push_back(entry.name + " " + entry.kind + " " + *entry.modifiedAt);
  // The listing order of one folder is the file system's; only the kind order is fixed for equal
  // times. A link is no log file of the server's: it is passed over, neither followed nor listed.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "crash-2025-03-01.txt crash 2025-03-01T21:45:30+00:00");
  EXPECT_EQ(names[1], "2025-03-01-1.log.gz log 2025-03-01T21:45:20+00:00");
  EXPECT_EQ(names[2], "same-time.txt crash 2025-03-01T21:45:20+00:00");
  EXPECT_EQ(names[3], "latest.log log 2025-03-01T21:45:10.250+00:00");
  const auto& crash = logs->front();
  EXPECT_EQ(crash.path, (server_ / "crash-reports" / "crash-2025-03-01.txt").string());
  EXPECT_EQ(crash.sizeBytes, 4u);
}

TEST_F(LogsTest, ALogFolderThatIsAFileFailsTheListing) {
  put("crash-reports", "not a folder");
  auto logs = files::list_server_logs("srv");
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error(), "Not a directory (os error 20)");
}

TEST_F(LogsTest, TheTailKeepsTheLastLinesJoinedWithLineFeeds) {
  put("logs/latest.log", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
  EXPECT_EQ(tail(3), "three\nfour\nfive");
  EXPECT_EQ(tail(0), "");
  EXPECT_EQ(tail(5), "one\ntwo\nthree\nfour\nfive");
  EXPECT_EQ(tail(1'000'000), "one\ntwo\nthree\nfour\nfive");

  // A last line without LF counts; an empty line inside is a line; a lone CR stays.
  put("logs/latest.log", "a\n\nb\rc\nlast\r");
  EXPECT_EQ(tail(3), "\nb\rc\nlast\r");
  put("logs/latest.log", "");
  EXPECT_EQ(tail(3), "");

  // Lines longer than the read buffer, across its edges.
  const std::string long_line(3'000'000, 'x');
  put("logs/latest.log", long_line + "\n" + "é" + long_line + "\r\nend");
  EXPECT_EQ(tail(2), "é" + long_line + "\nend");
}

TEST_F(LogsTest, ALogThatIsNotUtf8FailsWithNoText) {
  // "서버" in CP949, at the end of a long file so that earlier lines were read already.
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "[12:00:00] [Server thread/INFO]: line " + std::to_string(i) + "\n";
  put("logs/latest.log", text + "\xbc\xad\xb9\xf6\n");
  auto result = files::read_latest_log_text("srv", 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "stream did not contain valid UTF-8");
  // A sequence cut by the end of the file is no UTF-8 either.
  put("logs/latest.log", "ok\n\xea\xb0");
  EXPECT_FALSE(files::read_latest_log_text("srv", 10));

  fs::remove(server_ / "logs" / "latest.log");
  fs::create_directories(server_ / "logs" / "latest.log");
  EXPECT_EQ(files::read_latest_log_text("srv", 10).error(), "Is a directory (os error 21)");
}

TEST_F(LogsTest, PlayerListsTakeNameAndIdByTheirRules) {
  put("usercache.json", R"([
    {"name": "Alex", "uuid": "u-alex", "expiresOn": "2025-04-01"},
    {"name": "Steve", "id": "id-steve"},
    {"name": "Null", "uuid": null, "id": "not-taken"},
    {"name": "Number", "uuid": 7, "id": "not-taken"},
    {"name": "NoId"},
    {"name": ""},
    {"uuid": "u-nameless"},
    {"name": 5, "uuid": "u-5"},
    "Alex",
    {"name": "Alex", "uuid": "u-alex"}
  ])");
  put("ops.json", R"({"name": "not an array"})");
  put("whitelist.json", R"([{"name": "Broken")");
  put("banned-players.json", R"([{"name": "Griefer", "uuid": "u-g", "reason": "x"}])");
  auto players = files::list_player_overview("srv");
  ASSERT_TRUE(players) << players.error();
  EXPECT_EQ(json::to_compact(*players),
            R"({"known":[{"name":"Alex","uuid":"u-alex"},{"name":"Steve","uuid":"id-steve"},)"
            R"({"name":"Null","uuid":null},{"name":"Number","uuid":null},{"name":"NoId","uuid":null},)"
            R"({"name":"","uuid":null},{"name":"Alex","uuid":"u-alex"}],)"
            R"("ops":[],"whitelist":[],"banned":[{"name":"Griefer","uuid":"u-g"}]})");

  // A file that is not UTF-8, or a folder in a file's place, is an empty list too.
  put("banned-players.json", "[{\"name\": \"\xbc\xad\"}]");
  fs::create_directories(server_ / "ops.json.d");
  const platform::FolderHandle held = storage::hold_folder(server_).value();
  EXPECT_TRUE(files::read_player_file(held, "banned-players.json").value().empty());
  EXPECT_TRUE(files::read_player_file(held, "ops.json.d").value().empty());
}

TEST(LogOrder, LogFilesNewestFirstWithUnknownTimesLast) {
  using Strings = std::vector<std::string>;
  auto file = [](std::string name, std::optional<std::string> at) {
    LogFileEntry e;
    e.name = std::move(name);
    e.modifiedAt = std::move(at);
    return e;
  };
  std::vector<LogFileEntry> v{file("a", "2024-05-01T10:00:00+09:00"), file("b", std::nullopt),
                              file("c", "2024-05-02T09:00:00+09:00"), file("d", std::nullopt),
                              file("e", "2024-05-01T10:00:00+09:00")};
  files::sort_log_files_newest_first(v);
  Strings names;
  for (auto& e : v) names.push_back(e.name);
  EXPECT_EQ(names, (Strings{"c", "a", "e", "b", "d"}));
}

}  // namespace
}  // namespace files_test
