/*
 * Checks how failures become texts: a poisoned lock turns into a failed result with a message, and
 * a system error into its wording plus its number. An error_code, an expected holding one and a
 * bare errno value must all read alike.
 */
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace common;

TEST(ErrorText, LockErrorTextPassesAHeldLockAndReleasesAPoisonedOne) {
  common::Poisonable<int> value;
  {
    // The result owns the guard, so this block has to end before value is locked again.
    auto held = lock_error_text(value.lock());
    ASSERT_TRUE(held);
    **held = 4;
  }
  try {
    // Unwinding destroys this guard, which marks the lock as poisoned.
    auto guard = value.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  auto result = lock_error_text(value.lock());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  // The lock is free again: the process table's users still reach the data.
  auto again = value.lock();
  EXPECT_EQ(*again, 4);
  EXPECT_TRUE(again.poisoned());
}

TEST(ErrorText, ErrorTextOfOperatingSystemErrors) {
  EXPECT_EQ(error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
  std::error_code ec;
  // The parent folder does not exist, so ec comes from a real failed system call.
  std::filesystem::create_directory("/proc/self/nothing/here", ec);
  EXPECT_EQ(error_text(ec), "No such file or directory (os error 2)");

  std::expected<int, std::error_code> ok = 3;
  EXPECT_EQ(error_text(ok), 3);
  std::expected<void, std::error_code> bad = std::unexpected(std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(error_text(bad).error(), "Is a directory (os error 21)");

  // An error number as the system reports it reads the same.
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
