#include "commands/backup/restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "commands/backup/server_home.h"
#include "commands/backup/start_during_step.h"
#include "commands/files/worlds.h"
#include "commands/models/backup_jobs.h"
#include "commands/scheduler/schedule_runs.h"
#include "commands/server/launch.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/special_files.h"
#include "common/clock.h"
#include "platform/file_swap.h"
#include "platform/folder_handle.h"
#include "support/fake_server.h"

namespace backup_test {
namespace {

using storage::file_faults::Fault;
using storage::file_faults::Step;
namespace faults = storage::file_faults;

constexpr const char* kRunning = "서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.";
constexpr const char* kRolledBack = "백업 복원에 실패해 복원 전 상태로 되돌렸습니다: ";

class RestoreTest : public ServerHomeTest {
 protected:
  std::expected<void, std::string> restore(std::string_view id) { return backup::restore_backup(state_, "srv", id); }
  BackupEntry made(std::string_view kind) {
    auto entry = backup::create_backup(state_, "srv", kind, false);
    EXPECT_TRUE(entry) << entry.error();
    return entry.value_or(BackupEntry{});
  }
  // The server's files without its backups and the folder's identity file the first restore makes.
  Tree server_tree() { return tree(".", {"backups", ".quellorin-folder-id"}); }
  std::vector<fs::path> safety_copies() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server_ / "backups" / "pre-restore", ec)) out.push_back(entry.path());
    return out;
  }
  // Temporary siblings left in the server folder.
  std::vector<std::string> leftovers() {
    static const std::regex sibling(R"(\.(file|folder)-\d+-restore)");
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(server_)) {
      if (std::regex_match(entry.path().filename().string(), sibling)) out.push_back(entry.path().filename());
    }
    return out;
  }
  void change_server() {
    put("server.jar", "other jar");
    put("world/level.dat", "changed level");
    put("world/new-region.mca", "added");
    put("world_nether/DIM-1/region/r.0.0.mca", "changed nether");
    fs::remove_all(server_ / "plugins");
  }

  faults::Scope faults_;
  common::clock::ScopedFixed clock_{kBackupInstant};
};

TEST_F(RestoreTest, RefusalsComeInOrderAndChangeNothing) {
  fill_server();
  const Tree before = server_tree();
  EXPECT_EQ(restore("world-1").error(), "백업 폴더를 찾을 수 없습니다.");
  made("world");
  put("backups/properties/20250301-214500-server.properties", "level-name=world\n");
  put("backups/stray.txt", "a file among the holders");
  const Tree backups_before = tree("backups");

  struct Case {
    bool running;
    std::string server, backup, error;
  };
  const Case cases[] = {
      {true, "nobody", "..", kRunning},
      {false, "nobody", "..", "서버를 찾을 수 없습니다."},
      {false, "srv", "..", "백업 이름이 안전하지 않습니다."},
      {false, "srv", "worlds/world-20250301-214500", "백업 이름이 안전하지 않습니다."},
      {false, "srv", "a\\b", "백업 이름이 안전하지 않습니다."},
      {false, "srv", "C:x", "백업 이름이 안전하지 않습니다."},
      {false, "srv", "", "백업 이름이 안전하지 않습니다."},
      {false, "srv", "\xff", "백업 이름을 읽지 못했습니다."},
      {false, "srv", "world-20250301-214501", "백업을 찾을 수 없습니다."},
      {false, "srv", "20250301-214500-server.properties", "백업 종류를 판별할 수 없습니다."},
  };
  for (const Case& c : cases) {
    if (c.running) state_.servers.lock()->emplace(c.server, RunningServer{});
    auto result = backup::restore_backup(state_, c.server, c.backup);
    state_.servers.lock()->clear();
    ASSERT_FALSE(result) << c.backup;
    EXPECT_EQ(result.error(), c.error) << c.backup;
  }
  EXPECT_TRUE(same_tree(before, server_tree()));
  EXPECT_TRUE(same_tree(backups_before, tree("backups")));
}

