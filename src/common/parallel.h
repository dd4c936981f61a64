#pragma once

// Work spread over threads. One fan-out over a list, joined before it returns: for work that fills
// the processors (unpacking a JAR's entries) or waits on the disk item by item (emptying a world's
// folders). And one ordered pipeline, for work whose results are used in the order the items came
// (downloads installed one after another, the pieces of a log scanned apart and joined): see
// `OrderedPipeline` below.
//
//   bool good = common::for_each_parallel(std::move(spans), [&] {
//     return [&, reader = EntryReader(read, size)](const EntrySpan& span) mutable { return reader.good(span); };
//   }, {.take = 8});
//
// `make_work()` runs once on each thread that takes part (so what its work holds, a reader or a
// buffer, is that thread's alone) and gives that thread's work: `work(item)`, or
// `work(item, more)` where an item can lead to more (each one put into `more` joins the list).
// A work that answers false stops the list: no thread takes another item, and the answer is false.
//
// The calling thread works too, and another thread starts only while more is waiting than the
// threads at hand can take, up to `threads` in all and never more than the machine's cores: a
// list of one item runs on the calling thread alone. Where the system gives no more threads, the
// ones at hand go on alone.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/tasks.h"

namespace common {

struct ParallelLimits {
  std::size_t take = 1;  // items a thread takes at once: more for small items, fewer hand-overs
  unsigned threads = 8;  // the calling thread included
};

template <class Item, class MakeWork>
bool for_each_parallel(std::vector<Item> items, MakeWork make_work, ParallelLimits limits = {});

namespace parallel_detail {

template <class Item, class MakeWork>
class Fanout {
 public:
  Fanout(std::vector<Item> items, MakeWork& make_work, ParallelLimits limits)
      : make_work_(make_work),
        take_(std::max<std::size_t>(limits.take, 1)),
        max_helpers_(std::clamp(std::thread::hardware_concurrency(), 1u, std::max(limits.threads, 1u)) - 1),
        waiting_(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}

  bool run() {
    work();
    for (auto& helper : helpers_) helper.join();
    return !stopped_;
  }

 private:
  void work() {
    auto item_work = make_work_();
    std::vector<Item> taken, more;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopped_ || !waiting_.empty() || busy_ == 0; });
      if (stopped_ || waiting_.empty()) {
        --idle_;
        changed_.notify_all();
        return;
      }
      const std::size_t count = std::min(take_, waiting_.size());
      taken.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.begin() + count));
      waiting_.erase(waiting_.begin(), waiting_.begin() + count);
      --idle_;
      ++busy_;
      grow();
      lock.unlock();
      bool good = true;
      for (Item& item : taken) {
        if constexpr (std::is_invocable_v<decltype(item_work)&, Item&, std::vector<Item>&>) {
          good = item_work(item, more);
        } else {
          good = item_work(item);
        }
        if (!good) break;
      }
      lock.lock();
      --busy_;
      ++idle_;
      if (!good) stopped_ = true;
      waiting_.insert(waiting_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      more.clear();
      grow();
      changed_.notify_all();
    }
  }

  // Starts threads while more takes are waiting than idle threads can serve; called under the lock.
  void grow() {
    while (!stopped_ && helpers_.size() < max_helpers_ && (waiting_.size() + take_ - 1) / take_ > idle_) {
      try {
        helpers_.emplace_back([this] { work(); });
        ++idle_;
      } catch (const std::system_error&) {
        max_helpers_ = helpers_.size();
      }
    }
  }

  MakeWork& make_work_;
  const std::size_t take_;
  std::size_t max_helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> waiting_;
  std::size_t busy_ = 0;
  std::size_t idle_ = 1;  // the calling thread, before its first take
  bool stopped_ = false;
  std::vector<std::thread> helpers_;  // started under the lock only
};

}  // namespace parallel_detail

template <class Item, class MakeWork>
bool for_each_parallel(std::vector<Item> items, MakeWork make_work, ParallelLimits limits) {
  return parallel_detail::Fanout<Item, MakeWork>(std::move(items), make_work, limits).run();
}

// Items put in one after another are worked on by up to `width` threads of the blocking pool at
// once, and their results are taken out in the order the items were put, however the work
// finishes. At most `window` items are in at a time (put and not yet taken): put only while
// `full()` is false. The threads are asked for at the first item; with `width` 0 each item is
// worked on the putting thread as it is put. Ending the pipeline starts no further item, raises
// `cancelled` for the running ones and waits for them, so nothing a work uses is left to a work
// still running.
template <class In, class Out>
class OrderedPipeline {
 public:
  // `work(item, slot, cancelled)`: `slot` (below `width`) names the thread that runs it, so that a
  // work can keep a client per slot. A work must not throw.
  using Work = std::function<Out(In& item, std::size_t slot, const std::atomic<bool>& cancelled)>;

