// Steps below a held folder, with real links, FIFOs and sockets in it, each taken with the kernel's
// resolution beneath the descriptor and with the walk of one component at a time.

#include "platform/folder_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/storage/special_files.h"
#include "support/run_program.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderHandle;
using platform::ItemType;
using platform::Refusal;
using platform::RenameMode;

void write(const fs::path& path, std::string_view bytes) { testing_support::write_file(path, bytes); }

class FolderHandleTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    platform::walk_components(GetParam());
    root_ = testing_support::make_temp_dir("folder-handle");
    folder_ = root_ / "server";
    outside_ = root_ / "outside";
    write(folder_ / "world" / "level.dat", "level");
    write(folder_ / "plain.txt", "plain");
    write(outside_ / "secret.txt", "secret");
    fs::create_directory_symlink(outside_, folder_ / "elsewhere");
    fs::create_symlink(outside_ / "secret.txt", folder_ / "secret-link");
    fs::create_symlink("/dev/zero", folder_ / "zero");
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0644), 0);
    auto held = FolderHandle::open(folder_);
    ASSERT_TRUE(held) << held.error().message();
    handle_.emplace(std::move(*held));
    outside_before_ = testing_support::snapshot_tree(outside_);
  }
  void TearDown() override {
    EXPECT_TRUE(testing_support::same_tree(outside_before_, testing_support::snapshot_tree(outside_)));
    platform::walk_components(false);
    fs::remove_all(root_);
  }
  const FolderHandle& folder() const { return *handle_; }

  fs::path root_, folder_, outside_;
  std::optional<FolderHandle> handle_;
  testing_support::Tree outside_before_;
};

TEST_P(FolderHandleTest, NamesArePlainPathsBelowTheFolder) {
  for (const char* bad : {"/etc/passwd", "..", "world/../..", "./plain.txt", "world/."}) {
    EXPECT_EQ(folder().info(bad).error(), std::errc::invalid_argument) << bad;
    EXPECT_FALSE(folder().read(bad, 1024)) << bad;
  }
  EXPECT_EQ(folder().read(std::string("plain.txt\0x", 11), 1024).error(), std::errc::invalid_argument);
  EXPECT_EQ(folder().read("plain.txt", 1024).value(), "plain");
  EXPECT_EQ(folder().read("world/level.dat", 1024).value(), "level");
  EXPECT_EQ(folder().path_of("world/level.dat"), folder_ / "world" / "level.dat");
}

TEST_P(FolderHandleTest, NoLinkIsFollowedOnTheWayOrAtTheItem) {
  EXPECT_EQ(folder().info("elsewhere").value().type, ItemType::link);
  EXPECT_EQ(folder().info("pipe").value().type, ItemType::special);
  EXPECT_EQ(folder().info("missing").value().type, ItemType::none);
  EXPECT_EQ(folder().info("plain.txt/below").value().type, ItemType::none);  // a file on the way
  EXPECT_TRUE(platform::is_refusal(folder().info("elsewhere/secret.txt").error(), Refusal::link));
  EXPECT_TRUE(platform::is_refusal(folder().read("elsewhere/secret.txt", 1024).error(), Refusal::link));
  EXPECT_TRUE(platform::is_refusal(folder().read("secret-link", 1024).error(), Refusal::link));
  EXPECT_TRUE(platform::is_refusal(folder().folder("elsewhere").error(), Refusal::link));
  EXPECT_TRUE(platform::is_refusal(folder().make_folders("elsewhere/new"), Refusal::link));
  bool created = false;
  EXPECT_TRUE(platform::is_refusal(folder().create("elsewhere/new.txt", "x", created), Refusal::link));
  EXPECT_FALSE(created);
  EXPECT_EQ(folder().create("secret-link", "x", created), std::errc::file_exists);
  EXPECT_EQ(folder().read_link("elsewhere").value(), outside_);

  // The one way through: a child folder the caller lets the user keep elsewhere.
  auto followed = folder().folder_following("elsewhere");
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->read("secret.txt", 1024).value(), "secret");
  EXPECT_EQ(folder().folder_following("world/x").error(), std::errc::invalid_argument);
}