TEST_F(RestoreTest, AWorldBackupReplacesOnlyTheWorld) {
  fill_server();
  const Tree world = tree("world");
  const std::string id = made("world").id;
  change_server();
  const Tree nether = tree("world_nether");

  ASSERT_TRUE(restore(id));
  EXPECT_TRUE(same_tree(world, tree("world")));
  EXPECT_TRUE(same_tree(nether, tree("world_nether")));  // a world backup does not hold it
  EXPECT_EQ(testing_support::read_file(server_ / "server.jar"), "other jar");

  // The safety copy holds the world as it was, with its manifest, and is listed as a full backup.
  auto copies = safety_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing_support::read_file(copies[0] / "world" / "level.dat"), "changed level");
  EXPECT_EQ(testing_support::read_file(copies[0] / "restore-manifest.json"), "[\n  \"world\"\n]");
  auto listed = backup::list_backups("srv");
  ASSERT_TRUE(listed);
  auto safety = std::ranges::find(*listed, copies[0].filename().string(), &BackupEntry::id);
  ASSERT_NE(safety, listed->end());
  EXPECT_EQ(safety->kind, "full");
  EXPECT_TRUE(std::regex_match(safety->id, std::regex(R"(full-pre-restore-\d+)")));
  EXPECT_TRUE(leftovers().empty());
}

// With a level name other than "world" a world or full backup goes back into the level's folders,
// also one made while the level was "world"; folders named "world" are then none of the server's
// worlds and stay. The safety copy keeps the layout of a full backup, so it restores as one.
TEST_F(RestoreTest, WorldsGoBackUnderTheCurrentLevelName) {
  fill_server();
  const std::string old_layout = made("world").id;
  const Tree world = tree("world"), world_nether = tree("world_nether"), world_end = tree("world_the_end");
  put("server.properties", "level-name=isle\n");
  put("isle/level.dat", "isle level");
  put("isle_nether/DIM-1/r.mca", "isle nether");
  const Tree isle = tree("isle"), isle_nether = tree("isle_nether");
  const std::string full = made("full").id;
  put("isle/level.dat", "changed");
  put("isle_the_end/DIM1/r.mca", "an end made later");
  const Tree changed = server_tree();

  ASSERT_TRUE(restore(full));
  EXPECT_TRUE(same_tree(isle, tree("isle")));
  EXPECT_TRUE(same_tree(isle_nether, tree("isle_nether")));
  EXPECT_FALSE(fs::exists(server_ / "isle_the_end"));  // the backup has none
  EXPECT_TRUE(same_tree(world, tree("world")));
  EXPECT_TRUE(same_tree(world_nether, tree("world_nether")));
  EXPECT_TRUE(same_tree(world_end, tree("world_the_end")));
  auto copies = safety_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing_support::read_file(copies[0] / "world" / "level.dat"), "changed");
  EXPECT_EQ(testing_support::read_file(copies[0] / "world_the_end" / "DIM1" / "r.mca"), "an end made later");
  EXPECT_FALSE(fs::exists(copies[0] / "isle"));

  // The safety copy, restored, gives back the server as it was before.
  ASSERT_TRUE(restore(copies[0].filename().string()));
  EXPECT_TRUE(same_tree(changed, server_tree()));

  // A world backup of the old layout ("world"'s content) becomes the level's world.
  ASSERT_TRUE(restore(old_layout));
  EXPECT_TRUE(same_tree(world, tree("isle")));
  EXPECT_TRUE(same_tree(world, tree("world")));
}

