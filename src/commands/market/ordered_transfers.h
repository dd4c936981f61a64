#pragma once

// Jobs 0 … count-1 (downloads, as a rule) run on up to `width` threads of the blocking pool at once,
// each started in index order and never more than `window` jobs ahead of the first result not yet
// taken; the caller takes the results in index order, so whatever it applies, records or reports
// stays in that order however the answers arrive. Ending the object early (the caller met a
// failure) starts no further job, raises `cancelled` for the running ones and waits for them, so
// nothing a job uses (folders, sinks, clients) is left to a job still running.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/tasks.h"

namespace market {

// The number of transfers a download step keeps in flight, each on a connection of its own.
inline constexpr std::size_t kParallelTransfers = 8;

template <class R>
class OrderedTransfers {
 public:
  // `job(index, slot, cancelled)`: `slot` (below `width`) names the thread that runs it, so that a
  // job can keep a client per slot; `cancelled` turns true when the caller stops early. A job
  // must not throw.
  using Job = std::function<R(std::size_t index, std::size_t slot, const std::atomic<bool>& cancelled)>;

  OrderedTransfers(std::size_t count, std::size_t width, std::size_t window, Job job)
      : state_(std::make_shared<State>()) {
    state_->count = count;
    state_->window = std::max<std::size_t>(window, 1);
    state_->job = std::move(job);
    state_->results.resize(count);
    const std::size_t threads = std::min(std::max<std::size_t>(width, 1), count);
    state_->running = threads;
    for (std::size_t slot = 0; slot < threads; ++slot) {
      tasks::spawn_blocking_raw([state = state_, slot] { state->work(slot); });
    }
  }

  ~OrderedTransfers() {
    std::unique_lock lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->running == 0; });
  }

  OrderedTransfers(const OrderedTransfers&) = delete;
  OrderedTransfers& operator=(const OrderedTransfers&) = delete;

  // Waits for job `index` and hands its result over; indices are taken 0, 1, 2 … in turn.
  R take(std::size_t index) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->results[index].has_value(); });
    R result = std::move(*state_->results[index]);
    state_->results[index].reset();
    state_->taken = index + 1;
    state_->changed.notify_all();
    return result;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0, window = 1, next = 0, taken = 0, running = 0;
    std::atomic<bool> cancelled{false};
    Job job;
    std::vector<std::optional<R>> results;

    void work(std::size_t slot) {
      std::unique_lock lock(mutex);
      for (;;) {
        changed.wait(lock, [&] { return cancelled || next >= count || next < taken + window; });
        if (cancelled || next >= count) break;
        const std::size_t index = next++;
        lock.unlock();
        R result = job(index, slot, cancelled);
        lock.lock();
        results[index].emplace(std::move(result));
        changed.notify_all();
      }
      --running;
      changed.notify_all();
    }
  };

  std::shared_ptr<State> state_;
};

// Progress of transfers that run side by side, in the form of one after another: only the current
// transfer (the one its caller takes next) is shown; what a later one received shows once it
// becomes current, so a bar never goes back.
class CurrentTransferProgress {
 public:
  using Show = std::function<void(std::size_t index, std::uint64_t received, std::optional<std::uint64_t> total)>;

  CurrentTransferProgress(std::size_t count, Show show) : show_(std::move(show)), seen_(count) {}

  // From the transfer's thread, after each piece.
  void received(std::size_t index, std::uint64_t bytes, std::optional<std::uint64_t> total) {
    std::lock_guard lock(mutex_);
    seen_[index] = {true, bytes, total};
    if (index == current_) show_(index, bytes, total);
  }

  // Transfer `index` becomes current: `first` (when given), then what it has received so far.
  void make_current(std::size_t index, const std::function<void()>& first = {}) {
    std::lock_guard lock(mutex_);
    current_ = index;
    if (index >= seen_.size()) return;
    if (first) first();
    if (const Seen& seen = seen_[index]; seen.any) show_(index, seen.received, seen.total);
  }

 private:
  struct Seen {
    bool any = false;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };

  Show show_;
  std::mutex mutex_;
  std::size_t current_ = 0;
  std::vector<Seen> seen_;
};

}  // namespace market
