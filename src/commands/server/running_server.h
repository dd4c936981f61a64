#pragma once

// One server process that this program started: an entry of the running-process table. The output
// and error pipes belong to the two console readers, never to the entry; releasing an entry leaves
// the process running.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
class ChildProcess;
class WritePipe;
}  // namespace platform

struct RunningServer {
  std::shared_ptr<platform::ChildProcess> process;
  std::shared_ptr<platform::WritePipe> input;  // always present after a start
};

// The console readers and process watchers that are still alive. They are never joined, but the
// application state must outlive them: its teardown waits here until the last one has left.
class ServerThreads {
 public:
  void enter();
  void leave();
  // Sleeps `duration`, or less once `wake_all` has been called; false after `wake_all`.
  bool sleep_for(std::chrono::milliseconds duration);
  void wake_all();
  // Waits until no thread is left, at most `limit`; true when none is left.
  bool wait_until_none(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int live_ = 0;
  bool woken_ = false;
};