// The old world goes into the safety copy by rename, so a FIFO in it is never opened (an open for
// reading would wait for ever); a backup holding one is refused naming it, and nothing changes.
TEST_F(RestoreTest, FifosAreMovedNeverOpened) {
  fill_server();
  const std::string id = made("world").id;
  ASSERT_TRUE(make_special_file(SpecialFile::fifo, server_ / "world" / "pipe"));
  ASSERT_TRUE(restore(id));
  ASSERT_EQ(safety_copies().size(), 1u);
  EXPECT_TRUE(fs::is_fifo(safety_copies()[0] / "world" / "pipe"));
  EXPECT_FALSE(fs::exists(server_ / "world" / "pipe"));

  ASSERT_TRUE(make_special_file(SpecialFile::fifo, server_ / "backups" / "worlds" / id / "pipe"));
  const Tree before = server_tree();
  EXPECT_EQ(restore(id).error(), "백업 복원에 실패해 복원 전 상태로 되돌렸습니다: 일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: " +
                                     (server_ / "backups" / "worlds" / id / "pipe").string());
  EXPECT_TRUE(same_tree(before, server_tree()));
  EXPECT_EQ(safety_copies().size(), 1u);
  EXPECT_TRUE(leftovers().empty());
}

// A backups folder that is a link is refused naming it, with nothing read or written through it;
// a world that is itself a link is moved into the safety copy as the link, never through it, and
// the restored world is a folder of the server's own.
TEST_F(RestoreTest, ALinkedBackupsFolderIsRefusedAndSoIsALinkedWorld) {
  fill_server();
  const std::string id = made("world").id;
  const Tree backed_up = tree("backups/worlds/" + id);
  const fs::path other = root_ / "other disk";
  fs::create_directories(other);
  fs::rename(server_ / "world", other / "world");
  fs::create_directory_symlink(other / "world", server_ / "world");
  put("world/level.dat", "changed through the link");
  fs::rename(server_ / "backups", other / "backups");
  fs::create_directory_symlink(other / "backups", server_ / "backups");
  const Tree outside = snapshot_tree(other);
  const Tree outside_world = snapshot_tree(other / "world");
  const Tree before = server_tree();

  EXPECT_EQ(restore(id).error(), "링크는 따라가지 않습니다: " + (server_ / "backups").string());
  EXPECT_TRUE(same_tree(outside, snapshot_tree(other)));
  EXPECT_TRUE(same_tree(before, server_tree()));

  // The level's folder as a link is no world folder: the restore refuses it, naming it, and
  // leaves the link and what it leads to alone.
  fs::remove(server_ / "backups");
  fs::rename(other / "backups", server_ / "backups");
  EXPECT_EQ(restore(id).error(), "server.properties의 level-name 값이 안전하지 않습니다: world은(는) 월드 폴더가 아닙니다.");
  EXPECT_TRUE(fs::is_symlink(server_ / "world"));
  EXPECT_TRUE(same_tree(snapshot_tree(other / "world"), outside_world));
  EXPECT_TRUE(safety_copies().empty());
  EXPECT_TRUE(leftovers().empty());

  // Made a folder again, it is restored over.
  fs::remove(server_ / "world");
  fs::rename(other / "world", server_ / "world");
  ASSERT_TRUE(restore(id));
  EXPECT_TRUE(same_tree(backed_up, tree("world")));
}

// The listing gives a safety copy the size of what it keeps, as the server held it before the
// restore, its manifest not counted: a world that was a link is kept as the link, and neither it
// nor a copy of nothing counts a byte.
TEST_F(RestoreTest, ASafetyCopyIsListedWithTheSizeOfWhatItKeeps) {
  auto bytes_under = [](const fs::path& path) {
    std::uint64_t total = 0;
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_regular_file(status)) return static_cast<std::uint64_t>(fs::file_size(path));
    if (!fs::is_directory(status)) return total;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
    }
    return total;
  };
  struct Case {
    const char* name;
    const char* kind;
    std::function<void()> prepare;  // after the backup is made
    std::vector<const char*> kept;
    bool counted = true;  // what is kept holds bytes
  };
  const Case cases[] = {
      {"world", "world", [&] { change_server(); }, {"world"}},
      {"full", "full", [&] { change_server(); },
       {"server.jar", "server.properties", "eula.txt", "runtime.json", "core.json", "mods", "world", "world_nether",
        "world_the_end"}},
      {"the nether behind a link", "full",
       [&] {
         fs::rename(server_ / "world_nether", root_ / "elsewhere");
         fs::create_directory_symlink(root_ / "elsewhere", server_ / "world_nether");
         put("world_nether/region/r.1.0.mca", std::string(3000, 'x'));
       },
       {"server.jar", "server.properties", "eula.txt", "runtime.json", "core.json", "mods", "plugins", "world",
        "world_nether", "world_the_end"}},
      {"nothing to keep", "plugins", [&] { fs::remove_all(server_ / "plugins"); }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(server_);
    fs::remove_all(root_ / "elsewhere");
    fs::create_directories(server_);
    fill_server();
    const std::string id = made(c.kind).id;
    c.prepare();
    std::uint64_t before = 0;
    for (const char* item : c.kept) before += bytes_under(server_ / item);
    ASSERT_TRUE(restore(id));
    auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    auto listed = backup::list_backups("srv");
    ASSERT_TRUE(listed) << listed.error();
    auto safety = std::ranges::find(*listed, copies[0].filename().string(), &BackupEntry::id);
    ASSERT_NE(safety, listed->end());
    EXPECT_EQ(safety->sizeBytes, before);
    EXPECT_EQ(safety->sizeBytes, bytes_under(copies[0]) - fs::file_size(copies[0] / "restore-manifest.json"));
    if (c.counted) {
      EXPECT_GT(safety->sizeBytes, 1000u);
    }
  }
}

