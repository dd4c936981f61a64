#include "commands/online/online_players.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/storage/beneath.h"
#include "json/record.h"
#include "support/run_program.h"

namespace {

using namespace online;
using Names = std::vector<std::string>;

Names names_of(const OnlinePlayers& answer) { return collect_player_names(answer.players); }

TEST(OnlinePlayers, ListReplyLastMatchingLineDecides) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> online, max;
    Names names;
  } cases[] = {
      {"There are 2 of a max of 20 players online: Steve, Alex", 2, 20, {"Steve", "Alex"}},
      {"There are 0 of a max of 20 players online:", 0, 20, {}},
      {"There are 1 of a max of 20 players online: Steve, Alex", 1, 20, {"Steve"}},
      {"\x1b[32mthere is 1 of a max of 5 player online\x1b[0m", 1, 5, {}},
      {"There are 1 of a max of 5 players online: A\r\nnoise\nThere are 2 of a max of 9 players online: B, , C\n", 2, 9,
       {"B", "C"}},
  };
  for (auto& c : cases) {
    auto r = parse_list_reply(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->online, c.online);
    EXPECT_EQ(r->maxPlayers, c.max);
    EXPECT_EQ(names_of(*r), c.names) << c.text;
    EXPECT_EQ(r->source, "server_list");
  }
  EXPECT_FALSE(parse_list_reply("There are 99999999999999999999 of a max of 20 players online:"));
  EXPECT_FALSE(parse_list_reply("no reply here\n"));
  EXPECT_EQ(parse_list_reply("There are 2 of a max of 20 players online: a, b")->message,
            "서버 콘솔에서 현재 접속자 2명을 확인했습니다.");
}

TEST(OnlinePlayers, ConsoleScanFollowsJoinsLeavesAndUuids) {
  EXPECT_FALSE(scan_console_players("[10:00] Steve joined the game\n"));  // still starting

  auto r = scan_console_players(
      "[10:00:00] Done (1.0s)! For help, type \"help\"\n"
      "[10:00:01] UUID of player Zed is 0123456789abcdef0123456789abcdef\n"
      "[10:00:02] Steve joined the game\n"
      "[10:00:03] \x1b[33mAlex joined the game\x1b[0m\r\n"
      "[10:00:04] UUID of player Alex is aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa\n"
      "[10:00:05] Zed joined the game\n"
      "[10:00:06] Zed joined the game\n"
      "[10:00:07] steve left the game\n"
      "[10:00:08] bob joined the game\n"
      "[10:00:09] bob left the game\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(names_of(*r), (Names{"Alex", "Steve", "Zed"}));  // bytes order, not join order
  EXPECT_EQ(r->online, 3u);
  EXPECT_EQ(r->maxPlayers, std::nullopt);
  EXPECT_EQ(r->players[0].uuid, std::nullopt);  // announced after the join
  EXPECT_EQ(r->players[2].uuid, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r->message, "현재 실행 기록에서 접속자 3명을 확인했습니다.");
}

// The wording is read whatever its case, but a name takes no letter that only folds to an ASCII
// one ("ſ" is s and "K" is k caselessly): names stay ASCII, as the game's own are.
TEST(OnlinePlayers, ConsoleNamesStayAsciiWhereTheWordingIsCaseless) {
  auto r = scan_console_players(
      "[10:00:00] Done (1.0s)! For help, type \"help\"\n"
      "[10:00:01] Steve JOINED THE GAME\n"
      "[10:00:02] \xc5\xbf" "am joined the game\n"
      "[10:00:03] \xe2\x84\xaa joined the game\n");
  ASSERT_TRUE(r);
  EXPECT_THAT(names_of(*r), testing::Contains("Steve"));
  for (const auto& player : r->players) {
    EXPECT_TRUE(std::ranges::all_of(player.name, [](unsigned char c) { return c < 0x80; })) << player.name;
  }
}

// The run's log read as it grows: each catch-up reads on from where the last one stopped (bytes
// already read are never read again, so a change to them goes unseen), a line is taken once its
// line feed is there, and another file or a shorter one starts a fresh scan.
TEST(OnlinePlayers, RunLogScanReadsOnlyWhatWasAppended) {
  const auto dir = std::filesystem::path(testing_support::make_temp_dir("quellorin-runlog"));
  std::filesystem::create_directories(dir / "logs");
  const auto log = dir / "logs" / "quellorin-console.log";
  const platform::FolderHandle server = storage::hold_folder(dir).value();
  auto append = [&](std::string_view text) { std::ofstream(log, std::ios::binary | std::ios::app) << text; };
  RunLogScan scan;
  auto names = [&] {
    catch_up(scan, server);
    EXPECT_EQ(scan.taken, std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0);
    auto answer = scan.players.answer();
    return answer ? names_of(*answer) : Names{"(starting)"};
  };
  struct Step {
    std::string appended;
    Names names;
  } steps[] = {
      {"[0] Steve joined the game\n", {"(starting)"}},
      {"[1] Done (1.0s)! For help, type \"help\"\n[2] Al", {"Steve"}},
      {"ex joined the game\n", {"Alex", "Steve"}},
      {"[3] Steve left the game\r\n[4] Zed joined", {"Alex"}},
      {" the game\n", {"Alex", "Zed"}},
  };
  for (const auto& step : steps) {
    append(step.appended);
    EXPECT_EQ(names(), step.names) << step.appended;
  }
  // Bytes already read are not read again: "Alex" stays although the file now says otherwise.
  {
    std::fstream in_place(log, std::ios::binary | std::ios::in | std::ios::out);
    const std::string text = testing_support::read_file(log);
    in_place.seekp(static_cast<std::streamoff>(text.find("Alex joined")));
    in_place << "Alex was off";
  }
  append("There are 2 of a max of 20 players online: Alex, Zed\n");
  EXPECT_EQ(names(), (Names{"Alex", "Zed"}));
  EXPECT_EQ(parse_list_reply(scan.list_reply)->online, 2u);
  EXPECT_EQ(scan.list_reply_taken, scan.taken);

  // Another file at the name (a new inode), a shorter one, none at all.
  testing_support::write_file(dir / "logs" / "next.log", "Done!\n[5] Bob joined the game\n");
  std::filesystem::rename(dir / "logs" / "next.log", log);
  EXPECT_EQ(names(), (Names{"Bob"}));
  EXPECT_TRUE(scan.list_reply.empty());
  std::filesystem::resize_file(log, 6);
  EXPECT_EQ(names(), Names{});
  std::filesystem::remove(log);
  EXPECT_EQ(names(), Names{"(starting)"});
  std::filesystem::remove_all(dir);
}

TEST(OnlinePlayers, MapStateCountsAndFields) {
  auto state = nlohmann::json::parse(R"({"players":[
      {"name":" Steve ","uuid":" ","id":"abc","world":"world","x":5,"y":-3,"z":1.5},
      {"name":"  "},{"name":7},"x",{"name":"Alex","x":"1","worldName":"nether"}],
      "online":3.0,"onlinePlayers":-1,"maximumPlayers":20})");
  auto r = read_map_players(state);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->online, 2u);  // neither count is a plain non-negative integer
  EXPECT_EQ(r->maxPlayers, 20u);
  ASSERT_EQ(r->players.size(), 2u);
  EXPECT_EQ(json::to_compact(r->players[0]),
            R"({"name":"Steve","uuid":"abc","world":"world","x":5.0,"y":-3.0,"z":1.5})");
  EXPECT_EQ(json::to_compact(r->players[1]), R"({"name":"Alex","uuid":null,"world":"nether","x":null,"y":null,"z":null})");
  EXPECT_EQ(read_map_players(nlohmann::json::parse(R"({"players":[],"onlinePlayers":4})"))->online, 4u);
  EXPECT_EQ(read_map_players(nlohmann::json::parse(R"({"players":[]})"))->maxPlayers, std::nullopt);
  EXPECT_FALSE(read_map_players(nlohmann::json::parse(R"({"players":{}})")));
  EXPECT_FALSE(read_map_players(nlohmann::json::parse("[]")));
}

