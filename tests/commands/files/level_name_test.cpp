// The level name decides which folder the world import replaces and which folders the world and
// full backups and their restores take. A name that is not one plain folder name, or that names an
// item the program or the server keeps in the server folder, would have them replace, back up
// into or restore over that item (an import with "level-name=backups" put the old world's copy
// inside the backups folder and then replaced that folder). Every one of them refuses it, and the
// properties editor does not save it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "commands/backup/server_home.h"
#include "commands/files/server_properties.h"
#include "commands/files/worlds.h"
#include "common/clock.h"

namespace files_test {
namespace {

using namespace backup_test;

constexpr const char* kUnsafeLevel = "server.properties의 level-name 값이 안전하지 않습니다.";

class LevelNameTest : public ServerHomeTest {
 protected:
  common::clock::ScopedFixed clock_{kBackupInstant};
};

TEST_F(LevelNameTest, AnUnsafeLevelNameIsRefusedByEveryOperationThatTakesTheWorld) {
  fill_server();
  const std::string world_backup = backup::create_backup(state_, "srv", "world", false).value().id;
  const std::string full_backup = backup::create_backup(state_, "srv", "full", false).value().id;
  write_text(root_ / "saves" / "Picked" / "level.dat", "picked");
  // Items of the folder that are no world: a file, a folder without "level.dat"; and a link, which
  // no check follows.
  put("notes.txt", "the user's notes");
  put("mapdata/tile.png", "tile");
  fs::create_symlink(root_ / "nowhere", server_ / "dangling");
  const Tree before = tree(".", {"server.properties"});

  using namespace std::string_literals;
  const std::string names[] = {
      "backups", "Backups", "BACKUPS", "plugins", "mods", "logs", "config", "crash-reports", "libraries", "cache",
      ".quellorin-world-import-20250301-214500", ".quellorin-modpack-staging-1", ".folder-1740865500000-restore",
      "server.jar", "server.properties", "eula.txt", "runtime.json", "core.json", "start.sh", "modpack-lock.json",
      "..", "a/b", "a\\b", "C:x", "/abs",
      // The server's, its loader's and the market's own files, there or not yet.
      "ops.json", "whitelist.json", "banned-players.json", "banned-ips.json", "usercache.json", "Usercache.JSON",
      "quellorin-market-lock.json", "versions", ".fabric", "user_jvm_args.txt", "run.sh", "world_nether",
      "world_the_end", "notes.txt", "mapdata",
      // A NUL would cut the path at it (to "backups"); no control character names a folder.
      "backups\0x"s, "\0"s, "world\x01"s, "wo\x1frld"s, "line\x1b"s,
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Written as Java reads it: "a\\b" in the file is the name "a\b".
    std::string written;
    for (const char c : name) written += c == '\\' ? std::string("\\\\") : std::string(1, c);
    put("server.properties", fmt::format("motd=x\nlevel-name={}\n", written));
    EXPECT_EQ(files::import_world(state_, "srv", (root_ / "saves" / "Picked").string()).error(), kUnsafeLevel);
    EXPECT_EQ(backup::create_backup(state_, "srv", "world", false).error(), kUnsafeLevel);
    EXPECT_EQ(backup::create_backup(state_, "srv", "full", false).error(), kUnsafeLevel);
    EXPECT_EQ(backup::restore_backup(state_, "srv", world_backup).error(), kUnsafeLevel);
    EXPECT_EQ(backup::restore_backup(state_, "srv", full_backup).error(), kUnsafeLevel);
    EXPECT_TRUE(same_tree(before, tree(".", {"server.properties"})));

    // The editor does not write it, with or without blanks around it.
    put("server.properties", "motd=x\n");
    for (const std::string& value : {std::string(name), fmt::format(" {} ", name)}) {
      EXPECT_EQ(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", value}, {"motd", "y"}}})
                    .error(),
                "server.properties 항목이 안전하지 않습니다: level-name");
      EXPECT_EQ(testing_support::read_file(server_ / "server.properties"), "motd=x\n");
    }
  }

  // A link under the level name is judged where it is met: a backup refuses it naming it, and an
  // import moves it, as the link, into the import's backup.
  put("server.properties", "level-name=dangling\n");
  EXPECT_EQ(backup::create_backup(state_, "srv", "world", false).error(), "월드 폴더가 링크라서 백업할 수 없습니다: dangling");
  EXPECT_EQ(backup::create_backup(state_, "srv", "full", false).error(), "월드 폴더가 링크라서 백업할 수 없습니다: dangling");
  EXPECT_TRUE(same_tree(before, tree(".", {"server.properties"})));
  auto imported = files::import_world(state_, "srv", (root_ / "saves" / "Picked").string());
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(testing_support::read_file(server_ / "dangling" / "level.dat"), "picked");
  EXPECT_FALSE(fs::is_symlink(server_ / "dangling"));
  std::vector<fs::path> kept_links;
  for (const auto& entry : fs::recursive_directory_iterator(server_ / "backups" / "worlds")) {
    if (entry.is_symlink()) kept_links.push_back(entry.path());
  }
  ASSERT_EQ(kept_links.size(), 1u);
  EXPECT_EQ(kept_links[0].filename(), "dangling");
  EXPECT_EQ(fs::read_symlink(kept_links[0]), root_ / "nowhere");

  // A JAR's backup and restore do not take the world and go on as before.
  put("server.properties", "level-name=backups\n");
  auto jar = backup::create_backup(state_, "srv", "jar", false);
  ASSERT_TRUE(jar) << jar.error();
  EXPECT_TRUE(backup::restore_backup(state_, "srv", jar->id));
}

TEST_F(LevelNameTest, NamesBesideTheOwnItemsAreWorlds) {
  for (const char* name : {"world2", "backups2", "my mods", "Survival World", "modsworld", ".hidden", "config_nether"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(files::is_safe_level_name(name));
    put("server.properties", "motd=x\n");
    ASSERT_TRUE(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", name}}}));
    EXPECT_EQ(files::level_name(server_), name);
  }
  // A world folder already there (one holding "level.dat"), also through a link, is taken.
  put("Creative/level.dat", "level");
  write_text(root_ / "elsewhere" / "Linked" / "level.dat", "level");
  fs::create_directory_symlink(root_ / "elsewhere" / "Linked", server_ / "Linked");
  for (const char* name : {"Creative", "Linked"}) {
    SCOPED_TRACE(name);
    put("server.properties", "motd=x\n");
    ASSERT_TRUE(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", name}}}));
    EXPECT_EQ(files::level_name(server_), name);
  }
  // Empty stands for "world".
  ASSERT_TRUE(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", ""}}}));
  EXPECT_EQ(files::level_name(server_), "world");
}

}  // namespace
}  // namespace files_test