TEST_F(RestoreTest, JarCopiesAndJarFolders) {
  fill_server();
  auto copy = storage::backup_existing_file(storage::hold_folder(server_).value(), "server.jar", "jars");
  ASSERT_TRUE(copy && *copy);
  put("server.jar", "replaced core");
  ASSERT_TRUE(restore((*copy)->filename().string()));
  EXPECT_EQ(testing_support::read_file(server_ / "server.jar"), "jar bytes");

  // A folder in jars without a server.jar fails, and the rollback gives the server its own back.
  put("backups/jars/jar-20250301-214400/other.txt", "no jar here");
  put("server.jar", "current core");
  auto result = restore("jar-20250301-214400");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(kRolledBack) + "선택한 JAR 백업에 server.jar 파일이 없습니다.");
  EXPECT_EQ(testing_support::read_file(server_ / "server.jar"), "current core");

  // A jar file in a folder of no kind is a jar backup too.
  put("backups/cores/paper-1.21.jar", "kept core");
  ASSERT_TRUE(restore("paper-1.21.jar"));
  EXPECT_EQ(testing_support::read_file(server_ / "server.jar"), "kept core");
}

TEST_F(RestoreTest, AnImportBackupReplacesEachOfItsWorlds) {
  fill_server();
  put("backups/worlds/import-20250301-214400/world/level.dat", "imported away");
  put("backups/worlds/import-20250301-214400/world_nether/DIM-1/n", "nether away");
  const Tree end = tree("world_the_end");
  ASSERT_TRUE(restore("import-20250301-214400"));
  EXPECT_TRUE(same_tree(tree("backups/worlds/import-20250301-214400/world"), tree("world")));
  EXPECT_TRUE(same_tree(tree("backups/worlds/import-20250301-214400/world_nether"), tree("world_nether")));
  EXPECT_TRUE(same_tree(end, tree("world_the_end")));

  // A sub-folder named "backups" would replace every backup, this restore's safety copy too.
  put("backups/worlds/import-20250301-214300/backups/x", "x");
  put("backups/worlds/import-20250301-214300/world/level.dat", "x");
  const Tree before = server_tree();
  const std::size_t copies = safety_copies().size();
  EXPECT_EQ(restore("import-20250301-214300").error(), "월드 폴더 이름이 안전하지 않습니다.");
  EXPECT_TRUE(same_tree(before, server_tree()));
  EXPECT_EQ(safety_copies().size(), copies);

  fs::create_directories(server_ / "backups" / "worlds" / "import-20250301-214200");
  EXPECT_EQ(restore("import-20250301-214200").error(), "복원할 월드 폴더가 백업 안에 없습니다.");
}

