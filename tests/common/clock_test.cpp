/*
 * Checks a program clock that tests can stop or shift: ScopedFixed holds it at an instant until
 * the scope ends, and advance_for_test moves whichever clock is in force. The setting is shared by
 * all threads.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
namespace clk = common::clock;

TEST(Clock, FixedAdvancedAndReal) {
  const auto fixed = clk::time_point{std::chrono::sys_days{std::chrono::year{2024} / 3 / 1}} + 1ns;
  {
    clk::ScopedFixed scope(fixed);
    EXPECT_EQ(clk::now(), fixed);
    clk::advance_for_test(90s);
    EXPECT_EQ(clk::now(), fixed + 90s);
  }
  auto real = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(clk::now() - real), 5s);

  clk::advance_for_test(24h);  // an offset on the real clock
  EXPECT_GT(clk::now() - std::chrono::system_clock::now(), 23h);
  // No scope object undoes the offset, so without this call it would last beyond the test.
  clk::use_real_clock();
  EXPECT_LT(std::chrono::abs(clk::now() - std::chrono::system_clock::now()), 5s);
}

TEST(Clock, ReadableFromOtherThreadsWhileSet) {
  clk::ScopedFixed scope(clk::time_point{});
  std::thread reader([] {
    for (int i = 0; i < 1000; ++i) EXPECT_GE(clk::now(), clk::time_point{});
  });
  for (int i = 0; i < 1000; ++i) clk::advance_for_test(1ns);
  reader.join();
  // The exact sum shows that no step was lost while the reader ran.
  EXPECT_EQ(clk::now(), clk::time_point{} + 1000ns);
}

}  // namespace
