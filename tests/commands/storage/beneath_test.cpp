// The content folders a user may keep elsewhere through a link: followed to a folder of their own,
// refused where following would have an install, a rollback or a backup reach the home, the folders
// above the server or the data folder, or the system.

#include "commands/storage/beneath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/storage/data_home.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

class LinkedContentFolderTest : public storage_test::ServerFolderTest {
 protected:
  // What `plugins` opens as when it is a link to `target`: the folder's real path, or the refusal.
  std::string open_linked(const fs::path& target) {
    fs::remove(server_ / "plugins");
    fs::create_directory_symlink(target, server_ / "plugins");
    auto server = storage::hold_folder(server_);
    if (!server) return server.error();
    auto plugins = storage::open_linkable_folder(*server, "plugins");
    if (!plugins) return plugins.error();
    if (!*plugins) return "none";
    return (*plugins)->real_path().value().string();
  }
};

TEST_F(LinkedContentFolderTest, ALinkIsFollowedOnlyToAFolderOfItsOwn) {
  const fs::path home = root_ / "user";
  fs::create_directories(home / "games" / "plugins-kept");
  fs::create_directories(home / "Documents");
  testing_support::ScopedEnv user_home("HOME", home.string());
  const std::string refused = "링크는 따라가지 않습니다: " + (server_ / "plugins").string();

  EXPECT_EQ(open_linked(home / "games" / "plugins-kept"), (home / "games" / "plugins-kept").string());
  for (const fs::path& target : {home, home.parent_path(), root_, server_, data_dir(), data_dir().parent_path(),
                                 fs::path("/"), fs::path("/etc"), fs::path("/usr/lib"), fs::path("/home")}) {
    EXPECT_EQ(open_linked(target), refused) << target;
  }
  // A link on the way to the kept folder is resolved: the target counts where it really lies.
  fs::create_directory_symlink(home, root_ / "home-link");
  EXPECT_EQ(open_linked(root_ / "home-link"), refused);
  EXPECT_EQ(open_linked(root_ / "home-link" / "Documents"), (home / "Documents").string());
}

}  // namespace
