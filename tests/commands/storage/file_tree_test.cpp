#include "commands/storage/file_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/storage/file_backup.h"
#include "common/try.h"
#include "commands/storage/special_files.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "support/tree_snapshot.h"

namespace storage_test {
namespace {

using testing_support::same_tree;
using testing_support::snapshot_tree;

// The tree copy and removal of the layer, the test's own folders named by their paths: the source
// held as the path says (a link there followed, a missing one copies nothing), the target made.
std::expected<void, std::string> copy_tree_at(const fs::path& source, const fs::path& target,
                                              storage::InnerLinks links = storage::InnerLinks::copy_as_link) {
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return {};
  const storage::FolderHandle to = TRY(storage::hold_new_folder(target));
  const storage::FolderHandle from = TRY(storage::hold_folder(source));
  return storage::copy_tree(from, to, {}, links);
}

// Whatever stands at the path removed, a link as itself; nothing there is a success.
std::expected<void, std::string> remove_at(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  const storage::FolderHandle parent = TRY(storage::hold_folder(path.parent_path()));
  return storage::remove_item(parent, path.filename());
}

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

  ASSERT_TRUE(copy_tree_at(source, target));
  EXPECT_EQ(files_under(target), (std::map<std::string, std::string>{{"level.dat", "new level"},
                                                                      {"only-in-target.txt", "stays"},
                                                                      {"region/r.0.0.mca", "region"}}));
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_EQ(fs::last_write_time(target / "level.dat"), old_time);
}

TEST_F(FileTreeTest, CopyOfAMissingSourceCreatesNothing) {
  ASSERT_TRUE(copy_tree_at(root_ / "missing", root_ / "target"));
  EXPECT_FALSE(fs::exists(root_ / "target"));
}

// Inside a tree nothing is followed: a link is copied as the link it is (as `cp -a` does), so a
// world holding "data2 -> ~/.ssh" carries no key into its copies, and links round in a circle lead
// nowhere. The source itself may be a link (a world kept on another disk) and is copied through.
TEST_F(FileTreeTest, LinksInsideATreeAreCopiedAsLinksAndTheSourceIsFollowed) {
  const fs::path source = root_ / "source";
  write_text(source / "a" / "file.txt", "a");
  write_text(root_ / "outside" / ".ssh" / "id_ed25519", "private key");
  fs::create_directory_symlink(root_ / "outside" / ".ssh", source / "data2");
  fs::create_symlink(root_ / "outside" / ".ssh" / "id_ed25519", source / "a" / "key");
  fs::create_directory_symlink(source, source / "a" / "back-to-source");
  fs::create_symlink("../nowhere", source / "dangling");

  ASSERT_TRUE(copy_tree_at(source, root_ / "target"));
  EXPECT_TRUE(same_tree(snapshot_tree(source), snapshot_tree(root_ / "target")));
  EXPECT_EQ(fs::read_symlink(root_ / "target" / "data2"), root_ / "outside" / ".ssh");
  EXPECT_EQ(storage::dir_size(source), 1u);

  // A second copy over the first replaces its links as it replaces its files.
  ASSERT_TRUE(copy_tree_at(source, root_ / "target"));
  EXPECT_TRUE(same_tree(snapshot_tree(source), snapshot_tree(root_ / "target")));

  fs::create_directory_symlink(source / "a", root_ / "a-elsewhere");
  ASSERT_TRUE(copy_tree_at(root_ / "a-elsewhere", root_ / "through"));
  EXPECT_TRUE(same_tree(snapshot_tree(source / "a"), snapshot_tree(root_ / "through")));
  EXPECT_EQ(storage::dir_size(root_ / "a-elsewhere"), 1u);
  EXPECT_EQ(storage::dir_size(source / "a" / "key"), 11u);  // a link given itself counts as its file
}

// Folders each holding two links to the next made 2 files into 16,384 when links were followed.
TEST_F(FileTreeTest, AChainOfDoubledLinksStaysSmall) {
  const fs::path chain = root_ / "chain";
  constexpr int kLevels = 14;
  for (int level = 0; level < kLevels; ++level) {
    const fs::path folder = chain / std::to_string(level);
    fs::create_directories(folder);
    if (level + 1 < kLevels) {
      fs::create_directory_symlink("../" + std::to_string(level + 1), folder / "a");
      fs::create_directory_symlink("../" + std::to_string(level + 1), folder / "b");
    }
  }
  write_text(chain / "0" / "level.dat", "first");
  write_text(chain / std::to_string(kLevels - 1) / "level.dat", "last");
  ASSERT_TRUE(copy_tree_at(chain / "0", root_ / "copy"));
  EXPECT_TRUE(same_tree(snapshot_tree(chain / "0"), snapshot_tree(root_ / "copy")));
  EXPECT_EQ(snapshot_tree(root_ / "copy").size(), 4u);  // the folder, level.dat, two links
  EXPECT_EQ(storage::dir_size(chain / "0"), 5u);
}

// Told to refuse links (a world picked from outside), the copy stops at the first with a text
// naming it, a link to a file as well as one to a folder.
TEST_F(FileTreeTest, ARefusingCopyNamesTheLink) {
  write_text(root_ / "outside" / "id_ed25519", "private key");
  const std::pair<std::string, bool> cases[] = {{"data2", true}, {"key.dat", false}};
  for (const auto& [name, folder] : cases) {
    const fs::path source = root_ / ("world-" + name);
    write_text(source / "level.dat", "level");
    fs::create_directories(source / "region");
    if (folder) {
      fs::create_directory_symlink(root_ / "outside", source / "region" / name);
    } else {
      fs::create_symlink(root_ / "outside" / "id_ed25519", source / "region" / name);
    }
    auto copied = copy_tree_at(source, root_ / ("copy-" + name), storage::InnerLinks::refuse);
    ASSERT_FALSE(copied) << name;
    EXPECT_EQ(copied.error(), "폴더 안의 링크는 가져올 수 없습니다: " + (source / "region" / name).string());
    EXPECT_FALSE(fs::exists(root_ / ("copy-" + name) / "region" / name / "id_ed25519"));
  }
}

// A FIFO opened to be read waited forever for a writer; a socket or a device is no file to copy
// either. Each is refused with a text naming it, inside a tree and given alone (also through a
// link), and counts nothing in a size.
TEST_F(FileTreeTest, FifosSocketsAndDevicesAreRefusedNamingTheEntry) {
  for (SpecialFile kind : {SpecialFile::fifo, SpecialFile::socket, SpecialFile::device}) {
    const fs::path source = root_ / special_file_label(kind);
    write_text(source / "level.dat", "level");
    const fs::path entry = source / "data" / "odd";
    fs::create_directories(entry.parent_path());
    if (!make_special_file(kind, entry)) {
      ASSERT_EQ(kind, SpecialFile::device) << "could not make a " << special_file_label(kind);
      continue;  // this container forbids making devices
    }
    const std::string refused = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: ";
    for (auto links : {storage::InnerLinks::copy_as_link, storage::InnerLinks::refuse}) {
      auto copied = copy_tree_at(source, root_ / "copy", links);
      ASSERT_FALSE(copied) << special_file_label(kind);
      EXPECT_EQ(copied.error(), refused + entry.string());
    }
    EXPECT_EQ(storage::copy_file_replacing(entry, root_ / "alone").error(), refused + entry.string());
    fs::create_symlink(entry, root_ / "to-odd");
    EXPECT_EQ(storage::copy_file_replacing(root_ / "to-odd", root_ / "alone").error(), refused + (root_ / "to-odd").string());
    EXPECT_FALSE(fs::exists(root_ / "alone"));
    EXPECT_EQ(storage::dir_size(source), 5u);
    fs::remove(root_ / "to-odd");
    fs::remove_all(root_ / "copy");
  }
}

TEST_F(FileTreeTest, CopyNeverDescendsIntoItsOwnDestination) {
  const fs::path source = root_ / "server";
  write_text(source / "world" / "level.dat", "level");
  write_text(source / "server.properties", "motd=x");
  const fs::path target = source / "backups" / "snapshot";

  ASSERT_TRUE(copy_tree_at(source, target));
  EXPECT_EQ(files_under(target), (std::map<std::string, std::string>{{"server.properties", "motd=x"},
                                                                      {"world/level.dat", "level"}}));
  EXPECT_TRUE(fs::is_directory(target / "backups"));
  EXPECT_FALSE(fs::exists(target / "backups" / "snapshot"));
}

TEST_F(FileTreeTest, CopyStopsAtTheFirstFailure) {
  const fs::path source = root_ / "source";
  write_text(source / "file.txt", "x");
  fs::create_directories(root_ / "target" / "file.txt" / "a folder where the file goes");
  auto copied = copy_tree_at(source, root_ / "target");
  ASSERT_FALSE(copied);
  EXPECT_FALSE(copied.error().empty());

  write_text(root_ / "a-file", "x");
  EXPECT_EQ(copy_tree_at(root_ / "a-file", root_ / "t2").error(), "Not a directory (os error 20)");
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
  EXPECT_TRUE(remove_at(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(files_under(outside), (std::map<std::string, std::string>{{"kept.txt", "kept"}}));
  // A link given itself goes alone, and nothing there is a success.
  fs::create_directory_symlink(outside, root_ / "link");
  EXPECT_TRUE(remove_at(root_ / "link"));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  EXPECT_TRUE(remove_at(root_ / "link"));
}

TEST_F(FileTreeTest, SizeOfFilesFoldersAndWhatIsNotThere) {
  write_text(root_ / "tree" / "a", "12345");
  write_text(root_ / "tree" / "sub" / "b", "123");
  fs::create_symlink(root_ / "tree" / "a", root_ / "tree" / "link-to-a");
  fs::create_symlink(root_ / "nowhere", root_ / "tree" / "dangling");
  EXPECT_EQ(storage::dir_size(root_ / "tree"), 5u + 3u);  // links inside are not followed
  EXPECT_EQ(storage::dir_size(root_ / "tree" / "a"), 5u);
  EXPECT_EQ(storage::dir_size(root_ / "missing"), 0u);
}

TEST_F(FileTreeTest, BackupOfAFileUnderItsKindAndStamp) {
  const fs::path server = root_ / "server";
  fs::create_directories(server);
  const auto held = storage::hold_folder(server);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(storage::backup_existing_file(*held, "server.jar", "jars").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(server / "backups"));

  write_text(server / "server.jar", "jar bytes");
  const auto time = fs::last_write_time(server / "server.jar") - std::chrono::hours(1);
  fs::last_write_time(server / "server.jar", time);
  auto copy = storage::backup_existing_file(*held, "server.jar", "jars");
  ASSERT_TRUE(copy) << copy.error();
  ASSERT_TRUE(*copy);
  EXPECT_EQ((*copy)->parent_path(), server / "backups" / "jars");
  EXPECT_TRUE(std::regex_match((*copy)->filename().string(), std::regex(R"(\d{8}-\d{6}-server\.jar)")));
  EXPECT_EQ(read_text(**copy), "jar bytes");
  EXPECT_EQ(fs::last_write_time(**copy), time);

  fs::remove_all(server / "backups");
  write_text(server / "backups", "a file where the backups folder belongs");
  EXPECT_EQ(storage::backup_existing_file(*held, "server.jar", "jars").error(),
            common::error_text(std::make_error_code(std::errc::not_a_directory)));
}

TEST_F(FileTreeTest, BackupsWithinOneSecondEachKeepTheirCopy) {
  using namespace std::chrono;
  const common::clock::ScopedFixed fixed(sys_days(2024y / 5 / 1) + 12h);
  const fs::path server = root_ / "server";
  fs::create_directories(server);
  const auto held = storage::hold_folder(server);
  ASSERT_TRUE(held) << held.error();
  std::vector<std::string> names;
  for (const char* contents : {"first", "second", "third"}) {
    write_text(server / "server.properties", contents);
    auto copy = storage::backup_existing_file(*held, "server.properties", "properties");
    ASSERT_TRUE(copy && *copy) << (copy ? "" : copy.error());
    EXPECT_EQ(read_text(**copy), contents);
    names.push_back((*copy)->filename().string());
  }
  const std::string stamp = storage::timestamp_text();
  EXPECT_EQ(names, (std::vector<std::string>{stamp + "-server.properties", stamp + "(1)-server.properties",
                                             stamp + "(2)-server.properties"}));

  // Anything at a name (a folder, a dangling link) takes it.
  const fs::path folder = server / "backups" / "properties";
  fs::create_directories(folder / (stamp + "(3)-server.properties"));
  fs::create_symlink(folder / "nowhere", folder / (stamp + "(4)-server.properties"));
  auto next = storage::backup_existing_file(*held, "server.properties", "properties");
  ASSERT_TRUE(next && *next) << (next ? "" : next.error());
  EXPECT_EQ(**next, folder / (stamp + "(5)-server.properties"));
}

}  // namespace
}  // namespace storage_test