TEST_F(RestoreTest, AFullRestoreLeavesTheTenItemsAsTheBackupHasThem) {
  fill_server();
  const std::string id = made("full").id;
  fs::remove_all(server_ / "backups" / "full" / id / "world_the_end");
  fs::remove(server_ / "backups" / "full" / id / "eula.txt");
  const Tree backup = tree("backups/full/" + id);
  change_server();
  const Tree changed = server_tree();

  ASSERT_TRUE(restore(id));
  Tree expected = backup;
  for (const auto& [path, entry] : tree("logs")) expected[path == "." ? "logs" : "logs/" + path] = entry;
  EXPECT_TRUE(same_tree(expected, server_tree()));

  // Everything that was there is in the safety copy, the manifest in target order.
  auto copies = safety_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(testing_support::read_file(copies[0] / "restore-manifest.json"),
            "[\n  \"core.json\",\n  \"eula.txt\",\n  \"mods\",\n  \"runtime.json\",\n  \"server.jar\",\n"
            "  \"server.properties\",\n  \"world\",\n  \"world_nether\",\n  \"world_the_end\"\n]");
  Tree saved = snapshot_tree(copies[0]);
  saved.erase("restore-manifest.json");
  Tree was = changed;
  was.erase("logs");
  was.erase("logs/latest.log");
  EXPECT_TRUE(same_tree(was, saved));
}

TEST_F(RestoreTest, RestoringASafetyCopyIsAFullRestore) {
  fill_server();
  const std::string mods = made("mods").id;
  put("mods/extra.jar", "extra");
  ASSERT_TRUE(restore(mods));
  const fs::path first_safety = safety_copies().at(0);
  const Tree before = server_tree();

  // The safety copy holds only mods: the other nine items are saved, then removed.
  ASSERT_TRUE(restore(first_safety.filename().string()));
  EXPECT_TRUE(fs::exists(server_ / "mods" / "extra.jar"));
  for (const char* gone : {"server.jar", "server.properties", "world", "plugins", "world_the_end"}) {
    EXPECT_FALSE(fs::exists(server_ / gone)) << gone;
  }
  auto copies = safety_copies();
  ASSERT_EQ(copies.size(), 2u);
  const fs::path second = copies[0] == first_safety ? copies[1] : copies[0];
  Tree saved = snapshot_tree(second);
  saved.erase("restore-manifest.json");
  Tree was = before;
  for (auto it = was.begin(); it != was.end();) it = it->first.starts_with("logs") ? was.erase(it) : std::next(it);
  EXPECT_TRUE(same_tree(was, saved));
}

TEST_F(RestoreTest, AModsRestoreIntoAServerWithoutMods) {
  put("mods/a.jar", "a");
  const std::string id = made("mods").id;
  fs::remove_all(server_ / "mods");
  ASSERT_TRUE(restore(id));
  EXPECT_EQ(testing_support::read_file(server_ / "mods" / "a.jar"), "a");
  EXPECT_EQ(testing_support::read_file(safety_copies().at(0) / "restore-manifest.json"), "[]");

  // When the restore fails, the server is left without mods, as it was.
  fs::remove_all(server_ / "mods");
  faults::fail_nth(Step::rename, 1);
  auto result = restore(id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string(kRolledBack) + "Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(server_ / "mods"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RestoreTest, AnInstallTransactionGivesBackModsAndTheirLock) {
  put("mods/old.jar", "old");
  put("modpack-lock.json", R"({"loader":"fabric","minecraftVersion":"1.21.1","mods":[]})");
  const fs::path tx = server_ / "backups" / "mods" / "mods-1740865500000-install-transaction";
  fs::create_directories(tx);
  fs::copy(server_ / "mods", tx / "mods", fs::copy_options::recursive);
  fs::copy(server_ / "modpack-lock.json", tx / "modpack-lock.json");
  const Tree was = server_tree();
  put("mods/new.jar", "new");
  put("modpack-lock.json", R"({"loader":"fabric","minecraftVersion":"1.21.1","mods":[{"name":"x"}]})");

  ASSERT_TRUE(restore(tx.filename().string()));
  EXPECT_TRUE(same_tree(was, server_tree()));
  EXPECT_EQ(testing_support::read_file(safety_copies().at(0) / "restore-manifest.json"),
            "[\n  \"modpack-lock.json\",\n  \"mods\"\n]");
  auto listed = backup::list_backups("srv");
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::ranges::find(*listed, tx.filename().string(), &BackupEntry::id)->kind, "mods");

  // A transaction made before there was a lock removes the lock.
  fs::remove(tx / "modpack-lock.json");
  ASSERT_TRUE(restore(tx.filename().string()));
  EXPECT_FALSE(fs::exists(server_ / "modpack-lock.json"));
  EXPECT_TRUE(fs::exists(server_ / "mods" / "old.jar"));
}

