/*
 * Exercises the listing, preview and import of Minecraft worlds on real folders in a temporary
 * server home. Most tests fill the server folder, build a single-player save beside it, run the
 * import and compare whole file trees taken before and after, so a stray or lost file shows up as
 * well as a wrong text. A fixed clock makes the names of backup and staging folders predictable,
 * and injected rename failures drive the rollback paths. The last two tests use a full app instead
 * of the fixture, to run a server start or a scheduled backup in the middle of an import.
 */
#include "commands/files/worlds.h"

#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <thread>

#include "commands/backup/backups.h"
#include "commands/backup/server_home.h"
#include "commands/backup/start_during_step.h"
#include "commands/models/backup_jobs.h"
#include "commands/scheduler/schedule_runs.h"
#include "commands/server/launch.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/registry.h"
#include "commands/storage/special_files.h"
#include "common/clock.h"
#include "support/fake_server.h"
#include "support/run_program.h"

namespace files_test {
namespace {

using namespace backup_test;
namespace faults = storage::file_faults;
using faults::Step;

// Refusals compared word for word: the server must be fully stopped first, the picked folder is
// the one already in use, and the level-name in server.properties is not acceptable as a folder
// name.
constexpr const char* kNotStopped = "서버를 완전히 종료한 뒤 월드를 변경할 수 있습니다.";
constexpr const char* kSameWorld = "현재 서버가 사용 중인 월드와 같은 폴더입니다. 다른 월드를 선택하세요.";
constexpr const char* kUnsafeLevel = "server.properties의 level-name 값이 안전하지 않습니다.";

// Works on the server registered as "srv", whose folder is server_. Saves are built under root_,
// outside that folder, so a snapshot of the server never includes the source of the import.
class WorldsTest : public ServerHomeTest {
 protected:
  // A single-player save: nether and end inside, player files, the game's lock.
  fs::path make_save(const std::string& name = "My World") {
    // The contents add up to 49 bytes (10 + 11 + 11 + 8 + 1 + 1 + 3 + 4), a number several tests
    // expect. Changing any text here changes those expectations too. a.dat_old is there to show
    // that it is not counted as a player file.
    const fs::path save = root_ / "saves" / name;
    write_text(save / "level.dat", "save level");
    write_text(save / "region" / "r.0.0.mca", "save region");
    write_text(save / "DIM-1" / "region" / "r.0.0.mca", "save nether");
    write_text(save / "DIM1" / "region" / "r.0.0.mca", "save end");
    write_text(save / "playerdata" / "a.dat", "a");
    write_text(save / "playerdata" / "b.dat", "b");
    write_text(save / "playerdata" / "a.dat_old", "old");
    write_text(save / "session.lock", "lock");
    return save;
  }
  // Rewrites the stored record only; the table of running servers in state_ is untouched, so a
  // test can make the two disagree. The record must exist, since the lookup is dereferenced
  // unchecked. A failed ASSERT leaves just this helper, not the calling test.
  void set_status(const std::string& status) {
    auto record = storage::find_server_by_id("srv");
    record->status = status;
    ASSERT_TRUE(storage::upsert_server(*record));
  }
  std::expected<WorldImportResult, std::string> import(const fs::path& source) {
    return files::import_world(state_, "srv", source.string());
  }
  // Looks at the top level of the server folder only, where an import builds its copy before the
  // swap. Tests expect an empty result after success and after failure alike.
  std::vector<std::string> staging_folders() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(server_)) {
      if (entry.path().filename().string().starts_with(".quellorin-world-import-")) out.push_back(entry.path());
    }
    return out;
  }

  faults::Scope faults_;
  // Fixes the time stamp used in folder names, here 20250301-214500. Each import within one test
  // therefore gets the same backup and staging names, which matters to tests that import more than
  // once.
  common::clock::ScopedFixed clock_{kBackupInstant};
};

