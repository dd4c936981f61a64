#include "commands/server/console.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "commands/models/app_state.h"
#include "commands/models/reply_records.h"
#include "commands/models/stored_file.h"
#include "commands/server/console_answers.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/utf8.h"
#include "json/writer.h"
#include "platform/folder_handle.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace server {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLogEvent = "server-log";
constexpr std::string_view kNotRunning = "실행 중인 서버가 아닙니다.";
constexpr std::string_view kNoInput = "서버 콘솔 입력을 열 수 없습니다.";
constexpr std::string_view kInputStalled = "서버가 콘솔 입력을 받지 않아 명령을 보내지 못했습니다.";
constexpr std::string_view kSkipped = "Quellorin: {}줄을 건너뛰었습니다.";
constexpr std::string_view kLogsFolder = "logs";
constexpr std::string_view kLogName = "quellorin-console.log";

const std::filesystem::path& log_file() {
  static const std::filesystem::path file = std::filesystem::path(kLogsFolder) / kLogName;
  return file;
}

// A pipe holds 64 KiB: one read can take all a flood has written meanwhile, so the log is opened
// and the stamp taken once for all of it.
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr auto kGatherPause = 2ms;

// Made when the page is handed the lines after the gap; the log never holds it, as it holds every
// line that gave way.
platform::ShellEvent skip_notice(std::string_view id, std::uint64_t skipped) {
  const ServerLogEvent event{std::string(id), fmt::format(kSkipped, skipped), storage::now_rfc3339()};
  return {std::string(kLogEvent), json::to_compact(event)};
}

}  // namespace

void ConsoleStreams::stream_ended() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

bool ConsoleStreams::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_ <= 0; });
}

std::filesystem::path console_log_path(const std::filesystem::path& server_folder) {
  return server_folder / log_file();
}

void ConsoleLog::append(std::string_view bytes) const {
  if (!server_) return;
  // The logs folder is made only when the append finds it missing, not before every write.
  if (server_->append(log_file(), bytes) == std::errc::no_such_file_or_directory) {
    if (!server_->make_folders(kLogsFolder)) (void)server_->append(log_file(), bytes);
  }
}

std::shared_ptr<const ConsoleLog> start_console_log(platform::FolderHandle server, std::optional<std::string>& refusal) {
  auto logs = storage::item_info(server, kLogsFolder);
  if (logs && logs->type == platform::ItemType::link) {
    refusal = fmt::format(storage::kLinkRefused, kLogsFolder);
    return std::make_shared<const ConsoleLog>();
  }
  // The log holds the current or last run only; one that cannot go is appended to.
  (void)storage::remove_entry(server, log_file());
  return std::make_shared<const ConsoleLog>(std::make_shared<const platform::FolderHandle>(std::move(server)));
}

void append_console_line(const AppHandle& app, std::string_view id, const ConsoleLog& log, std::string_view line) {
  append_console_lines(app, id, log, std::span(&line, 1));
}

void append_console_lines(const AppHandle& app, std::string_view id, const ConsoleLog& log,
                          const std::vector<std::string>& lines, ConsoleMarks* marks) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  append_console_lines(app, id, log, views, marks);
}

void append_console_lines(const AppHandle& app, std::string_view id, const ConsoleLog& log,
                          std::span<const std::string_view> lines, ConsoleMarks* marks) {
  std::string bytes;
  std::size_t length = 0;
  for (const auto& line : lines) length += line.size() + 1;
  bytes.reserve(length);
  for (const auto& line : lines) {
    bytes.append(line);
    bytes.push_back('\n');
  }
  std::vector<bool> internal;
  {
    std::unique_lock<std::mutex> in_order;
    if (marks) in_order = std::unique_lock(marks->mutex);
    log.append(bytes);
    if (marks) {
      internal.reserve(lines.size());
      for (const auto& line : lines) internal.push_back(marks->answers.program_answer(line));
    }
  }
  // The payload of a `ServerLogEvent` written as its record writes it, the parts every line shares
  // once: a flood brings thousands of lines a read, and a record and a writer for each weighed on
  // the reader. Lines that are valid UTF-8 together are valid each (a line feed never falls inside
  // a character), so the reader's lines are checked once more in one piece, not one by one.
  const bool valid = utf8::valid(bytes);
  std::string head = R"({"serverId":)";
  json::append_string(head, id);
  head += R"(,"line":)";
  std::string tail = R"(,"at":)";
  json::append_string(tail, storage::now_rfc3339());
  constexpr std::string_view kInternal = R"(,"internal":true)";
  std::vector<platform::ShellEvent> events;
  events.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    std::string& payload = events.emplace_back(std::string(kLogEvent), std::string()).payload;
    payload.reserve(head.size() + line.size() + tail.size() + kInternal.size() + 3);
    payload += head;
    if (valid) {
      json::append_valid_string(payload, line);
    } else {
      json::append_string(payload, line);
    }
    payload += tail;
    if (!internal.empty() && internal[i]) payload += kInternal;
    payload.push_back('}');
  }
  app.emit_console_lines(id, std::move(events), &skip_notice);
}

