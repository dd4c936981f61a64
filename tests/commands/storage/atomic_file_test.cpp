/*
 * Checks how a file is replaced through two sibling names, a temporary one and a previous one, in
 * a fresh folder per test. The tests plant leftovers, links or folders at those names, run the
 * replacement, then compare the target's text and the folder's whole listing. Failures are told
 * apart by the step they report, which also decides whether the target holds the old or the new
 * text.
 */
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

  // Sorted because directory iteration has no fixed order. Names starting with a dot are listed
  // too, so a forgotten sibling fails the comparison.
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
  // The whole file name, extension included, goes into the sibling's name, so two scripts
  // differing only in extension do not share a temporary file.
  EXPECT_NE(bat.temporary, sh.temporary);
}

TEST_F(AtomicFileTest, NamedSiblingsReplaceAndLeaveOnlyTheTarget) {
  const fs::path target = root_ / "start.sh";
  const auto siblings = storage::named_siblings(target, ".", ".quellorin.tmp", ".quellorin.previous");
  storage::ReplaceOptions options;
  options.permissions = fs::perms(0755);
  ASSERT_TRUE(storage::replace_store_atomically(target, "one", siblings, options));
  // Both siblings now exist beside a target, as an interrupted replacement could leave them. The
  // next one must neither keep "half" nor stop at it, and must clear both names.
  write_text(siblings.temporary, "half");
  write_text(siblings.previous, "old");
  ASSERT_TRUE(storage::replace_store_atomically(target, "two", siblings, options));
  EXPECT_EQ(read_text(target), "two");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(entries(), std::vector<std::string>{"start.sh"});
}

TEST_F(AtomicFileTest, APreviousCopyWithoutTargetIsKeptUnlessAsked) {
  const fs::path target = root_ / "schedules.json";
  const auto siblings = storage::json_store_siblings(target);

  write_text(siblings.previous, "the store a reader falls back to");
  ASSERT_TRUE(storage::replace_store_atomically(target, "{}", siblings));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(entries(), (std::vector<std::string>{"schedules.json", "schedules.json.previous"}));

  // Back to a previous copy without a target, this time with the option set: the same replacement
  // now deletes that copy.
  fs::remove(target);
  storage::ReplaceOptions options;
  options.remove_previous_without_target = true;
  ASSERT_TRUE(storage::replace_store_atomically(target, "{\"a\":1}", siblings, options));
  EXPECT_EQ(read_text(target), "{\"a\":1}");
  EXPECT_EQ(entries(), std::vector<std::string>{"schedules.json"});

  // Its deletion failing is reported after the new file is in place.
  fs::remove(target);
  // Puts a folder with a file in it at the previous name, which makes the deletion fail. An error
  // here therefore does not mean that the target is unchanged.
  write_text(siblings.previous / "inside", "x");
  auto replaced = storage::replace_store_atomically(target, "new", siblings, options);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().step, storage::ReplaceStep::RemovePrevious);
  EXPECT_EQ(read_text(target), "new");
}

// Links left at the target's name or at its siblings' (an adopted folder may hold them) are
// replaced or removed; the files they point to stay as they were. A folder at the temporary name
// is no leftover of the replacement and fails it as before.
TEST_F(AtomicFileTest, LinksAtTheNamesAreReplacedNeverWrittenThrough) {
  const fs::path target = root_ / "start.sh";
  const auto siblings = storage::named_siblings(target, ".", ".quellorin.tmp", ".quellorin.previous");
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* name;
    std::vector<fs::path> links;
  } cases[] = {
      {"target", {target}},
      {"temporary", {siblings.temporary}},
      {"previous", {siblings.previous}},
      {"all three", {target, siblings.temporary, siblings.previous}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that do not link the target start with a regular file there; the others have it
    // removed below to make room for the link.
    write_text(target, "old");
    for (const auto& link : c.links) {
      const fs::path victim = outside / link.filename();
      write_text(victim, "the user's file");
      fs::remove(link);
      fs::create_symlink(victim, link);
    }
    ASSERT_TRUE(storage::replace_store_atomically(target, "new", siblings));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(read_text(target), "new");
    for (const auto& link : c.links) EXPECT_EQ(read_text(outside / link.filename()), "the user's file");
    // The siblings must be gone even where they were links; "outside" is the folder holding the
    // linked files.
    EXPECT_EQ(entries(), (std::vector<std::string>{"outside", "start.sh"}));
    fs::remove_all(outside);
  }

  // A dangling link at the temporary name is no way out either.
  fs::create_symlink(outside / "made", siblings.temporary);
  ASSERT_TRUE(storage::replace_store_atomically(target, "again", siblings));
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_EQ(read_text(target), "again");

  // The failure comes at the first sibling, before the target is touched, so the target keeps
  // "again" and the folder its contents.
  fs::create_directories(siblings.temporary / "inside");
  auto replaced = storage::replace_store_atomically(target, "refused", siblings);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().step, storage::ReplaceStep::CreateTemporary);
  EXPECT_EQ(replaced.error().error, std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(read_text(target), "again");
  EXPECT_TRUE(fs::is_directory(siblings.temporary / "inside"));
}

}  // namespace
}  // namespace storage_test