TEST_F(WorldsTest, TheListKeepsWorldFoldersByNameWithTheirDimensions) {
  fill_server();
  put("legend/level.dat", "a world whose name holds end");
  // World2 and worldedit.txt must both stay out of the list: the first is a folder without
  // level.dat, the second has a name starting with "world" but is no folder.
  put("World2/region/r.0.0.mca", "no level.dat, capital W");
  put("worldedit.txt", "a file");
  auto worlds = files::list_worlds("srv");
  ASSERT_TRUE(worlds) << worlds.error();
  std::vector<std::string> seen;
  for (const auto& world : *worlds) seen.push_back(world.name + " " + world.dimension);
  // The dimension label follows from the name: "legend" is labelled as the end merely because it
  // contains "end". It also sorts before "world", which is why the checks below read index 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"legend 엔드", "world 오버월드", "world_nether 네더", "world_the_end 엔드"}));
  EXPECT_EQ((*worlds)[1].sizeBytes, 5005u);
  EXPECT_EQ((*worlds)[1].path, (server_ / "world").string());
  EXPECT_TRUE((*worlds)[1].modifiedAt.has_value());
  EXPECT_EQ(files::list_worlds("nobody").error(), "서버를 찾을 수 없습니다.");
}

// Goes through the driver in a child process, because the start folder depends on environment
// variables that have to differ from case to case. QUELLORIN_TEST_PICK stands for the user's
// choice, and the driver reports the dialog it would have opened on stderr.
TEST_F(WorldsTest, ThePickerShowsItsTitleAndStartFolderAndPreviewsThePick) {
  const fs::path save = make_save();
  const fs::path appdata = root_ / "appdata", home = root_ / "userhome";
  fs::create_directories(appdata / ".minecraft" / "saves");
  fs::create_directories(home / ".minecraft" / "saves");
  struct Case {
    std::map<std::string, std::string> env;
    std::string start;
  };
  // The order of preference: an existing saves folder under APPDATA wins over the one under HOME,
  // an empty APPDATA falls through to HOME, and when neither folder exists the dialog gets an
  // empty start.
  const Case cases[] = {
      {{{"APPDATA", appdata.string()}, {"HOME", home.string()}}, (appdata / ".minecraft" / "saves").string()},
      {{{"APPDATA", ""}, {"HOME", home.string()}}, (home / ".minecraft" / "saves").string()},
      {{{"APPDATA", (root_ / "none").string()}, {"HOME", (root_ / "none").string()}}, ""},
  };
  for (const Case& c : cases) {
    auto env = c.env;
    env["LOCALAPPDATA"] = home_.string();
    env["QUELLORIN_TEST_PICK"] = save.string();
    auto run = testing_support::run_program({testing_support::headless_driver(), "invoke", "select_world_folder", "{}"},
                                            "", env);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The paths are pasted into the JSON unescaped, so this match holds only while the temporary
    // paths contain no quotes or backslashes.
    const std::string shown = std::string(R"({"shell":"pick_folder","title":")") + std::string(files::kPickWorldTitle) +
                              R"(","start":")" + c.start + "\"}";
    EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
    // The 49 bytes are the whole save, session.lock included. Two player files are counted out of
    // three, as a.dat_old does not have the .dat extension.
    EXPECT_EQ(nlohmann::json::parse(run.out),
              nlohmann::json({{"sourcePath", save.string()}, {"name", "My World"}, {"sizeBytes", 49},
                              {"hasNether", true}, {"hasEnd", true}, {"playerDataCount", 2}}));
  }
  // Cancelled: null.
  auto cancelled = testing_support::run_program(
      {testing_support::headless_driver(), "invoke", "select_world_folder", "{}"}, "", {{"LOCALAPPDATA", home_.string()}});
  EXPECT_EQ(cancelled.out, "null\n");

  // Siblings count for a server world; a folder without level.dat is no world.
  put("elsewhere/survival/level.dat", "l");
  // An empty folder with the right suffix is enough for hasEnd; its contents are not required.
  fs::create_directories(server_ / "elsewhere" / "survival_the_end");
  // The trailing slash is deliberate: fs::path::filename() is empty for such a path, yet the name
  // must still come out as "survival".
  auto preview = files::inspect_world_folder(server_ / "elsewhere" / "survival/");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->name, "survival");
  EXPECT_FALSE(preview->hasNether);
  EXPECT_TRUE(preview->hasEnd);
  EXPECT_EQ(preview->playerDataCount, 0u);
  EXPECT_EQ(files::inspect_world_folder(server_ / "elsewhere").error(),
            "Minecraft 월드 폴더가 아닙니다. level.dat 파일이 들어 있는 폴더를 선택하세요.");
}

