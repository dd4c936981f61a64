/*
 * Sets HOME and XDG_CONFIG_HOME to temporary folders and checks the list of user folders built
 * from them: the entries of user-dirs.dirs in file order, then the English names under the home
 * folder. The variables belong to the whole process, so ScopedEnv holds them only for the length
 * of a test.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scoped_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The desktop's own file, as xdg-user-dirs writes it in a Korean session, with the odd lines a
// hand edit leaves: the switched-off folder, an absolute one, a comment, a broken quote.
TEST(UserFolders, ReadsTheDesktopsNamesThenTheEnglishOnes) {
  const fs::path home = testing_support::make_temp_dir("quellorin-home-");
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs", std::ios::binary)
      << "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/다운로드/\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
         "XDG_PUBLICSHARE_DIR=\"/srv/공개\"\n"
         "XDG_MUSIC_DIR=\"$HOME/음악\n"
         "  XDG_DOCUMENTS_DIR=\"$HOME/내 \\\"문서\\\"\"\n"
         "XDG_PICTURES_DIR=\"$HOMEPICS\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  testing_support::ScopedEnv set_home("HOME", home.string());
  // Unset, so the file is looked for in .config under the home folder.
  testing_support::ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);

  EXPECT_EQ(home_folder(), home);
  // Templates is skipped because "$HOME/" is the home folder itself, Music for its missing closing
  // quote, and Pictures because $HOMEPICS is not $HOME. The trailing slash of the download folder
  // is gone, and Videos, found in the file, is not repeated among the English names.
  const std::vector<fs::path> expected{home / "바탕화면", home / "다운로드", "/srv/공개",          home / "내 \"문서\"",
                                       home / "Videos",  home / "Desktop", home / "Documents", home / "Downloads",
                                       home / "Music",   home / "Pictures", home / "Public",   home / "Templates"};
  EXPECT_EQ(standard_user_folders(), expected);
}

TEST(UserFolders, TakesTheConfigFolderFromTheEnvironmentAndNeedsAHome) {
  const fs::path home = testing_support::make_temp_dir("quellorin-home-");
  const fs::path config = testing_support::make_temp_dir("quellorin-config-");
  std::ofstream(config / "user-dirs.dirs", std::ios::binary) << "XDG_DESKTOP_DIR=\"$HOME/Skrivbord\"\n";
  testing_support::ScopedEnv set_home("HOME", home.string());
  testing_support::ScopedEnv set_config("XDG_CONFIG_HOME", config.string());
  ASSERT_FALSE(standard_user_folders().empty());
  EXPECT_EQ(standard_user_folders().front(), home / "Skrivbord");

  // A relative HOME counts as none, and without a home the list is empty even though the config
  // file is still there.
  testing_support::ScopedEnv relative_home("HOME", "relative/home");
  EXPECT_EQ(home_folder(), std::nullopt);
  EXPECT_TRUE(standard_user_folders().empty());
}

}  // namespace
}  // namespace platform