TEST(OnlinePlayers, MaxPlayersFromServerProperties) {
  auto dir = std::filesystem::path(testing_support::make_temp_dir("quellorin-maxplayers"));
  auto write = [&](std::string_view text) { std::ofstream(dir / "server.properties", std::ios::binary) << text; };
  EXPECT_EQ(read_max_players(dir), std::nullopt);
  // The value the server reads: the last line of the key (spaced as it may be) wins.
  write("max-players=abc\nmax-players =5\r\n  max-players=   30  \nmax-players=40\n");
  EXPECT_EQ(read_max_players(dir), 40u);
  write("max-players=30\r\n max-players = 25 \r\n");
  EXPECT_EQ(read_max_players(dir), 25u);
  write("max-players=30\nmax-players=abc\n");
  EXPECT_EQ(read_max_players(dir), std::nullopt);
  write("max-players=\xff\nmax-players=10\n");
  EXPECT_EQ(read_max_players(dir), 10u);  // not UTF-8: read as ISO-8859-1, as the server does
  write("max-players=\\\n  12\n");
  EXPECT_EQ(read_max_players(dir), 12u);  // continued on the next line
  write("max-players=+7\n");
  EXPECT_EQ(read_max_players(dir), 7u);
  std::filesystem::remove_all(dir);
}

TEST(OnlinePlayers, FixedAnswersKeepEveryKey) {
  auto stopped = json::to_compact(stopped_players_result());
  EXPECT_TRUE(stopped.starts_with(R"({"known":true,"online":0,"maxPlayers":null,"players":[],"source":"server_stopped","checkedAt":")"))
      << stopped;
  auto unavailable = json::to_compact(unavailable_players_result("잠시 뒤"));
  EXPECT_TRUE(unavailable.starts_with(R"({"known":false,"online":null,"maxPlayers":null,"players":[],"source":"unavailable",)"));
  EXPECT_TRUE(unavailable.ends_with(R"("message":"잠시 뒤"})"));
  EXPECT_EQ(strip_ansi("\x1b[1;31mred\x1b[0m plain\x1b[K"), "red plain");
}

}  // namespace