TEST_F(WorldsTest, ASaveReplacesTheWorldAndItsOldDimensionsAreKeptInTheBackup) {
  fill_server();
  // Taken before the import, which moves these folders into the backup; afterwards there would be
  // nothing left here to compare with.
  const Tree old_world = tree("world"), old_nether = tree("world_nether"), old_end = tree("world_the_end");
  const fs::path save = make_save();
  set_status("error");  // a crashed server may take a world

  auto result = import(save);
  ASSERT_TRUE(result) << result.error();
  const fs::path backup = server_ / "backups" / "worlds" / "import-20250301-214500";
  // Comparing the serialized text pins the field names and their order as well as the values. The
  // size is still 49 although the 4 bytes of session.lock are not copied, so it describes the
  // picked folder and not the result.
  EXPECT_EQ(json::to_compact(*result),
            R"({"worldName":"world","backupPath":)" + nlohmann::json(backup.string()).dump() +
                R"(,"sizeBytes":49,"importedDimensions":["오버월드","네더","엔드"],)"
                R"("message":"기존 월드를 백업하고 선택한 월드로 교체했습니다."})");
  // The save keeps its nether and end inside as DIM-1 and DIM1, so the new world must equal the
  // save minus its lock, and the separate world_nether and world_the_end folders must be gone.
  Tree expected = snapshot_tree(save);
  expected.erase("session.lock");
  EXPECT_TRUE(same_tree(expected, tree("world")));
  EXPECT_FALSE(fs::exists(server_ / "world_nether"));
  EXPECT_FALSE(fs::exists(server_ / "world_the_end"));
  EXPECT_TRUE(same_tree(old_world, snapshot_tree(backup / "world")));
  EXPECT_TRUE(same_tree(old_nether, snapshot_tree(backup / "world_nether")));
  EXPECT_TRUE(same_tree(old_end, snapshot_tree(backup / "world_the_end")));
  EXPECT_TRUE(staging_folders().empty());
  EXPECT_TRUE(fs::exists(save / "session.lock"));  // the source is left alone
}

// Each replaced world's own Paper settings, in the scheme the server's files use, go into the new
// world where the picked one brings none of its own; the import's backup keeps them too.
TEST_F(WorldsTest, EachReplacedWorldsPaperSettingsGoIntoTheNewWorld) {
  // One layout of the settings files. With 1.21.4 each dimension has a folder of its own next to
  // the world, with 26.1 all three lie under world/dimensions.
  struct Scheme {
    const char* version;
    std::array<const char*, 3> files;  // the overworld's, the nether's and the end's
  };
  const Scheme schemes[] = {
      {"1.21.4", {"world/paper-world.yml", "world_nether/paper-world.yml", "world_the_end/paper-world.yml"}},
      {"26.1",
       {"world/dimensions/minecraft/overworld/paper-world.yml", "world/dimensions/minecraft/the_nether/paper-world.yml",
        "world/dimensions/minecraft/the_end/paper-world.yml"}},
  };
  for (const Scheme& scheme : schemes) {
    SCOPED_TRACE(scheme.version);
    // Both schemes import at the same fixed time, so the backup of the first round would sit under
    // the name the second one needs. Removing the server folder clears it along with the old
    // worlds.
    fs::remove_all(server_);
    fs::remove_all(root_ / "saves");
    fill_server();
    auto record = storage::find_server_by_id("srv").value();
    record.minecraftVersion = scheme.version;
    ASSERT_TRUE(storage::upsert_server(record));
    put(scheme.files[0], "anticheat:\n  anti-xray:\n    enabled: true\n");
    put(scheme.files[1], "anticheat:\n  anti-xray:\n    update-radius: 1\n");
    put(scheme.files[2], "anticheat:\n  anti-xray:\n    enabled: false\n");
    const fs::path save = make_save();
    // The picked world's own overworld file stays its own.
    const fs::path own = fs::path(scheme.files[0]).lexically_relative("world");
    write_text(save / own, "the save's own\n");

    auto imported = import(save);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(read_text(server_ / "world" / "level.dat"), "save level");
    EXPECT_EQ(read_text(server_ / scheme.files[0]), "the save's own\n");
    // Under 1.21.4 this file lies in world_nether, a folder the save does not bring because its
    // nether is inside. The folder must therefore exist again after the swap just to carry the
    // settings; the same goes for the end below.
    EXPECT_EQ(read_text(server_ / scheme.files[1]), "anticheat:\n  anti-xray:\n    update-radius: 1\n");
    EXPECT_EQ(read_text(server_ / scheme.files[2]), "anticheat:\n  anti-xray:\n    enabled: false\n");
    const fs::path backup = *imported->backupPath;
    EXPECT_EQ(read_text(backup / scheme.files[0]), "anticheat:\n  anti-xray:\n    enabled: true\n");
    EXPECT_EQ(read_text(backup / scheme.files[1]), "anticheat:\n  anti-xray:\n    update-radius: 1\n");
  }
}