// Every new item is built beside its target before the first target changes; then each target is
// exchanged with its sibling and the old item, now under the sibling's name, moved into the
// safety copy: two renames an item, and the target's name never holds half a tree or nothing.
TEST_F(RestoreTest, EveryReplacementGoesThroughItsSibling) {
  fill_server();
  const std::string id = made("full").id;
  std::vector<std::size_t> siblings;
  bool every_target_there = true;
  faults::before_each_step([&](Step step) {
    if (step != Step::rename) return;
    siblings.push_back(leftovers().size());
    for (std::string_view item : {"server.jar", "mods", "world", "world_nether", "world_the_end"}) {
      every_target_there &= fs::exists(server_ / item);
    }
  });
  ASSERT_TRUE(restore(id));
  faults::before_each_step(nullptr);
  ASSERT_EQ(siblings.size(), 20u);
  EXPECT_EQ(siblings.front(), 10u);  // all ten built first
  EXPECT_EQ(siblings.back(), 1u);    // the last old item on its way into the safety copy
  EXPECT_TRUE(every_target_there);
  EXPECT_TRUE(leftovers().empty());
}

// Every copy, removal and rename of a full restore, and each copy stopped by a full disk, fails in
// turn: the server's files are as before every time, with no sibling left.
TEST_F(RestoreTest, AFailureAtAnyStepLeavesEveryTargetAsBefore) {
  fill_server();
  const std::string id = made("full").id;
  fs::remove_all(server_ / "backups" / "full" / id / "world_the_end");
  change_server();
  const fs::path pristine = root_ / "pristine";
  fs::copy(server_, pristine, fs::copy_options::recursive);
  const Tree before = server_tree();
  auto reset_server = [&] {
    for (const auto& entry : fs::directory_iterator(server_)) {
      if (entry.path().filename() != "backups") fs::remove_all(entry.path());
    }
    fs::remove_all(server_ / "backups" / "pre-restore");
    for (const auto& entry : fs::directory_iterator(pristine)) {
      if (entry.path().filename() != "backups") fs::copy(entry.path(), server_ / entry.path().filename(), fs::copy_options::recursive);
    }
  };

  faults::reset();
  ASSERT_TRUE(restore(id));
  const std::pair<Step, Fault> kinds[] = {{Step::copy, Fault::io_error},
                                          {Step::copy, Fault::disk_full},
                                          {Step::remove, Fault::io_error},
                                          {Step::rename, Fault::io_error}};
  std::map<Step, std::size_t> counts;
  for (Step step : {Step::copy, Step::remove, Step::rename}) counts[step] = faults::count(step);
  EXPECT_GT(counts[Step::copy], 10u);
  // Eight exchanges and the moves of their old items into the safety copy, the rename of the one
  // new item the server lacks (plugins), the move of the one old item the backup lacks.
  EXPECT_EQ(counts[Step::rename], 18u);

  for (const auto& [step, fault] : kinds) {
    for (std::size_t n = 1; n <= counts[step]; ++n) {
      reset_server();
      faults::reset();
      faults::fail_nth(step, n, fault);
      auto result = restore(id);
      const std::string label = fmt::format("step {} #{} fault {}", static_cast<int>(step), n, static_cast<int>(fault));
      ASSERT_FALSE(result) << label;
      EXPECT_TRUE(result.error().starts_with(kRolledBack) ||
                  result.error().starts_with("복원 전 현재 서버 백업에 실패했습니다: "))
          << label << ": " << result.error();
      EXPECT_TRUE(same_tree(before, server_tree())) << label;
      EXPECT_TRUE(leftovers().empty()) << label;
      // Everything moved back out of it, the safety copy is gone: no empty full backup is listed.
      if (result.error().starts_with(kRolledBack)) {
        EXPECT_TRUE(safety_copies().empty()) << label;
      }
    }
  }
}