TEST_P(FolderHandleTest, ReadsTakeRegularFilesOnlyWithoutBlockingAndWithinTheirLimit) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::is_refusal(folder().read("pipe", 1024).error(), Refusal::special));
  EXPECT_TRUE(platform::is_refusal(folder().read("zero", 1024).error(), Refusal::link));
  ASSERT_TRUE(storage_test::make_special_file(storage_test::SpecialFile::socket, folder_ / "socket"));
  EXPECT_TRUE(platform::is_refusal(folder().read("socket", 1024).error(), Refusal::special));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  write(folder_ / "large.txt", "");
  fs::resize_file(folder_ / "large.txt", 2u << 20);
  EXPECT_TRUE(platform::is_refusal(folder().read("large.txt", 1u << 20).error(), Refusal::too_large));
  EXPECT_EQ(folder().read("large.txt", 2u << 20).value().size(), 2u << 20);
  EXPECT_EQ(folder().read("world", 1024).error(), std::errc::is_a_directory);
}

// The streaming readers' open and the console log's append: the same refusals as the whole read,
// none of them waiting on a FIFO, and what is read or written is the regular file named.
TEST_P(FolderHandleTest, OpenedFilesAndAppendsTakeRegularFilesOnly) {
  const auto started = std::chrono::steady_clock::now();
  for (const char* refused : {"secret-link", "zero", "elsewhere/secret.txt"}) {
    EXPECT_TRUE(platform::is_refusal(folder().open_file(refused).error(), Refusal::link)) << refused;
    EXPECT_TRUE(platform::is_refusal(folder().append(refused, "x"), Refusal::link)) << refused;
  }
  EXPECT_TRUE(platform::is_refusal(folder().open_file("pipe").error(), Refusal::special));
  EXPECT_TRUE(platform::is_refusal(folder().append("pipe", "x"), Refusal::special));
  EXPECT_EQ(folder().open_file("world").error(), std::errc::is_a_directory);
  EXPECT_EQ(folder().open_file("missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  auto file = folder().open_file("world/level.dat");
  ASSERT_TRUE(file) << file.error().message();
  char buffer[16] = {};
  EXPECT_EQ(file->read_at(1, buffer, 3).value(), 3u);
  EXPECT_EQ(std::string(buffer, 3), "eve");
  EXPECT_TRUE(file->read_exact_at(0, buffer, 5));
  EXPECT_FALSE(file->read_exact_at(1, buffer, 5));  // past the end
  EXPECT_EQ(file->read(buffer, sizeof buffer).value(), 5u);  // the position did not move
  EXPECT_EQ(file->read(buffer, sizeof buffer).value(), 0u);
  EXPECT_EQ(file->info().value().size, 5u);
  EXPECT_EQ(file->identity(), platform::file_identity(folder_ / "world" / "level.dat").value());

  EXPECT_FALSE(folder().append("logs.txt", "one\n"));
  EXPECT_FALSE(folder().append("logs.txt", "two\n"));
  EXPECT_EQ(folder().read("logs.txt", 1024).value(), "one\ntwo\n");
  EXPECT_EQ(folder().real_path().value(), fs::canonical(folder_));
}

// A download's temporary file: made new (nothing may stand at the name, a link neither, nor one on
// the way), then written piece by piece and flushed.
TEST_P(FolderHandleTest, ANewFileIsMadeWhereNothingStandsAndWrittenInPieces) {
  for (const char* taken : {"secret-link", "zero", "pipe", "plain.txt"}) {
    EXPECT_EQ(folder().create_file(taken).error(), std::errc::file_exists) << taken;
  }
  EXPECT_TRUE(platform::is_refusal(folder().create_file("elsewhere/new.jar").error(), Refusal::link));
  auto file = folder().create_file("world/new.jar");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_FALSE(file->write("first "));
  file->start_writeback(0, 6);
  EXPECT_FALSE(file->write("second"));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(file->close());
  EXPECT_EQ(file->write("late"), std::errc::bad_file_descriptor);
  EXPECT_EQ(folder().read("world/new.jar", 1024).value(), "first second");
}

TEST_P(FolderHandleTest, RenamesRemovalsAndCopiesActOnALinkAsTheLink) {
  // A rename moves the link itself; an exchange swaps the two names in one step.
  ASSERT_FALSE(folder().rename("secret-link", folder(), "world/moved-link", RenameMode::no_replace));
  EXPECT_EQ(fs::read_symlink(folder_ / "world" / "moved-link"), outside_ / "secret.txt");
  EXPECT_EQ(folder().rename("plain.txt", folder(), "world/level.dat", RenameMode::no_replace), std::errc::file_exists);
  ASSERT_FALSE(folder().rename("plain.txt", folder(), "world/level.dat", RenameMode::exchange));
  EXPECT_EQ(testing_support::read_file(folder_ / "plain.txt"), "level");
  EXPECT_EQ(testing_support::read_file(folder_ / "world" / "level.dat"), "plain");
  EXPECT_TRUE(platform::is_refusal(folder().rename("elsewhere/secret.txt", folder(), "taken", RenameMode::no_replace),
                                   Refusal::link));

  // A copy onto a link replaces the link; a copy of a link or a FIFO is refused.
  ASSERT_FALSE(folder().copy_file("plain.txt", folder(), "world/moved-link"));
  EXPECT_FALSE(fs::is_symlink(folder_ / "world" / "moved-link"));
  EXPECT_EQ(testing_support::read_file(folder_ / "world" / "moved-link"), "level");
  EXPECT_TRUE(platform::is_refusal(folder().copy_file("zero", folder(), "copy"), Refusal::link));
  EXPECT_TRUE(platform::is_refusal(folder().copy_file("pipe", folder(), "copy"), Refusal::special));
  EXPECT_FALSE(fs::exists(folder_ / "copy"));

  // A removal takes the link, never what it leads to.
  ASSERT_FALSE(folder().remove("elsewhere"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "elsewhere")));
  EXPECT_EQ(folder().remove("world"), std::errc::directory_not_empty);
}

TEST_P(FolderHandleTest, TheFolderAtThePathItselfMayBeALink) {
  fs::create_directory_symlink(folder_, root_ / "server-link");
  auto held = FolderHandle::open(root_ / "server-link");
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(held->read("plain.txt", 1024).value(), "plain");
  auto holding = FolderHandle::open_holding(root_ / "server-link" / "plain.txt");
  ASSERT_TRUE(holding) << holding.error().message();
  EXPECT_EQ(holding->read("plain.txt", 1024).value(), "plain");
}

// A mount root's id is not its folder's; within one mount every item shares the folder's, a link
// as itself (never followed to /proc). Read with statx and, as kernels before 5.8 need, from fdinfo.
TEST_P(FolderHandleTest, MountIdsTellAnotherMountAndCaseRuleIsTheDisks) {
  fs::create_symlink("/proc", folder_ / "proc-link");
  auto system_root = FolderHandle::open("/");
  ASSERT_TRUE(system_root);
  for (bool statx : {true, false}) {
    SCOPED_TRACE(statx ? "statx" : "fdinfo");
    platform::mount_ids_from_statx(statx);
    const auto own = folder().mount_id({});
    ASSERT_TRUE(own) << own.error().message();
    for (const char* item : {"world", "world/level.dat", "plain.txt", "elsewhere", "proc-link", "pipe"}) {
      EXPECT_EQ(folder().mount_id(item), own) << item;
    }
    EXPECT_NE(system_root->mount_id("proc"), system_root->mount_id({}));
    EXPECT_EQ(folder().mount_id("missing").error(), std::errc::no_such_file_or_directory);
  }
  platform::mount_ids_from_statx(true);
  // The temporary folders lie on a disk that tells letter cases apart (ext4 or tmpfs here).
  EXPECT_EQ(folder().name_case(), platform::NameCase::exact);
}

INSTANTIATE_TEST_SUITE_P(Resolution, FolderHandleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