TEST_F(WorldsTest, AServerWorldBringsItsSiblingsUnderTheLevelName) {
  // The commented line must be skipped and the empty value must fall back to "world", the name
  // expected in the result.
  put("server.properties", "#level-name=commented\nlevel-name=\n");
  put("elsewhere/survival/level.dat", "survival");
  put("elsewhere/survival/session.lock", "lock");
  put("elsewhere/survival_nether/DIM-1/r.mca", "survival nether");
  put("elsewhere/survival_nether/session.lock", "lock");
  // A staging folder left by an import of the same second goes first.
  put(".quellorin-world-import-20250301-214500/world/leftover.txt", "left");

  auto result = import(server_ / "elsewhere" / "survival");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->worldName, "world");
  // No world was in place before, so there is nothing to back up: no path, a different message
  // and, further down, no backups/worlds folder at all.
  EXPECT_EQ(result->backupPath, std::nullopt);
  EXPECT_EQ(result->message, "선택한 월드를 서버에 적용했습니다.");
  EXPECT_EQ(result->importedDimensions, (std::vector<std::string>{"오버월드", "네더"}));
  // The siblings are renamed after the server's level name, survival_nether becoming world_nether,
  // and session.lock is dropped from each of them, not only from the overworld.
  EXPECT_TRUE(same_tree(testing_support::tree_of_files({{"level.dat", "survival"}}), tree("world")));
  EXPECT_TRUE(same_tree(testing_support::tree_of_files({{"DIM-1/r.mca", "survival nether"}}), tree("world_nether")));
  EXPECT_FALSE(fs::exists(server_ / "backups" / "worlds"));
  EXPECT_TRUE(staging_folders().empty());

  // "level-name" is read with its blanks trimmed and as one name; "world2/" is "world2".
  put("server.properties", "level-name = world2/ \n");
  EXPECT_EQ(files::level_name(server_), "world2");
}