TEST_F(RestoreTest, AFailedRollbackNamesTheSafetyCopy) {
  fill_server();
  const std::string id = made("world").id;
  faults::fail_nth(Step::rename, 1);
  // The manifest is lost before the rollback reads it.
  faults::before_each_step([&](Step step) {
    if (step != Step::rename) return;
    for (const auto& copy : safety_copies()) fs::remove(copy / "restore-manifest.json");
  });
  auto result = restore(id);
  ASSERT_FALSE(result);
  const auto copies = safety_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(result.error(),
            fmt::format("백업 복원에 실패했고 자동 롤백도 완료하지 못했습니다. 복원 오류: Input/output error (os error 5); "
                        "롤백 오류: No such file or directory (os error 2); 안전 백업: {}",
                        copies[0].string()));
}

// A start from another thread (a schedule) waits for the restore, then runs on the restored files;
// a running server is refused.
class SubfolderListTest : public ::testing::Test {
 protected:
  void SetUp() override { root = testing_support::make_temp_dir("lists"); }
  void TearDown() override { fs::remove_all(root); }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path root;
};

TEST_F(SubfolderListTest, AnImportBackupListsItsWorldFoldersAndRefusesALink) {
  fs::create_directories(root / "worlds" / "import-1");
  touch(root / "worlds" / "import-1" / "file.txt");
  auto server = platform::FolderHandle::open(root);
  ASSERT_TRUE(server);
  auto none = backup::list_backup_world_folders(*server, "worlds/import-1");
  ASSERT_FALSE(none);

  fs::create_directory(root / "worlds" / "import-1" / "world");
  fs::create_directory(root / "worlds" / "import-1" / "world_nether");
  auto found = backup::list_backup_world_folders(*server, "worlds/import-1");
  ASSERT_TRUE(found) << found.error();
  std::sort(found->begin(), found->end());  // the listing's own order is the file system's
  EXPECT_EQ(*found, (std::vector<std::string>{"world", "world_nether"}));

  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "worlds" / "import-1" / "linked");
  auto linked = backup::list_backup_world_folders(*server, "worlds/import-1");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(),
            fmt::format("링크는 따라가지 않습니다: {}", (root / "worlds" / "import-1" / "linked").string()));
}

TEST(RestoreWhileStarting, AStartWaitsForTheRestore) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  storage::file_faults::Scope faults;
  auto server = home.add_server("live", "done\n",
                                {.runtime_json = testing_support::runtime_json()});
  const fs::path folder = server.path;
  testing_support::write_file(folder / "world" / "level.dat", "backed up");
  auto world = backup::create_backup(*app.state, "live", "world", false);
  ASSERT_TRUE(world) << world.error();
  testing_support::write_file(folder / "world" / "level.dat", "changed");

  StartDuringRename start(app, "live");
  auto restored = backup::restore_backup(*app.state, "live", world->id);
  start.finish();
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(testing_support::wait_for_launch(folder));
  EXPECT_EQ(testing_support::read_file(folder / "world" / "level.dat"), "backed up");

  auto refused = app.invoke("restore_backup", fmt::format(R"({{"serverId":"live","backupId":"{}"}})", world->id));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kRunning);
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"live"})"));
}

