/*
 * Counts file steps by kind and turns planned ones into error codes, so a test can provoke a
 * failure at a chosen point. Plans, counts and the hook live in one shared state behind a mutex;
 * `take` consults them for each step, and `reset` clears them together.
 */
#include "commands/storage/file_faults.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "common/env.h"

namespace storage::file_faults {
namespace {

struct Plan {
  Step step;
  std::size_t at;  // the count of the step that fails
  Fault fault;
};

struct Seam {
  std::mutex mutex;
  std::array<std::size_t, 3> counts{};
  std::vector<Plan> plans;
  std::function<void(Step)> hook;
};

Seam& seam() {
  static Seam instance;
  return instance;
}

std::size_t index(Step step) { return static_cast<std::size_t>(step); }

}  // namespace

void fail_nth(Step step, std::size_t nth, Fault fault) {
  std::lock_guard lock(seam().mutex);
  // The plan stores an absolute count: with 3 steps taken, an `nth` of 2 gives 5. An `nth` of 0
  // never fires, as that count has passed.
  seam().plans.push_back({step, seam().counts[index(step)] + nth, fault});
}

void before_each_step(std::function<void(Step)> hook) {
  std::lock_guard lock(seam().mutex);
  seam().hook = std::move(hook);
}

void latch_first_step_from_env() {
  auto folder = common::env_value("QUELLORIN_TEST_STEP_LATCH");
  if (!folder || folder->empty()) return;
  const std::filesystem::path latch{std::string(*folder)};
  // Shared, since `std::function` copies the lambda and every copy must see the same flag.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  before_each_step([latch, fired](Step) {
    if (fired->exchange(true)) return;
    // Opening a FIFO waits for its other end: the test's reader, then its writer.
    { std::ofstream(latch / "reached") << "held" << std::endl; }
    std::ifstream release(latch / "release");
    std::string line;
    std::getline(release, line);
  });
}

std::size_t count(Step step) {
  std::lock_guard lock(seam().mutex);
  return seam().counts[index(step)];
}

void reset() {
  std::lock_guard lock(seam().mutex);
  seam().counts = {};
  seam().plans.clear();
  seam().hook = nullptr;
}

std::error_code take(Step step) {
  std::function<void(Step)> hook;
  std::error_code planned;
  {
    std::lock_guard lock(seam().mutex);
    std::size_t now = ++seam().counts[index(step)];
    for (const Plan& plan : seam().plans) {
      if (plan.step == step && plan.at == now) {
        planned = std::error_code(plan.fault == Fault::disk_full ? ENOSPC : EIO, std::generic_category());
      }
    }
    // Copied out so that the hook runs unlocked: it may block for long, or call `count`, which
    // takes the same mutex.
    hook = seam().hook;
  }
  if (hook) hook(step);
  return planned;
}

}  // namespace storage::file_faults