  OrderedPipeline(std::size_t width, std::size_t window, Work work)
      : width_(width), window_(std::max<std::size_t>(window, 1)), work_(std::move(work)) {}

  ~OrderedPipeline() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    item_put_.notify_all();
    result_in_.wait(lock, [&] { return running_ == 0; });
  }

  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  bool full() const {
    std::lock_guard lock(mutex_);
    return results_.size() >= window_;
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return results_.empty();
  }

  void put(In item) {
    std::unique_lock lock(mutex_);
    // Pool threads kept from earlier work (their memory already mapped) serve large bodies faster
    // than threads of its own.
    if (!started_) {
      started_ = true;
      for (std::size_t slot = 0; slot < width_; ++slot, ++running_) {
        tasks::spawn_blocking_raw([this, slot] { work(slot); });
      }
    }
    const std::size_t index = taken_ + results_.size();
    results_.emplace_back();
    if (width_ == 0) {
      lock.unlock();
      Out result = work_(item, 0, cancelled_);
      lock.lock();
      results_[index - taken_].emplace(std::move(result));
      return;
    }
    waiting_.push_back({index, std::move(item)});
    item_put_.notify_one();
  }

  // The result of the oldest item not yet taken, once it is there.
  Out take() {
    std::unique_lock lock(mutex_);
    result_in_.wait(lock, [&] { return results_.front().has_value(); });
    return pop();
  }

  // The same, if it is there already.
  std::optional<Out> take_ready() {
    std::lock_guard lock(mutex_);
    if (results_.empty() || !results_.front()) return std::nullopt;
    return pop();
  }

 private:
  struct Waiting {
    std::size_t index;
    In item;
  };

  void work(std::size_t slot) {
    std::unique_lock lock(mutex_);
    for (;;) {
      item_put_.wait(lock, [&] { return cancelled_ || !waiting_.empty(); });
      if (cancelled_) break;
      Waiting next = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      Out result = work_(next.item, slot, cancelled_);
      lock.lock();
      results_[next.index - taken_].emplace(std::move(result));
      result_in_.notify_one();
    }
    --running_;
    result_in_.notify_one();
  }

  // Under the lock, with the oldest result there.
  Out pop() {
    Out result = std::move(*results_.front());
    results_.pop_front();
    ++taken_;
    return result;
  }

  const std::size_t width_, window_;
  Work work_;
  mutable std::mutex mutex_;
  // One item wakes one worker; only the owner waits for results. Waking every thread at every
  // item and result cost the log scan more than its workers' own work.
  std::condition_variable item_put_, result_in_;
  std::atomic<bool> cancelled_{false};
  std::deque<Waiting> waiting_;
  std::deque<std::optional<Out>> results_;  // from the oldest item not yet taken, in put order
  std::size_t taken_ = 0;
  std::size_t running_ = 0;  // pool threads still inside `work`
  bool started_ = false;
};

// Jobs 0 … count-1 (downloads, as a rule) through an ordered pipeline: each started in index order
// and never more than `window` jobs ahead of the first result not yet taken; the caller takes the
// results in index order, so whatever it applies, records or reports stays in that order however
// the answers arrive. Ending it early (the caller met a failure) stops it as the pipeline stops.
template <class R>
class OrderedJobs {
 public:
  using Job = std::function<R(std::size_t index, std::size_t slot, const std::atomic<bool>& cancelled)>;

  OrderedJobs(std::size_t count, std::size_t width, std::size_t window, Job job)
      : count_(count),
        pipeline_(std::min(std::max<std::size_t>(width, 1), count), window,
                  [job = std::move(job)](std::size_t& index, std::size_t slot, const std::atomic<bool>& cancelled) {
                    return job(index, slot, cancelled);
                  }) {
    fill();
  }

  // The next job's result, in index order.
  R take() {
    R result = pipeline_.take();
    fill();
    return result;
  }

 private:
  void fill() {
    while (next_ < count_ && !pipeline_.full()) pipeline_.put(next_++);
  }

  const std::size_t count_;
  std::size_t next_ = 0;
  OrderedPipeline<std::size_t, R> pipeline_;
};

}  // namespace common