// A new level name saved while a restore or a world import swaps the level's world in waits for it:
// taken in between, the server would load another world than the one put in place.
TEST(LevelNameSavedDuringASwap, TheSaveWaitsForTheRestoreOrImport) {
  struct Case {
    const char* name;
    std::function<bool(testing_support::TestApp&, const fs::path& folder, const std::string& backup_id)> swap;
  };
  const Case cases[] = {
      {"restore",
       [](testing_support::TestApp& app, const fs::path&, const std::string& id) {
         auto restored = backup::restore_backup(*app.state, "live", id);
         EXPECT_TRUE(restored) << restored.error();
         return restored.has_value();
       }},
      {"world import",
       [](testing_support::TestApp& app, const fs::path& folder, const std::string&) {
         testing_support::write_file(folder.parent_path() / "picked" / "level.dat", "backed up");
         auto imported = files::import_world(*app.state, "live", (folder.parent_path() / "picked").string());
         EXPECT_TRUE(imported) << imported.error();
         return imported.has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RuntimeHome home;
    testing_support::TestApp app;
    storage::file_faults::Scope faults;
    auto server = home.add_server("live", "done\n");
    const fs::path folder = server.path;
    testing_support::write_file(folder / "server.properties", "level-name=world\n");
    testing_support::write_file(folder / "world" / "level.dat", "backed up");
    auto world = backup::create_backup(*app.state, "live", "world", false);
    ASSERT_TRUE(world) << world.error();
    testing_support::write_file(folder / "world" / "level.dat", "changed");

    WaitsDuringStep save(Step::rename, [&] {
      auto saved = app.invoke("save_server_properties",
                              R"({"serverId":"live","payload":{"properties":{"level-name":"other"}}})");
      EXPECT_TRUE(saved) << saved.error();
      return saved.has_value();
    });
    ASSERT_TRUE(c.swap(app, folder, world->id));
    save.finish();
    EXPECT_EQ(testing_support::read_file(folder / "world" / "level.dat"), "backed up");
    EXPECT_THAT(testing_support::read_file(folder / "server.properties"), ::testing::HasSubstr("level-name=other"));
  }
}

// A schedule's backup (it runs on a worker thread) that comes while a restore replaces the items is
// refused, and so is a restore while a backup copies them: a copy taken then would hold some old,
// some new and some missing items. Each runs once the other is done.
TEST(RestoreAndScheduledBackup, NeitherRunsWhileTheOtherWorksOnTheFolder) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  storage::file_faults::Scope faults;
  auto server = home.add_server("live", "done\n");
  const fs::path folder = server.path;
  testing_support::write_file(folder / "world" / "level.dat", "backed up");
  auto world = backup::create_backup(*app.state, "live", "world", false);
  ASSERT_TRUE(world) << world.error();
  testing_support::write_file(folder / "world" / "level.dat", "changed");
  const ScheduleEntry nightly = scheduled_backup("live", "full");

  // At the restore's first rename the old world is gone and the restored one not yet in place.
  std::expected<std::string, std::string> scheduled;
  std::expected<void, std::string> restored;
  {
    OnceDuringStep during(Step::rename, [&] { scheduled = scheduler::execute_schedule_action(app.app, nightly); });
    restored = backup::restore_backup(*app.state, "live", world->id);
    ASSERT_TRUE(during.fired());
  }
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_FALSE(scheduled);
  EXPECT_EQ(scheduled.error(), kBackupBusyText);
  EXPECT_FALSE(fs::exists(folder / "backups" / "full"));
  EXPECT_EQ(testing_support::read_file(folder / "world" / "level.dat"), "backed up");

  // A restore asked for while a backup copies.
  std::expected<void, std::string> restore_during_copy;
  std::expected<BackupEntry, std::string> full;
  {
    OnceDuringStep during(Step::copy, [&] { restore_during_copy = backup::restore_backup(*app.state, "live", world->id); });
    full = backup::create_backup(*app.state, "live", "full", false);
  }
  ASSERT_TRUE(full) << full.error();
  ASSERT_FALSE(restore_during_copy);
  EXPECT_EQ(restore_during_copy.error(), kBackupBusyText);
  EXPECT_EQ(testing_support::read_file(fs::path(full->path) / "world" / "level.dat"), "backed up");

  // Free again: the schedule's backup now runs.
  auto again = scheduler::execute_schedule_action(app.app, nightly);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "full 백업을 만들었습니다.");
}

}  // namespace
}  // namespace backup_test
