#include "commands/storage/file_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "commands/storage/closures.h"
#include "commands/storage/data_home.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"

namespace storage_test {
namespace {

class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = temp_folder("quellorin-tree"); }
  void TearDown() override { fs::remove_all(root_); }

  // Every file under a folder with its contents, by relative path.
  static std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) out[entry.path().lexically_relative(folder).generic_string()] = read_text(entry.path());
    }
    return out;
  }

  fs::path root_;
};

TEST_F(FileTreeTest, CopyOverwritesSameNamesAndKeepsTheRest) {
  const fs::path source = root_ / "world", target = root_ / "copy";
  write_text(source / "level.dat", "new level");
  write_text(source / "region" / "r.0.0.mca", "region");
  fs::create_directories(source / "empty");
  write_text(target / "level.dat", "old level");
  write_text(target / "only-in-target.txt", "stays");
  const auto old_time = fs::last_write_time(source / "level.dat") - std::chrono::hours(24);
  fs::last_write_time(source / "level.dat", old_time);

  ASSERT_TRUE(storage::copy_dir_recursive(source, target));
  EXPECT_EQ(files_under(target), (std::map<std::string, std::string>{{"level.dat", "new level"},
                                                                      {"only-in-target.txt", "stays"},
                                                                      {"region/r.0.0.mca", "region"}}));
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_EQ(fs::last_write_time(target / "level.dat"), old_time);
}

TEST_F(FileTreeTest, CopyOfAMissingSourceCreatesNothing) {
  ASSERT_TRUE(storage::copy_dir_recursive(root_ / "missing", root_ / "target"));
  EXPECT_FALSE(fs::exists(root_ / "target"));
}

TEST_F(FileTreeTest, CopyFollowsLinksButNotRoundInACircle) {
  const fs::path source = root_ / "source";
  write_text(source / "a" / "file.txt", "a");
  write_text(root_ / "outside" / "linked.txt", "through a link");
  fs::create_directory_symlink(root_ / "outside", source / "to-outside");
  fs::create_directory_symlink(source, source / "a" / "back-to-source");
  fs::create_directory_symlink(source / "a", source / "a" / "self");

  ASSERT_TRUE(storage::copy_dir_recursive(source, root_ / "target"));
  EXPECT_EQ(files_under(root_ / "target"),
            (std::map<std::string, std::string>{{"a/file.txt", "a"}, {"to-outside/linked.txt", "through a link"}}));
  EXPECT_EQ(storage::dir_size(source), 1u + 14u);
}

TEST_F(FileTreeTest, CopyNeverDescendsIntoItsOwnDestination) {
  const fs::path source = root_ / "server";
  write_text(source / "world" / "level.dat", "level");
  write_text(source / "server.properties", "motd=x");
  const fs::path target = source / "backups" / "snapshot";

  ASSERT_TRUE(storage::copy_dir_recursive(source, target));
  EXPECT_EQ(files_under(target), (std::map<std::string, std::string>{{"server.properties", "motd=x"},
                                                                      {"world/level.dat", "level"}}));
  EXPECT_TRUE(fs::is_directory(target / "backups"));
  EXPECT_FALSE(fs::exists(target / "backups" / "snapshot"));
}

TEST_F(FileTreeTest, CopyStopsAtTheFirstFailure) {
  const fs::path source = root_ / "source";
  write_text(source / "file.txt", "x");
  fs::create_directories(root_ / "target" / "file.txt" / "a folder where the file goes");
  auto copied = storage::copy_dir_recursive(source, root_ / "target");
  ASSERT_FALSE(copied);
  EXPECT_FALSE(copied.error().empty());

  write_text(root_ / "a-file", "x");
  EXPECT_EQ(storage::copy_dir_recursive(root_ / "a-file", root_ / "t2").error(), "Not a directory (os error 20)");
}

