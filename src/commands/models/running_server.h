#pragma once

// One server process that this program started: an entry of the running-process table. The output
// and error pipes belong to the two console readers, never to the entry; releasing an entry leaves
// the process running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
class ChildProcess;
class WritePipe;
}  // namespace platform
namespace online {
struct RunLogScan;
}
namespace server {
struct ConsoleMarks;
}

struct RunningServer {
  std::shared_ptr<platform::ChildProcess> process;
  std::shared_ptr<platform::WritePipe> input;  // always present after a start
  // The players queries' scan of this run's console log, made by the first of them.
  std::shared_ptr<online::RunLogScan> log_scan;
  // Shared with the run's console readers: an echoed command goes into the log in its place
  // among the server's lines.
  std::shared_ptr<server::ConsoleMarks> console_marks;
  // The port the server was started to bind (0: not known): taken for the port check and the fix
  // while the server runs, also before it has opened its listener.
  std::uint16_t port = 0;
};

// Writes "stop" into the process's input, polls every 200 ms and kills it when `budget` has
// passed (or a poll fails); always collects it and closes its handles. Nothing for no entry.
void stop_child_process(std::optional<RunningServer> entry, std::chrono::milliseconds budget);

// The console readers and process watchers that are still alive. They are never joined, but the
// application state must outlive them: its teardown waits here until the last one has left.
class ServerThreads {
 public:
  // Starts `body` on a detached thread counted here; the error is the system's text when no
  // thread can be started.
  template <class Body>
  std::expected<void, std::string> start(Body body) {
    enter();
    try {
      if (fail_countdown_.load() >= 0 && fail_countdown_.fetch_sub(1) == 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      std::thread([this, body = std::move(body)]() mutable {
        {
          // What the body holds is released before the state may go.
          Body run = std::move(body);
          run();
        }
        leave();
      }).detach();
    } catch (const std::system_error& error) {
      leave();
      return std::unexpected(std::string(error.what()));
    }
    return {};
  }

  // Test seam: after `skip` more starts, the next one fails as when the system has no thread to give.
  void fail_start_for_test(int skip) { fail_countdown_.store(skip); }

  // Sleeps `duration`, or less once `wake_all` has been called; false after `wake_all`.
  bool sleep_for(std::chrono::milliseconds duration);
  void wake_all();
  // Waits until no thread is left, at most `limit`; true when none is left.
  bool wait_until_none(std::chrono::milliseconds limit);
  // How many are alive now.
  int live();

 private:
  void enter();
  void leave();

  std::atomic<int> fail_countdown_{-1};
  std::mutex mutex_;
  std::condition_variable changed_;
  int live_ = 0;
  bool woken_ = false;
};
