/*
 * Checks the disk space report that storage_status_of builds for a data folder: byte figures, used
 * percentage, low-space flag and message. The volume's total and available bytes come from two
 * callables passed in, so most tests feed in chosen numbers or errors and need no disk of a given
 * size. Only the last test asks the real volume. The fixture gives each test its own temporary
 * folder.
 */
#include "commands/storage/storage_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/record.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using storage::StorageStatus;
using storage::VolumeQueries;

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
constexpr const char* kLow = "Quellorin 데이터가 저장되는 드라이브의 여유 공간이 부족합니다.";
constexpr const char* kEnough = "Quellorin 데이터가 저장되는 드라이브의 여유 공간이 충분합니다.";

// Total comes first, then available, the order in which VolumeQueries is filled. The figures are
// captured by value because the callables outlive this call.
VolumeQueries fixed(std::uint64_t total, std::uint64_t available) {
  return {[=](const fs::path&) -> std::expected<std::uint64_t, std::error_code> { return total; },
          [=](const fs::path&) -> std::expected<std::uint64_t, std::error_code> { return available; }};
}

class StorageStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { root = testing_support::make_temp_dir("storage-status"); }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Space is low when less than 5 GiB is available, or when ten times the available bytes is less
// than the total. With 100 GiB + 1 in total and 10 GiB available, tenfold is 100 GiB, one byte
// short, so it is low. The used percentage is (total - available) / total * 100, and 0 when the
// total is 0 or smaller than the available figure.
TEST_F(StorageStatusTest, LowSpaceRulesAtAndAroundBothThresholds) {
  struct Case {
    std::uint64_t total, available;
    double used;
    bool low;
  } cases[] = {
      {100'000'000'000, 50'000'000'000, 50.0, false},
      {2'000'000'000'000, 4 * GiB, 100.0 - 4.0 * GiB / 2e12 * 100.0, true},  // below 5 GiB
      {4'000'000'000'000, 200'000'000'000, 95.0, true},                     // less than a tenth free
      {40 * GiB, 5 * GiB, 87.5, false},                                      // exactly 5 GiB: not below
      {40 * GiB, 5 * GiB - 1, (35.0 * GiB + 1) / (40.0 * GiB) * 100.0, true},
      {100 * GiB, 10 * GiB, 90.0, false},       // exactly a tenth: not less
      {100 * GiB + 1, 10 * GiB, (90.0 * GiB + 1) / (100.0 * GiB + 1) * 100.0, true},
      {0, 4 * GiB, 0.0, true},                  // no total: only the 5 GiB rule
      {0, 6 * GiB, 0.0, false},
      {10 * GiB, 20 * GiB, 0.0, false},         // more available than total
      {UINT64_MAX, UINT64_MAX / 2, (UINT64_MAX - UINT64_MAX / 2) / static_cast<double>(UINT64_MAX) * 100.0,
       false},                                  // tenfold overflows: the tenth rule is false
  };
  for (const auto& c : cases) {
    auto status = storage::storage_status_of(root, fixed(c.total, c.available));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->totalBytes, c.total);
    EXPECT_EQ(status->availableBytes, c.available);
    EXPECT_DOUBLE_EQ(status->usedPercent, c.used) << c.total << " " << c.available;
    EXPECT_EQ(status->low, c.low) << c.total << " " << c.available;
    EXPECT_EQ(status->message, c.low ? kLow : kEnough);
  }
}

// 10 of 30 GiB are used, which gives the repeating 33.33333333333333. The whole JSON text is
// compared, so field names and their order are fixed here too. The folder's parent is missing as
// well, so the call has to create both levels.
TEST_F(StorageStatusTest, ReplyKeepsEveryDigitAndCreatesTheFolder) {
  fs::path data = root / "missing" / "Quellorin";
  auto status = storage::storage_status_of(data, fixed(3 * GiB * 10, 2 * GiB * 10));
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(json::to_compact(*status),
            "{\"path\":\"" + data.string() +
                "\",\"totalBytes\":32212254720,\"availableBytes\":21474836480,\"usedPercent\":33.33333333333333,"
                "\"low\":false,\"message\":\"" + kEnough + "\"}");
}

// The byte 0xFF never occurs in valid UTF-8, yet a Linux file name may hold it. The reported path
// has U+FFFD in its place.
TEST_F(StorageStatusTest, PathThatIsNotUtf8IsShownWithReplacements) {
  fs::path data = root / "data\xFF";
  auto status = storage::storage_status_of(data, fixed(100 * GiB, 50 * GiB));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->path, root.string() + "/data\uFFFD");
}

TEST_F(StorageStatusTest, Failures) {
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // next call tries to make a folder beneath it. That failure carries the bare system text.
  std::ofstream(root / "file") << "x";
  EXPECT_EQ(storage::storage_status_of(root / "file" / "Quellorin", fixed(1, 1)).error(),
            "Not a directory (os error 20)");

  // Failed queries put a prefix before the system text that tells which figure could not be read,
  // the total or the available one.
  auto enoent = [](const fs::path&) -> std::expected<std::uint64_t, std::error_code> {
    return std::unexpected(std::error_code(ENOENT, std::system_category()));
  };
  auto ok = [](const fs::path&) -> std::expected<std::uint64_t, std::error_code> { return 1; };
  EXPECT_EQ(storage::storage_status_of(root, {enoent, ok}).error(),
            "전체 저장공간을 확인하지 못했습니다: No such file or directory (os error 2)");
  EXPECT_EQ(storage::storage_status_of(root, {ok, enoent}).error(),
            "남은 저장공간을 확인하지 못했습니다: No such file or directory (os error 2)");
}

// Real figures differ between machines, so only their bounds can be checked.
TEST_F(StorageStatusTest, RealVolumeFigures) {
  auto status = storage::storage_status_of(root, storage::system_volume_queries());
  ASSERT_TRUE(status) << status.error();
  EXPECT_GT(status->totalBytes, 0u);
  EXPECT_LE(status->availableBytes, status->totalBytes);
  EXPECT_GE(status->usedPercent, 0.0);
  EXPECT_LE(status->usedPercent, 100.0);
}

}  // namespace
