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
      "world_the_end",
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

  // What stands under the name and is no folder (a file, a link) is no world: every operation that
  // takes the world refuses it, naming it, and the editor does not save it.
  for (const char* name : {"notes.txt", "dangling"}) {
    SCOPED_TRACE(name);
    const std::string named = fmt::format("server.properties의 level-name 값이 안전하지 않습니다: {}은(는) 월드 폴더가 아닙니다.", name);
    put("server.properties", fmt::format("level-name={}\n", name));
    EXPECT_EQ(files::import_world(state_, "srv", (root_ / "saves" / "Picked").string()).error(), named);
    EXPECT_EQ(backup::create_backup(state_, "srv", "world", false).error(), named);
    EXPECT_EQ(backup::create_backup(state_, "srv", "full", false).error(), named);
    EXPECT_EQ(backup::restore_backup(state_, "srv", world_backup).error(), named);
    EXPECT_TRUE(same_tree(before, tree(".", {"server.properties"})));
    put("server.properties", "motd=x\n");
    EXPECT_EQ(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", name}}}).error(),
              "server.properties 항목이 안전하지 않습니다: level-name");
  }

  // A JAR's backup and restore do not take the world and go on as before.
  put("server.properties", "level-name=backups\n");
  auto jar = backup::create_backup(state_, "srv", "jar", false);
  ASSERT_TRUE(jar) << jar.error();
  EXPECT_TRUE(backup::restore_backup(state_, "srv", jar->id));
}

// A crash while the server saves leaves the world with "level.dat_old" alone, which the server
// then loads: it is backed up like any world, and a good backup is restored over it.
TEST_F(LevelNameTest, AWorldThatLostItsLevelDatIsBackedUpAndAGoodBackupRestoredOverIt) {
  fill_server();
  put("server.properties", "level-name: survival\n");
  put("survival/level.dat", "good level");
  put("survival/region/r.0.0.mca", "good chunks");
  const std::string good = backup::create_backup(state_, "srv", "world", false).value().id;

  fs::rename(server_ / "survival" / "level.dat", server_ / "survival" / "level.dat_old");
  put("survival/region/r.0.0.mca", "half-saved chunks");
  for (const char* kind : {"world", "full"}) {
    SCOPED_TRACE(kind);
    auto damaged = backup::create_backup(state_, "srv", kind, false);
    ASSERT_TRUE(damaged) << damaged.error();
    const fs::path world = fs::path(damaged->path) / (std::string(kind) == "full" ? "world" : "");
    EXPECT_EQ(testing_support::read_file(world / "level.dat_old"), "good level");
    EXPECT_FALSE(fs::exists(world / "level.dat"));
  }

  auto restored = backup::restore_backup(state_, "srv", good);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(testing_support::read_file(server_ / "survival" / "level.dat"), "good level");
  EXPECT_EQ(testing_support::read_file(server_ / "survival" / "region" / "r.0.0.mca"), "good chunks");
  EXPECT_FALSE(fs::exists(server_ / "survival" / "level.dat_old"));
}

TEST_F(LevelNameTest, NamesBesideTheOwnItemsAreWorlds) {
  for (const char* name : {"world2", "backups2", "my mods", "Survival World", "modsworld", ".hidden", "config_nether"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(files::is_safe_level_name(name));
    put("server.properties", "motd=x\n");
    ASSERT_TRUE(files::save_server_properties("srv", ServerPropertiesPayload{files::PropertyMap{{"level-name", name}}}));
    EXPECT_EQ(files::level_name(server_), name);
  }
  // A folder already there is the world, whatever it holds: "level.dat", "level.dat_old" alone
  // (what a crash while the server saves leaves), or anything else.
  put("Creative/level.dat", "level");
  put("Crashed/level.dat_old", "level");
  put("mapdata/tile.png", "tile");
  for (const char* name : {"Creative", "Crashed", "mapdata"}) {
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
