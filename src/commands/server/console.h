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
class ReadPipe;
}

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

struct ConsoleMarks;

// Appends the line to the log (a failure is ignored), then emits its `server-log` event.
void append_console_line(const AppHandle& app, std::string_view id, const std::filesystem::path& server_folder,
                         std::string_view line);
// The same for lines that arrived together: one write keeps them together in the log, and their
// events carry the one time of that write. With the run's `marks`, a line that answers a "list"
// the program sent carries `"internal": true` in its event (the log keeps it as any line).
void append_console_lines(const AppHandle& app, std::string_view id, const std::filesystem::path& server_folder,
                          const std::vector<std::string>& lines, ConsoleMarks* marks = nullptr);
void append_console_lines(const AppHandle& app, std::string_view id, const std::filesystem::path& server_folder,
                          std::span<const std::string_view> lines, ConsoleMarks* marks = nullptr);

// Starts the reader thread of one pipe; it is never joined. The error is the system's text when
// the thread cannot be started (the pipe is then closed).
std::expected<void, std::string> spawn_console_reader(const AppHandle& app, std::string id,
                                                      std::filesystem::path server_folder,
                                                      std::unique_ptr<platform::ReadPipe> pipe,
                                                      std::shared_ptr<ConsoleStreams> streams,
                                                      std::shared_ptr<ConsoleMarks> marks);

// The reader's body: lines up to each line feed (or the end of the stream), without "\n" and a
// "\r" before it; ill-formed UTF-8 becomes U+FFFD and reading goes on.
void read_console_pipe(const AppHandle& app, const std::string& id, const std::filesystem::path& server_folder,
                       platform::ReadPipe& pipe, ConsoleMarks* marks = nullptr);

// The last `max_lines` (800 when none, and never more) lines of the log in file order, each cut as
// the reader cuts a line; none when there is no log. Only the tail is read, from the end of the
// file, and of a longer line only its head.
std::expected<std::vector<std::string>, std::string> read_console_log(std::string_view id,
                                                                      std::optional<std::uint64_t> max_lines);

// Writes the line and a line feed into the running server's input, as they are.
std::expected<void, std::string> send_command(AppState& state, std::string_view id, std::string_view command_line);
// The console's command: the same, with its echo "> LINE" appended to the console log (and sent as
// its event) just before, so that it is kept with the lines that answer it.
std::expected<void, std::string> send_console_command(const AppHandle& app, AppState& state, std::string_view id,
                                                      std::string_view command_line);

}  // namespace server
