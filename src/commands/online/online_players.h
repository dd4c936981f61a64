#pragma once

// Who is on a running server, from the three sources the program can read without a query
// protocol: the map plugin's local state, the console log of the current run, and the reply to
// the console's "list" command. Each piece stands alone so the scheduler's player policy can build
// its own query from them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/server/console_answers.h"
#include "commands/server/console_lines.h"

namespace platform {
class FolderHandle;
}

namespace json {
struct Kind;
}
struct AppState;

struct OnlinePlayer {
  std::string name;
  std::optional<std::string> uuid;
  std::optional<std::string> world;
  std::optional<double> x, y, z;

  static const json::Kind& json_kind();
};

struct OnlinePlayers {
  bool known = false;
  std::optional<std::uint64_t> online;
  std::optional<std::uint64_t> maxPlayers;
  std::vector<OnlinePlayer> players;
  std::string source;
  std::string checkedAt;
  std::string message;

  static const json::Kind& json_kind();
};

namespace online {

using server::strip_ansi;

// The trimmed text under `first`, else under `second`, when it is a non-blank JSON string.
std::optional<std::string> json_text_field(const nlohmann::json& value, const char* first, const char* second);

// The names part of a "list" reply, split at commas, blanks dropped, at most `online` of them.
std::vector<OnlinePlayer> collect_listed_players(std::string_view names, std::uint64_t online);
// The usable elements of the map plugin's `players` array.
std::vector<OnlinePlayer> collect_player_positions(const nlohmann::json& players);
std::vector<std::string> collect_player_names(std::vector<OnlinePlayer> players);

std::optional<OnlinePlayers> read_map_players(const nlohmann::json& state);
// The `max-players` of the server folder's "server.properties"; the path form holds the folder.
std::optional<std::uint64_t> read_max_players(const platform::FolderHandle& server_folder);
std::optional<std::uint64_t> read_max_players(const std::filesystem::path& server_folder);
OnlinePlayers stopped_players_result();
OnlinePlayers unavailable_players_result(std::string message);
// The last line of `text` that is a "list" reply decides.
std::optional<OnlinePlayers> parse_list_reply(std::string_view text);
// True when the line is one that `parse_list_reply` would decide by.
bool is_list_reply(std::string_view line);
// Joins and leaves of the current run; nothing until the server has finished starting.
std::optional<OnlinePlayers> scan_console_players(std::string_view console_log);

// The same scan a line at a time (its lines without line ends), so that a log that grows is read
// once: the answer is the scan of every line given so far.
class ConsolePlayerScan {
 public:
  void scan_line(std::string_view line);
  std::optional<OnlinePlayers> answer() const;

 private:
  bool started_ = false;
  std::map<std::string, std::string, std::less<>> uuids_;
  std::map<std::string, OnlinePlayer, std::less<>> online_;  // byte order of the name
};

// The console log of one run as far as the queries have read it. It is kept with the run's entry
// in the running-process table, so a query reads only what was appended since the one before (a
// run's log may grow to gigabytes, and the players tab asks every few seconds).
struct RunLogScan {
  std::mutex mutex;
  // The log read so far: which file, and how many of its bytes.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t taken = 0;
  server::ConsoleLineSplitter lines;
  ConsolePlayerScan players;
  // The newest line that is a "list" reply, and `taken` once it had been read.
  std::string list_reply;
  std::uint64_t list_reply_taken = 0;
};

// Reads what was appended to the log since the last call into the scan; a log that is another
// file than before, or shorter, is read from its start into a fresh scan. The log is the server
// folder's "logs/quellorin-console.log", opened below the held folder: an unreadable log, a link
// (at the log or at "logs"), a FIFO or a device there reads as nothing.
void catch_up(RunLogScan& scan, const platform::FolderHandle& server_folder);

inline constexpr std::chrono::milliseconds kListReplyWait{850};
inline constexpr std::chrono::milliseconds kListReplyPoll{50};

// The answer of `get_online_players`: the server's reply to a "list" sent to it (the map plugin's
// answer when it counts the same); without a reply in time, the map plugin and the console log
// when they agree, the log when they differ.
std::expected<OnlinePlayers, std::string> get_online_players(AppState& state, std::string_view id);

}  // namespace online
