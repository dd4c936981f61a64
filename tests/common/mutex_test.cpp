/*
 * Checks a mutex that remembers when a guard was left by an exception. Locking a poisoned one
 * still works: the guard reports the state through poisoned() and still gives access to the data.
 * The mark stays until clear_poison is called.
 */
#include "common/mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using common::Poisonable;

TEST(Poisonable, GuardGivesAccessAndExcludesOthers) {
  Poisonable<int> counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary guard lives to the end of the statement, so the whole increment runs under
      // the lock; 4 threads times 10000 rounds must give exactly 40000.
      for (int i = 0; i < 10000; ++i) ++*counter.lock();
    });
  }
  for (auto& t : threads) t.join();
  auto guard = counter.lock();
  EXPECT_EQ(*guard, 40000);
  EXPECT_FALSE(guard.poisoned());
}

TEST(Poisonable, LeavingByAnExceptionPoisonsAndDataStaysReachable) {
  Poisonable<std::vector<int>> list;
  try {
    auto guard = list.lock();
    guard->push_back(1);
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  auto guard = list.lock();
  EXPECT_TRUE(guard.poisoned());
  ASSERT_EQ(guard->size(), 1u);
  guard->push_back(2);  // users may carry on with a poisoned lock
  EXPECT_EQ(guard->size(), 2u);
}

TEST(Poisonable, GuardTakenDuringUnwindingDoesNotPoisonWhenReleasedNormally) {
  Poisonable<int> value;
  struct TouchOnUnwind {
    Poisonable<int>& v;
    // The exception is already in flight when the guard is taken, so merely seeing one at release
    // must not count as leaving by an exception.
    ~TouchOnUnwind() { *v.lock() = 3; }  // taken and released while an exception is in flight
  };
  try {
    TouchOnUnwind touch{value};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  auto guard = value.lock();
  EXPECT_EQ(*guard, 3);
  EXPECT_FALSE(guard.poisoned());
}

TEST(Poisonable, MovedGuardKeepsTheLockAndExplicitUnlockReleases) {
  common::PoisonableMutex m;
  auto first = m.lock();
  auto moved = std::move(first);
  moved.unlock();
  auto again = m.lock();  // would deadlock if the moved-from guard or the unlock had kept it
  EXPECT_FALSE(again.poisoned());
}

TEST(Poisonable, TestSeamAndClearing) {
  common::PoisonableMutex m;
  m.poison_for_test();
  // The temporary guard is released when the statement ends, so the next lock() can go through.
  EXPECT_TRUE(m.lock().poisoned());
  m.clear_poison();
  EXPECT_FALSE(m.lock().poisoned());
}

}  // namespace