TEST_F(WorldsTest, RefusalsComeBeforeAnythingIsCopied) {
  fill_server();
  const fs::path save = make_save();
  // These level.dat files make the server folder, its parent and the nether count as worlds.
  // Without them the last cases would be refused for a missing level.dat and would never reach the
  // check for the world in use.
  put("level.dat", "the server folder itself looks like a world");
  write_text(root_ / "level.dat", "so does the folder that holds it");
  put("world_nether/level.dat", "a nether that looks like a world");
  const Tree before = tree(".");
  // Empty properties stand for "level-name=world". in_table enters the server as running while its
  // record says stopped, so that either source alone is shown to be enough for a refusal.
  struct Case {
    std::string name, properties, status;
    bool in_table;
    fs::path source;
    std::string error;
  };
  // The source with ".." in it names the nether in a roundabout way, so a plain comparison of path
  // texts would miss it. The final two cases are folders that contain the world, where a copy
  // would take in its own destination.
  const Case cases[] = {
      {"running", "", "stopped", true, save, kNotStopped},
      {"record says running", "", "running", false, save, kNotStopped},
      {"record says stopping", "", "stopping", false, save, kNotStopped},
      {"missing source", "", "stopped", false, root_ / "missing", "선택한 월드 폴더를 찾을 수 없습니다."},
      {"no world", "", "stopped", false, root_ / "saves",
       "Minecraft 월드 폴더가 아닙니다. level.dat 파일이 들어 있는 폴더를 선택하세요."},
      {"dots", "level-name=..\n", "stopped", false, save, kUnsafeLevel},
      {"backslash", "level-name=a\\\\b\n", "stopped", false, save, kUnsafeLevel},  // Java reads the name a\b
      {"drive", "level-name=C:x\n", "stopped", false, save, kUnsafeLevel},
      {"the world in use", "", "stopped", false, server_ / "world", kSameWorld},
      {"its nether", "", "stopped", false, server_ / "world_nether" / ".." / "world_nether", kSameWorld},
      {"the server folder", "", "stopped", false, server_, kSameWorld},
      {"a folder holding it", "", "stopped", false, root_, kSameWorld},
  };
  for (const Case& c : cases) {
    put("server.properties", c.properties.empty() ? "level-name=world\n" : c.properties);
    set_status(c.status);
    if (c.in_table) state_.servers.lock()->emplace("srv", RunningServer{});
    auto result = import(c.source);
    // Emptied before the assertions, since a leftover entry would make every following case fail
    // as "running".
    state_.servers.lock()->clear();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // The loop itself rewrites this file for each case, so it is put back to the usual content
  // before the snapshots are compared; any difference left would come from an import.
  put("server.properties", "level-name=world\n");
  EXPECT_TRUE(same_tree(before, tree(".")));

  // Comes after the last use of the table, because taking the lock now reports an error. The
  // import must pass that error on as its result.
  state_.servers.poison_for_test();
  set_status("stopped");
  EXPECT_EQ(import(save).error(), "poisoned lock: another task failed inside");
}

// A picked world with a link inside would carry what it points to (a private key, a whole home
// folder) into the server and every later backup; a FIFO in it blocked the import for ever. Each
// is refused naming the entry, before the server's world is touched.
TEST_F(WorldsTest, APickedWorldWithALinkOrASpecialFileInsideIsRefusedNamingIt) {
  fill_server();
  write_text(root_ / "home" / ".ssh" / "id_ed25519", "private key");
  const fs::path save = make_save();
  const fs::path nether = save.parent_path() / "My World_nether";
  const Tree before = tree(".");
  const std::string link_text = "폴더 안의 링크는 가져올 수 없습니다: ";
  const std::string special_text = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: ";
  struct Case {
    std::string name;
    fs::path entry;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  // Both helpers return a function that creates the entry later, at the path given by the case, so
  // that the table can be built before any entry exists.
  auto link_to = [](fs::path target) { return [target](const fs::path& at) { fs::create_symlink(target, at); }; };
  auto special = [](SpecialFile kind) { return [kind](const fs::path& at) { ASSERT_TRUE(make_special_file(kind, at)); }; };
  const Case cases[] = {
      {"link to a folder", save / "data2", link_to(root_ / "home" / ".ssh"), "월드 파일 복사에 실패했습니다: " + link_text},
      {"link to a file", save / "region" / "r.1.0.mca", link_to(root_ / "home" / ".ssh" / "id_ed25519"),
       "월드 파일 복사에 실패했습니다: " + link_text},
      {"dangling link", save / "DIM-1" / "gone", link_to(root_ / "nowhere"), "월드 파일 복사에 실패했습니다: " + link_text},
      {"link in the nether beside it", nether / "DIM-1" / "data", link_to(root_ / "home"),
       "네더 월드 복사에 실패했습니다: " + link_text},
      {"fifo", save / "playerdata" / "pipe", special(SpecialFile::fifo), "월드 파일 복사에 실패했습니다: " + special_text},
      {"socket", save / "socket", special(SpecialFile::socket), "월드 파일 복사에 실패했습니다: " + special_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.entry.parent_path());
    // Every case gets a nether beside the save, though the save already has one inside. It is part
    // of the import all the same, as the case with a link in it shows by its own error text.
    write_text(nether / "DIM-1" / "r.mca", "nether");
    c.make(c.entry);
    auto preview = files::inspect_world_folder(save);
    ASSERT_TRUE(preview) << preview.error();
    // The total stays at 49 although the nether beside the save holds 6 more bytes: the preview
    // measures the picked folder alone.
    EXPECT_EQ(preview->sizeBytes, 49u);  // nothing through the entry
    auto result = import(save);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error + c.entry.string());
    EXPECT_TRUE(same_tree(before, tree(".")));
    EXPECT_TRUE(staging_folders().empty());
    // Removes the link itself and not its target. The save has to be back to its first state, or
    // the next case would be refused because of this entry.
    fs::remove(c.entry);
    fs::remove_all(nether);
  }
  // A world that is itself a link (kept on another disk) and a sibling nether that is one are
  // copied through.
  fs::rename(save, root_ / "other disk");
  fs::create_directory_symlink(root_ / "other disk", save);
  write_text(root_ / "other nether" / "DIM-1" / "r.mca", "nether");
  // The sibling is named after the link's target, "other disk", and lies next to it. This shows
  // that siblings are looked for beside the resolved folder and not beside the link that was
  // picked.
  fs::create_directory_symlink(root_ / "other nether", root_ / "other disk_nether");
  auto result = import(save);
  ASSERT_TRUE(result) << result.error();
  Tree expected = snapshot_tree(root_ / "other disk");
  expected.erase("session.lock");
  EXPECT_TRUE(same_tree(expected, tree("world")));
  EXPECT_TRUE(same_tree(snapshot_tree(root_ / "other nether"), tree("world_nether")));
}

// Runs three imports that fail at different renames. All share one backup name because of the
// fixed clock, so the first two must remove their backup folder for the next to start from the
// same state.
TEST_F(WorldsTest, AFailedSwapPutsTheOldWorldBack) {
  fill_server();
  const fs::path save = make_save();
  // The folder's identity file, which the first journal makes, is no server data.
  const std::set<std::string> not_data = {"backups", ".quellorin-folder-id"};
  const Tree before = tree(".", not_data), old_world = tree("world");
  const std::string backup = (server_ / "backups" / "worlds" / "import-20250301-214500").string();

  // The save holds its nether and end: the world is exchanged and set aside (renames 1, 2), the
  // old nether and end only set aside (3, 4).
  faults::fail_nth(Step::rename, 3);
  auto aside = import(save);
  ASSERT_FALSE(aside);
  EXPECT_EQ(aside.error(), "기존 월드 폴더를 교체하지 못했습니다: Input/output error (os error 5)\n기존 월드는 자동으로 복원했습니다.");
  EXPECT_TRUE(same_tree(before, tree(".", not_data)));
  EXPECT_FALSE(fs::exists(backup));  // emptied again, so no empty backup is listed

  // Rename numbers are counted anew for each import; without the reset the failures set below
  // would not fall on the intended steps.
  faults::reset();
  faults::fail_nth(Step::rename, 1);
  auto exchange = import(save);
  ASSERT_FALSE(exchange);
  // Failing on the very first rename gives another text than before: here the new world could not
  // be put in place, above an old folder could not be set aside.
  EXPECT_EQ(exchange.error(), "새 월드를 적용하지 못했습니다: Input/output error (os error 5)\n기존 월드는 자동으로 복원했습니다.");
  EXPECT_TRUE(same_tree(before, tree(".", not_data)));
  EXPECT_FALSE(fs::exists(backup));  // emptied again, so no empty backup is listed

  // The restore fails too: the text names the backup, which holds the old world.
  faults::reset();
  faults::fail_nth(Step::rename, 3);
  faults::fail_nth(Step::rename, 4);  // the first step back: the world's exchange
  auto both = import(save);
  ASSERT_FALSE(both);
  // Three parts, one per line: why the swap failed, why the restore failed, and where the old
  // world can be found. Only here does the backup stay, as it now holds the sole copy of the old
  // world.
  EXPECT_EQ(both.error(), "기존 월드 폴더를 교체하지 못했습니다: Input/output error (os error 5)\n"
                          "자동 복원에도 실패했습니다: Input/output error (os error 5)\n백업 위치: " + backup);
  EXPECT_TRUE(same_tree(old_world, snapshot_tree(fs::path(backup) / "world")));
  EXPECT_TRUE(staging_folders().empty());
}

// The order is by character code, so capitals come first: 'W' is 0x57 and 'w' is 0x77. Ignoring
// case would put "world" before "World_nether" instead.
TEST(WorldOrder, WorldsByName) {
  std::vector<WorldEntry> worlds(3);
  worlds[0].name = "world";
  worlds[1].name = "World_nether";
  worlds[2].name = "world_the_end";
  files::sort_worlds_by_name(worlds);
  EXPECT_EQ(worlds[0].name, "World_nether");
  EXPECT_EQ(worlds[1].name, "world");
  EXPECT_EQ(worlds[2].name, "world_the_end");
}

// A start from another thread waits until the import is done.
TEST(WorldImportWhileStarting, AStartWaitsForTheSwap) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  faults::Scope faults;
  auto server = home.add_server("live", "done\n",
                                {.runtime_json = testing_support::runtime_json()});
  const fs::path folder = server.path;
  testing_support::write_file(folder / "world" / "level.dat", "old");
  const fs::path save = home.root() / "save";
  testing_support::write_file(save / "level.dat", "imported");

  StartDuringRename start(app, "live");
  auto imported = files::import_world(*app.state, "live", save.string());
  // The start has to be over before the checks below, since the second import is refused only once
  // the server counts as running.
  start.finish();
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(testing_support::read_file(folder / "world" / "level.dat"), "imported");

  // The same import that has just succeeded is now refused, which proves that the delayed start
  // really went through.
  auto refused = app.invoke("import_world", nlohmann::json({{"serverId", "live"}, {"sourcePath", save.string()}}).dump());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotStopped);
  // Waits for the launched process before asking for the stop, so the test does not end with a
  // server still coming up.
  ASSERT_TRUE(testing_support::wait_for_launch(folder));
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"live"})"));
}

