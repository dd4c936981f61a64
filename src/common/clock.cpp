#include "common/clock.h"

#include <atomic>
#include <mutex>

namespace common::clock {
namespace {

// The real clock is the common case: one relaxed load decides it, and only a test pays the lock.
std::atomic<bool> overridden{false};
std::mutex state_mutex;
bool fixed = false;
time_point fixed_value{};
duration offset{};

time_point real_now() { return std::chrono::time_point_cast<duration>(std::chrono::system_clock::now()); }

}  // namespace

time_point now() {
  if (!overridden.load(std::memory_order_acquire)) return real_now();
  std::lock_guard lock(state_mutex);
  return fixed ? fixed_value : real_now() + offset;
}

void set_for_test(time_point value) {
  std::lock_guard lock(state_mutex);
  fixed = true;
  fixed_value = value;
  offset = {};
  overridden.store(true, std::memory_order_release);
}

void advance_for_test(duration by) {
  std::lock_guard lock(state_mutex);
  if (fixed) {
    fixed_value += by;
  } else {
    offset += by;
  }
  overridden.store(true, std::memory_order_release);
}

void use_real_clock() {
  std::lock_guard lock(state_mutex);
  fixed = false;
  offset = {};
  overridden.store(false, std::memory_order_release);
}

}  // namespace common::clock