// A tree of many folders (emptied on several threads) goes whole; links in it go by themselves and
// what they point to stays.
TEST_F(FileTreeTest, RemovalTakesTheWholeTreeButNotWhatItsLinksPointTo) {
  const fs::path outside = root_ / "outside";
  write_text(outside / "kept.txt", "kept");
  const fs::path tree = root_ / "world";
  for (int folder = 0; folder < 40; ++folder) {
    for (int file = 0; file < 25; ++file) {
      write_text(tree / "region" / std::to_string(folder) / "deeper" / (std::to_string(file) + ".dat"), "x");
    }
  }
  write_text(tree / "level.dat", "level");
  fs::create_directory_symlink(outside, tree / "region" / "7" / "to-outside");
  fs::create_symlink(outside / "kept.txt", tree / "file-link");
  fs::create_symlink(root_ / "nothing", tree / "dangling");
  EXPECT_TRUE(storage::remove_path_if_present(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(files_under(outside), (std::map<std::string, std::string>{{"kept.txt", "kept"}}));
  // A link given itself goes alone, and nothing there is a success.
  fs::create_directory_symlink(outside, root_ / "link");
  EXPECT_TRUE(storage::remove_path_if_present(root_ / "link"));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  EXPECT_TRUE(storage::remove_path_if_present(root_ / "link"));
}

TEST_F(FileTreeTest, SizeOfFilesFoldersAndWhatIsNotThere) {
  write_text(root_ / "tree" / "a", "12345");
  write_text(root_ / "tree" / "sub" / "b", "123");
  fs::create_symlink(root_ / "tree" / "a", root_ / "tree" / "link-to-a");
  fs::create_symlink(root_ / "nowhere", root_ / "tree" / "dangling");
  EXPECT_EQ(storage::dir_size(root_ / "tree"), 5u + 3u + 5u);
  EXPECT_EQ(storage::dir_size(root_ / "tree" / "a"), 5u);
  EXPECT_EQ(storage::dir_size(root_ / "missing"), 0u);
}

TEST_F(FileTreeTest, BackupOfAFileUnderItsKindAndStamp) {
  const fs::path server = root_ / "server";
  EXPECT_EQ(storage::backup_existing_file(server, "server.jar", "jars").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(server / "backups"));

  write_text(server / "server.jar", "jar bytes");
  const auto time = fs::last_write_time(server / "server.jar") - std::chrono::hours(1);
  fs::last_write_time(server / "server.jar", time);
  auto copy = storage::backup_existing_file(server, "server.jar", "jars");
  ASSERT_TRUE(copy) << copy.error();
  ASSERT_TRUE(*copy);
  EXPECT_EQ((*copy)->parent_path(), server / "backups" / "jars");
  EXPECT_TRUE(std::regex_match((*copy)->filename().string(), std::regex(R"(\d{8}-\d{6}-server\.jar)")));
  EXPECT_EQ(read_text(**copy), "jar bytes");
  EXPECT_EQ(fs::last_write_time(**copy), time);

  fs::remove_all(server / "backups");
  write_text(server / "backups", "a file where the backups folder belongs");
  EXPECT_EQ(storage::backup_existing_file(server, "server.jar", "jars").error(),
            storage::error_text(std::make_error_code(std::errc::not_a_directory)));
}

TEST_F(FileTreeTest, BackupsWithinOneSecondEachKeepTheirCopy) {
  using namespace std::chrono;
  const common::clock::ScopedFixed fixed(sys_days(2024y / 5 / 1) + 12h);
  const fs::path server = root_ / "server";
  std::vector<std::string> names;
  for (const char* contents : {"first", "second", "third"}) {
    write_text(server / "server.properties", contents);
    auto copy = storage::backup_existing_file(server, "server.properties", "properties");
    ASSERT_TRUE(copy && *copy) << (copy ? "" : copy.error());
    EXPECT_EQ(read_text(**copy), contents);
    names.push_back((*copy)->filename().string());
  }
  const std::string stamp = storage::timestamp_text();
  EXPECT_EQ(names, (std::vector<std::string>{stamp + "-server.properties", stamp + "(1)-server.properties",
                                             stamp + "(2)-server.properties"}));

  // Anything at a name (a folder, a dangling link) takes it.
  const fs::path folder = server / "backups" / "other";
  fs::create_directories(folder / "x-a.txt");
  fs::create_symlink(folder / "nowhere", folder / "x(1)-a.txt");
  EXPECT_EQ(storage::free_backup_name(folder, "x", "a.txt").value(), folder / "x(2)-a.txt");
}

}  // namespace
}  // namespace storage_test
