#pragma once

// The program's "now". Every operation that stamps or compares times asks this clock, so a test
// can fix it, move it on, and hand it back to the real clock. Thread-safe.

#include <chrono>

namespace common::clock {

using duration = std::chrono::nanoseconds;
using time_point = std::chrono::sys_time<duration>;

// The current UTC instant (the real clock unless a test set it).
time_point now();

// Test seams.
void set_for_test(time_point fixed);        // now() returns `fixed` until changed
void advance_for_test(duration by);         // moves a fixed clock on; offsets the real one
void use_real_clock();                      // back to the system clock

// Fixes the clock for one scope and restores the real clock afterwards.
class ScopedFixed {
 public:
  explicit ScopedFixed(time_point fixed) { set_for_test(fixed); }
  ScopedFixed(const ScopedFixed&) = delete;
  ScopedFixed& operator=(const ScopedFixed&) = delete;
  ~ScopedFixed() { use_real_clock(); }
};

}  // namespace common::clock
