#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using common::for_each_parallel;

// Each item is done once, on however many threads, with every batch size.
TEST(ForEachParallel, EveryItemOnceWhateverTheBatch) {
  for (std::size_t take : {1u, 3u, 8u, 5000u}) {
    std::vector<int> items(1000);
    std::iota(items.begin(), items.end(), 0);
    std::vector<std::atomic<int>> seen(items.size());
    EXPECT_TRUE(for_each_parallel(items, [&] { return [&](int item) { return ++seen[item] > 0; }; }, {.take = take}));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i << ", take " << take;
  }
  EXPECT_TRUE(for_each_parallel(std::vector<int>{}, [] { return [](int) { return false; }; }));
}

// Items found while working join the list: a tree of 1 + 4 + 16 + 64 + 256 nodes, each done once.
TEST(ForEachParallel, ItemsFoundOnTheWayJoinTheList) {
  std::mutex mutex;
  std::multiset<int> done;
  EXPECT_TRUE(for_each_parallel(std::vector<int>{1}, [&] {
    return [&](int node, std::vector<int>& more) {
      if (node <= 1 + 4 + 16 + 64) {
        for (int child = 1; child <= 4; ++child) more.push_back(4 * node - 3 + child);
      }
      std::lock_guard lock(mutex);
      done.insert(node);
      return true;
    };
  }));
  std::multiset<int> expected;
  for (int node = 1; node <= 1 + 4 + 16 + 64 + 256; ++node) expected.insert(node);
  EXPECT_EQ(done, expected);
}

// A false stops the list: nothing is taken after it, and the answer is false.
TEST(ForEachParallel, AFailureStopsTheRest) {
  std::atomic<int> calls{0};
  std::vector<int> items(10'000, 0);
  items[0] = 1;
  EXPECT_FALSE(for_each_parallel(std::move(items), [&] {
    return [&](int item) {
      ++calls;
      return item == 0;
    };
  }, {.threads = 1}));
  EXPECT_EQ(calls.load(), 1);
}

// One item costs no thread, and each thread makes its own work once; never more than asked.
TEST(ForEachParallel, ThreadsOnlyAsTheListAsks) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  int made = 0;
  auto make = [&] {
    std::lock_guard lock(mutex);
    ++made;
    return [&](int) {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
      return true;
    };
  };
  EXPECT_TRUE(for_each_parallel(std::vector<int>{7}, make));
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(made, 1);

  threads.clear();
  made = 0;
  EXPECT_TRUE(for_each_parallel(std::vector<int>(2000, 0), make, {.threads = 3}));
  EXPECT_LE(made, 3);  // each thread made its work once, whether or not it found an item left
  EXPECT_LE(threads.size(), static_cast<std::size_t>(made));
}

// Results come out in put order however the work finishes: the first item ends last here.
TEST(OrderedPipeline, ResultsInPutOrderWhateverFinishesFirst) {
  std::mutex mutex;
  std::condition_variable changed;
  int finished_later = 0;
  common::OrderedPipeline<int, int> pipeline(4, 4, [&](int& item, std::size_t, const std::atomic<bool>&) {
    std::unique_lock lock(mutex);
    if (item == 0) {
      changed.wait(lock, [&] { return finished_later == 3; });
    } else {
      ++finished_later;
      changed.notify_all();
    }
    return item * 10;
  });
  for (int item = 0; item < 4; ++item) pipeline.put(item);
  EXPECT_TRUE(pipeline.full());
  for (int item = 0; item < 4; ++item) EXPECT_EQ(pipeline.take(), item * 10);
  EXPECT_TRUE(pipeline.empty());
  EXPECT_FALSE(pipeline.take_ready().has_value());
}

// With no threads each item is worked on the putting thread as it is put.
TEST(OrderedPipeline, WidthZeroWorksOnThePuttingThread) {
  std::vector<std::thread::id> threads;
  common::OrderedPipeline<int, int> pipeline(0, 2, [&](int& item, std::size_t slot, const std::atomic<bool>&) {
    threads.push_back(std::this_thread::get_id());
    EXPECT_EQ(slot, 0u);
    return item + 1;
  });
  pipeline.put(1);
  EXPECT_EQ(pipeline.take_ready(), std::optional<int>(2));
  pipeline.put(2);
  pipeline.put(3);
  EXPECT_EQ(pipeline.take(), 3);
  EXPECT_EQ(pipeline.take(), 4);
  EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

// Jobs start in index order, never `window` or more ahead of the first result not yet taken; an
// early end cancels the running job and starts none of the rest.
TEST(OrderedJobs, WithinTheWindowAndStoppedByAnEarlyEnd) {
  constexpr std::size_t kWindow = 3;
  std::atomic<std::size_t> taking{0}, started{0};
  std::atomic<bool> beyond{false}, ten_started{false}, saw_cancel{false};
  {
    auto job = [&](std::size_t index, std::size_t slot, const std::atomic<bool>& cancelled) {
      ++started;
      if (index >= taking + kWindow || slot >= 8) beyond = true;
      if (index == 10) {
        ten_started = true;
        while (!cancelled) std::this_thread::yield();  // ends only when the owner stops early
        saw_cancel = true;
      }
      return index;
    };
    common::OrderedJobs<std::size_t> jobs(20, 8, kWindow, job);
    for (std::size_t i = 0; i < 10; ++i) {
      ++taking;
      EXPECT_EQ(jobs.take(), i);
    }
    while (!ten_started) std::this_thread::yield();  // the job to be cancelled is running
  }
  EXPECT_FALSE(beyond);
  EXPECT_TRUE(saw_cancel);
  EXPECT_LE(started.load(), 10 + kWindow);
}

}  // namespace
