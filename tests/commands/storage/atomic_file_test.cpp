#include "commands/storage/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "commands/storage/data_home.h"

namespace storage_test {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = memory_temp_folder("quellorin-atomic-"); }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root_)) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }

  fs::path root_;
};

TEST_F(AtomicFileTest, SiblingNamesFollowTheStoreOrTheFileName) {
  const auto json = storage::json_store_siblings(root_ / "schedules.json");
  EXPECT_EQ(json.temporary, root_ / "schedules.json.tmp");
  EXPECT_EQ(json.previous, root_ / "schedules.json.previous");
  const auto bat = storage::named_siblings(root_ / "start.bat", ".", ".quellorin.tmp", ".quellorin.previous");
  const auto sh = storage::named_siblings(root_ / "start.sh", ".", ".quellorin.tmp", ".quellorin.previous");
  EXPECT_EQ(bat.temporary, root_ / ".start.bat.quellorin.tmp");
  EXPECT_EQ(sh.previous, root_ / ".start.sh.quellorin.previous");
  EXPECT_NE(bat.temporary, sh.temporary);
}

TEST_F(AtomicFileTest, NamedSiblingsReplaceAndLeaveOnlyTheTarget) {
  const fs::path target = root_ / "start.sh";
  const auto siblings = storage::named_siblings(target, ".", ".quellorin.tmp", ".quellorin.previous");
  storage::ReplaceOptions options;
  options.permissions = fs::perms(0755);
  ASSERT_TRUE(storage::replace_file_atomically(target, "one", siblings, options));
  write_text(siblings.temporary, "half");
  write_text(siblings.previous, "old");
  ASSERT_TRUE(storage::replace_file_atomically(target, "two", siblings, options));
  EXPECT_EQ(read_text(target), "two");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(entries(), std::vector<std::string>{"start.sh"});
}

TEST_F(AtomicFileTest, APreviousCopyWithoutTargetIsKeptUnlessAsked) {
  const fs::path target = root_ / "schedules.json";
  const auto siblings = storage::json_store_siblings(target);

  write_text(siblings.previous, "the store a reader falls back to");
  ASSERT_TRUE(storage::replace_file_atomically(target, "{}", siblings));
  EXPECT_EQ(entries(), (std::vector<std::string>{"schedules.json", "schedules.json.previous"}));

  fs::remove(target);
  storage::ReplaceOptions options;
  options.remove_previous_without_target = true;
  ASSERT_TRUE(storage::replace_file_atomically(target, "{\"a\":1}", siblings, options));
  EXPECT_EQ(read_text(target), "{\"a\":1}");
  EXPECT_EQ(entries(), std::vector<std::string>{"schedules.json"});

  // Its deletion failing is reported after the new file is in place.
  fs::remove(target);
  write_text(siblings.previous / "inside", "x");
  auto replaced = storage::replace_file_atomically(target, "new", siblings, options);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().step, storage::ReplaceStep::RemovePrevious);
  EXPECT_EQ(read_text(target), "new");
}

}  // namespace
}  // namespace storage_test
