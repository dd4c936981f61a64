#pragma once

// A server's console: both output pipes read line by line on threads of their own, every line
// appended to the console log file and pushed as a `server-log` event; the log's tail read back;
// command lines written into the server's input.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/app_handle.h"
#include "commands/server/console_lines.h"

namespace platform {
class FolderHandle;
class ReadPipe;
}  // namespace platform

namespace server {

// As many lines as the console screen keeps: a read back asks for no more.
inline constexpr std::size_t kDefaultConsoleLines = 800;
// A server that stops reading its input must not hold the running-process table for long.
inline constexpr std::chrono::seconds kInputWriteLimit{5};

// The end of one server's output streams. Its watcher waits for it before the end notice, so the
// notice follows the last lines (a last line without a line feed only arrives at the end).
class ConsoleStreams {
 public:
  explicit ConsoleStreams(int streams) : open_(streams) {}
  void stream_ended();
  // True when every stream has ended within `limit`.
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_;
};

// "logs/quellorin-console.log" in the server folder.
std::filesystem::path console_log_path(const std::filesystem::path& server_folder);

// The console log of one run, "logs/quellorin-console.log" in the server folder held at its start:
// its removal and every append are taken beneath that folder, so a link, FIFO or device where the
// log or its folder stands is never written through (an append there fails, and is ignored).
class ConsoleLog {
 public:
  // A log that keeps nothing: the run's lines are only shown.
  ConsoleLog() = default;
  explicit ConsoleLog(std::shared_ptr<const platform::FolderHandle> server) : server_(std::move(server)) {}

  // `bytes` added in one write, the logs folder made when missing; a failure is ignored.
  void append(std::string_view bytes) const;

 private:
  std::shared_ptr<const platform::FolderHandle> server_;
};

// The log of a run about to start in the held server folder, the last run's log removed. A `logs`
// that is a link is not followed: the run keeps no log, and `refusal` is the notice that says so.
std::shared_ptr<const ConsoleLog> start_console_log(platform::FolderHandle server, std::optional<std::string>& refusal);

struct ConsoleMarks;

// Appends the line to the log (a failure is ignored), then emits its `server-log` event.
void append_console_line(const AppHandle& app, std::string_view id, const ConsoleLog& log, std::string_view line);
// The same for lines that arrived together: one write keeps them together in the log, and their
// events carry the one time of that write. With the run's `marks`, a line that answers a "list"
// the program sent carries `"internal": true` in its event (the log keeps it as any line).
void append_console_lines(const AppHandle& app, std::string_view id, const ConsoleLog& log,
                          const std::vector<std::string>& lines, ConsoleMarks* marks = nullptr);
void append_console_lines(const AppHandle& app, std::string_view id, const ConsoleLog& log,
                          std::span<const std::string_view> lines, ConsoleMarks* marks = nullptr);

// Starts the reader thread of one pipe; it is never joined. The error is the system's text when
// the thread cannot be started (the pipe is then closed).
std::expected<void, std::string> spawn_console_reader(const AppHandle& app, std::string id,
                                                      std::shared_ptr<const ConsoleLog> log,
                                                      std::unique_ptr<platform::ReadPipe> pipe,
                                                      std::shared_ptr<ConsoleStreams> streams,
                                                      std::shared_ptr<ConsoleMarks> marks);

// The reader's body: lines up to each line feed (or the end of the stream), without "\n" and a
// "\r" before it; ill-formed UTF-8 becomes U+FFFD and reading goes on.
void read_console_pipe(const AppHandle& app, const std::string& id, const ConsoleLog& log, platform::ReadPipe& pipe,
                       ConsoleMarks* marks = nullptr);

// The last `max_lines` (800 when none, and never more) lines of the log in file order, each cut as
// the reader cuts a line; none when there is no log. Only the tail is read, from the end of the
// file, and of a longer line only its head. The log is opened beneath the held server folder: a
// link (the log's or its folder's), a FIFO or a device there is refused with the layer's text.
std::expected<std::vector<std::string>, std::string> read_console_log(std::string_view id,
                                                                      std::optional<std::uint64_t> max_lines);

// Writes the line and a line feed into the running server's input, as they are.
std::expected<void, std::string> send_command(AppState& state, std::string_view id, std::string_view command_line);
// The console's command: the same, with its echo "> LINE" appended to the run's console log (and
// sent as its event) just before, so that it is kept with the lines that answer it.
std::expected<void, std::string> send_console_command(const AppHandle& app, AppState& state, std::string_view id,
                                                      std::string_view command_line);

}  // namespace server