// A schedule's backup while the import swaps the worlds is refused, as during a restore: at that
// moment the server has no world, and the backup would say it made a whole one.
TEST(WorldImportAndScheduledBackup, ABackupDuringTheSwapIsRefused) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  faults::Scope faults;
  auto server = home.add_server("live", "done\n");
  const fs::path folder = server.path;
  testing_support::write_file(folder / "world" / "level.dat", "old");
  const fs::path save = home.root() / "save";
  testing_support::write_file(save / "level.dat", "imported");

  // Declared outside the block because the callback writes to one of them by reference and both
  // are checked after it ends.
  std::expected<std::string, std::string> scheduled;
  std::expected<WorldImportResult, std::string> imported;
  {
    OnceDuringStep during(Step::rename, [&] {
      scheduled = scheduler::execute_schedule_action(app.app, scheduled_backup("live", "full"));
    });
    imported = files::import_world(*app.state, "live", save.string());
    // Makes sure the callback ran at all; otherwise scheduled would still be its default, which
    // counts as a success with an empty string.
    ASSERT_TRUE(during.fired());
  }
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_FALSE(scheduled);
  EXPECT_EQ(scheduled.error(), kBackupBusyText);
  // The refusal must come before the backup creates its folder, so that no empty or partial backup
  // is left behind.
  EXPECT_FALSE(fs::exists(folder / "backups" / "full"));
  EXPECT_EQ(testing_support::read_file(folder / "world" / "level.dat"), "imported");
}

}  // namespace
}  // namespace files_test
