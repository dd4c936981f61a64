/*
 * Stops a server's child process, by request first and by force if needed, and keeps count of the
 * detached threads around it. The thread half rests on one mutex that guards the live count and
 * the woken flag. A single condition variable serves both, so each waiter checks its own
 * predicate.
 */
#include "commands/models/running_server.h"

#include "platform/process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = 200ms;
constexpr auto kStopWriteLimit = 1s;

}  // namespace

void stop_child_process(std::optional<RunningServer> entry, std::chrono::milliseconds budget) {
  if (!entry || !entry->process) return;
  if (entry->input) (void)entry->input->write_all("stop\n", kStopWriteLimit);
  // Taken after the write, so time spent writing, limited to 1 s, comes on top of `budget`.
  const auto deadline = Clock::now() + budget;
  for (;;) {
    platform::ProcessPoll poll = entry->process->poll();
    if (poll.kind == platform::ProcessPoll::Exited) break;
    if (poll.kind == platform::ProcessPoll::Failed || Clock::now() >= deadline) {
      (void)entry->process->kill();
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  (void)entry->process->wait();
}

void ServerThreads::enter() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void ServerThreads::leave() {
  // Notified under the lock: once the count reaches zero the waiter may release the state, so
  // nothing here may touch it after the unlock.
  std::lock_guard lock(mutex_);
  --live_;
  changed_.notify_all();
}

bool ServerThreads::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // A thread leaving also notifies, but the predicate keeps this sleeping; `woken_` is never
  // reset, so later calls return false at once.
  return !changed_.wait_for(lock, duration, [&] { return woken_; });
}

void ServerThreads::wake_all() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool ServerThreads::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return live_ == 0; });
}

int ServerThreads::live() {
  std::lock_guard lock(mutex_);
  return live_;
}
