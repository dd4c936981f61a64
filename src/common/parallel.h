#pragma once

// One fan-out over a list, joined before it returns: for work that fills the processors (unpacking
// a JAR's entries) or waits on the disk item by item (emptying a world's folders).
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
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

}  // namespace common