void read_console_pipe(const AppHandle& app, const std::string& id, const ConsoleLog& log, platform::ReadPipe& pipe,
                       ConsoleMarks* marks) {
  char buffer[kReadBuffer];
  ConsoleLineSplitter splitter;
  std::vector<std::string_view> lines;
  for (;;) {
    auto got = pipe.read(buffer, sizeof buffer);
    if (!got) return;  // a read error ends this reader; a partial line is not a line
    if (*got == 0) break;
    // Every line this read completed goes out at once: a reader that falls behind a flood catches
    // up with larger reads instead of one file write per line.
    splitter.feed(std::string_view(buffer, *got), lines);
    if (!lines.empty()) append_console_lines(app, id, log, lines, marks);
    lines.clear();
    // A read that emptied the pipe: a moment's pause lets a flood's next lines gather into one read
    // (the pipe holds far more than a millisecond of them), where reading at once would wake this
    // thread, and cost the server a wake-up, for every line it writes. A quiet console loses
    // nothing: its next line is read as soon as it comes.
    if (*got < sizeof buffer) std::this_thread::sleep_for(kGatherPause);
  }
  if (auto last = splitter.finish()) {
    const std::string_view line = *last;
    append_console_lines(app, id, log, std::span(&line, 1), marks);
  }
}

std::expected<void, std::string> spawn_console_reader(const AppHandle& app, std::string id,
                                                      std::shared_ptr<const ConsoleLog> log,
                                                      std::unique_ptr<platform::ReadPipe> pipe,
                                                      std::shared_ptr<ConsoleStreams> streams,
                                                      std::shared_ptr<ConsoleMarks> marks) {
  return app.state().server_threads.start([app, id = std::move(id), log = std::move(log), pipe = std::move(pipe),
                                           streams = std::move(streams), marks = std::move(marks)]() mutable {
    read_console_pipe(app, id, *log, *pipe, marks.get());
    pipe.reset();
    streams->stream_ended();
  });
}

std::expected<std::vector<std::string>, std::string> read_console_log(std::string_view id,
                                                                      std::optional<std::uint64_t> max_lines) {
  ServerInstance server = TRY(storage::find_server_by_id(id));
  auto folder = TRY(storage::hold_folder_if_present(server.path));
  if (!folder) return std::vector<std::string>{};
  auto file = TRY(storage::open_managed_file(*folder, log_file()));
  if (!file) return std::vector<std::string>{};
  // More lines than the console keeps would only be dropped by the page, after a reply that may
  // be gigabytes.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max_lines.value_or(kDefaultConsoleLines), kDefaultConsoleLines));
  // Only the tail is read: a log holds a whole run, which may be gigabytes, and a log from before
  // the reader cut long lines may hold a line of as much.
  auto lines = TRY(stored_file::read_last_lines(*file, console_log_path(server.path), n, kConsoleLineLimit));
  // The answers to the program's own "list" stay in the log and out of the console, read back as
  // they were left out live.
  ConsoleAnswers answers;
  std::vector<std::string> shown;
  shown.reserve(lines.size());
  for (std::string& line : lines) {
    line = cut_console_line(std::move(line));
    TRY(stored_file::check_utf8(line));
    if (!answers.program_answer(line)) shown.push_back(std::move(line));
  }
  return shown;
}

namespace {

// Writes the line and a line feed into the running server's input; `before_write` runs under the
// table's lock once the server is found able to take it.
std::expected<void, std::string> write_command_line(AppState& state, std::string_view id, std::string_view command_line,
                                                    const std::function<void(ConsoleMarks*)>& before_write) {
  auto servers = state.servers.lock();
  auto entry = servers->find(std::string(id));
  if (entry == servers->end()) return std::unexpected(std::string(kNotRunning));
  if (!entry->second.input) return std::unexpected(std::string(kNoInput));
  if (before_write) before_write(entry->second.console_marks.get());
  std::string bytes(command_line);
  bytes.push_back('\n');
  auto written = entry->second.input->write_all(bytes, kInputWriteLimit);
  if (!written) {
    if (written.error() == std::errc::timed_out) return std::unexpected(std::string(kInputStalled));
    return std::unexpected(common::error_text(written.error()));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> send_command(AppState& state, std::string_view id, std::string_view command_line) {
  return write_command_line(state, id, command_line, nullptr);
}

std::expected<void, std::string> send_console_command(const AppHandle& app, AppState& state, std::string_view id,
                                                      std::string_view command_line) {
  std::vector<std::string> echo;
  std::string_view rest = command_line;
  for (;;) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    echo.push_back(fmt::format("> {}", line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The echo goes in before the line is written, so the server's answer can only come after it.
  return write_command_line(state, id, command_line, [&](ConsoleMarks* marks) {
    if (marks && marks->log) append_console_lines(app, id, *marks->log, echo, marks);
  });
}

}  // namespace server
