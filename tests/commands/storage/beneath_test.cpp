// The content folders a user may keep elsewhere through a link: followed only to a folder of their
// own, refused where following would have an install, a rollback or a backup reach the user's keys
// and settings, the home or a standard folder of it, the folders of the servers or of the data, or
// the system.

#include "commands/storage/beneath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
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

TEST_F(LinkedContentFolderTest, ALinkIsFollowedOnlyToAFolderOfTheUsersOwn) {
  const fs::path home = root_ / "user";
  const fs::path other = root_ / "other server";
  for (const fs::path& folder : {home / "games" / "plugins-kept", home / "Documents" / "shared-mods", home / ".ssh",
                                 home / ".config" / "autostart", home / "바탕화면" / "kept", home / "Desktop",
                                 home / "Projects" / ".hidden" / "mods", server_ / "backups", data_dir() / "kept",
                                 other / "mods"}) {
    fs::create_directories(folder);
  }
  storage_test::write_text(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n");
  ASSERT_TRUE(storage::upsert_server(storage_test::sample_server("other", "Other", other.string())));
  fs::create_directory_symlink(home, root_ / "home-link");
  testing_support::ScopedEnv user_home("HOME", home.string());
  testing_support::ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);
  const std::string refused = "링크는 따라가지 않습니다: " + (server_ / "plugins").string();

  const struct {
    const char* what;
    fs::path target;
    bool followed;
  } cases[] = {
      {"a folder of the user's", home / "games" / "plugins-kept", true},
      {"a folder inside the documents", home / "Documents" / "shared-mods", true},
      {"a folder inside the desktop, by its own name", home / "바탕화면" / "kept", true},
      {"the keys", home / ".ssh", false},
      {"the autostart folder", home / ".config" / "autostart", false},
      {"a folder under a hidden one", home / "Projects" / ".hidden" / "mods", false},
      {"the documents", home / "Documents", false},
      {"the desktop by the desktop's name", home / "바탕화면", false},
      {"the desktop by its English name", home / "Desktop", false},
      {"the home", home, false},
      {"above the home", home.parent_path(), false},
      {"the folder above the server, relatively", "..", false},
      {"the server folder itself", server_, false},
      {"inside the server folder", server_ / "backups", false},
      {"another server's folder", other, false},
      {"inside another server's folder", other / "mods", false},
      {"the data folder", data_dir(), false},
      {"inside the data folder", data_dir() / "kept", false},
      {"above the data folder", data_dir().parent_path(), false},
      {"the root", "/", false},
      {"a system folder", "/etc", false},
      {"inside a system folder", "/usr/lib", false},
      {"the folder of the homes", "/home", false},
      // A link on the way is resolved: the target counts where it really lies.
      {"the home through a link", root_ / "home-link", false},
      {"a folder of the user's through a link", root_ / "home-link" / "games" / "plugins-kept", true},
  };
  for (const auto& c : cases) {
    const std::string opened = open_linked(c.target);
    if (c.followed) {
      EXPECT_EQ(opened, fs::canonical(server_ / c.target).string()) << c.what;
    } else {
      EXPECT_EQ(opened, refused) << c.what;
    }
  }
}

// A registry that cannot be read leaves no way to tell another server's folder: nothing is followed.
TEST_F(LinkedContentFolderTest, AnUnreadableRegistryFollowsNothing) {
  fs::create_directories(root_ / "kept");
  storage_test::write_text(registry(), "not json");
  EXPECT_EQ(open_linked(root_ / "kept"), "링크는 따라가지 않습니다: " + (server_ / "plugins").string());
}

TEST_F(LinkedContentFolderTest, ACreationLeavesALinkNotFollowedAndNamesIt) {
  const fs::path home = root_ / "user";
  fs::create_directories(home / ".ssh");
  fs::create_directories(home / "kept");
  testing_support::ScopedEnv user_home("HOME", home.string());
  fs::create_directory_symlink(home / ".ssh", server_ / "mods");
  fs::create_directory_symlink(home / "kept", server_ / "plugins");
  fs::create_directory_symlink(root_ / "gone", server_ / "config");
  auto server = storage::hold_folder(server_).value();
  for (const char* name : {"mods", "plugins"}) EXPECT_TRUE(storage::ensure_linkable_folder(server, name)) << name;
  EXPECT_EQ(fs::read_symlink(server_ / "mods"), home / ".ssh");
  const auto names = storage::unfollowed_links(server);
  EXPECT_EQ(names, (std::vector<std::string>{"mods", "config"}));
  EXPECT_EQ(storage::unfollowed_links_notice(names),
            "링크는 따라가지 않습니다: mods, config. 링크를 지우고 실제 폴더로 바꾸면 사용할 수 있습니다.");
}

}  // namespace
