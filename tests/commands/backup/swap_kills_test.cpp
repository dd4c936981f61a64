// A restore and a world import of a 20,000-file world, each run in a child process that is killed
// with SIGKILL: at every rename and exchange it takes (through the file layer's seam), and at
// random moments. After every kill the world's name holds the whole old world or the whole new
// one, the old world stands in exactly one place (the world's name, the safety copy or the
// import's backup, or a staged name), and the clean-up of the next listing or backup leaves it in
// the world's name or in a listed backup, with nothing staged left.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "commands/backup/server_home.h"
#include "commands/files/worlds.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/tree_swap.h"
#include "platform/program_file.h"
#include "support/run_program.h"

namespace backup_test {
namespace {

namespace faults = storage::file_faults;

constexpr int kFiles = 20'000;
constexpr int kRandomKills = 12;  // each run copies 20,000 files: enough on a loaded 2-core machine

// The child: one restore or import, as the parent set it up, killed by the parent or by itself at
// its Nth rename or exchange.
TEST(SwapKilledChild, DISABLED_RestoreOrImport) {
  const char* op = std::getenv("QUELLORIN_SWAP_OP");
  if (op == nullptr) GTEST_SKIP();
  const char* at = std::getenv("QUELLORIN_KILL_AT_RENAME");
  const int kill_at = at ? std::atoi(at) : 0;
  faults::Scope seam;
  int renames = 0;
  if (kill_at > 0) {
    faults::before_each_step([&](faults::Step step) {
      if (step == faults::Step::rename && ++renames == kill_at) std::raise(SIGKILL);
    });
  }
  AppState state;
  std::ofstream(std::getenv("QUELLORIN_READY")).put('1');
  if (std::string_view(op) == "restore") {
    auto restored = backup::restore_backup(state, "srv", std::getenv("QUELLORIN_BACKUP_ID"));
    ASSERT_TRUE(restored) << restored.error();
  } else {
    auto imported = files::import_world(state, "srv", std::getenv("QUELLORIN_SOURCE"));
    ASSERT_TRUE(imported) << imported.error();
  }
}

class SwapKills : public ServerHomeTest {
 protected:
  void SetUp() override {
    ServerHomeTest::SetUp();
    picked_ = root_ / "saves" / "Picked";
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = fmt::format("region/{}/{}.mca", i % 200, i);
      put("world/" + file, fmt::format("old {}", i));
      write_text(picked_ / file, fmt::format("new {}", i * 7));
    }
    put("world/level.dat", "old level");
    write_text(picked_ / "level.dat", "new level");
    old_ = tree("world");
    new_ = snapshot_tree(picked_);
  }

  std::map<std::string, std::string> env(const std::string& op) const {
    return {{"LOCALAPPDATA", home_.string()},
            {"QUELLORIN_SWAP_OP", op},
            {"QUELLORIN_READY", (root_ / "child-ready").string()},
            {"QUELLORIN_BACKUP_ID", backup_id_},
            {"QUELLORIN_SOURCE", picked_.string()}};
  }
  // The child until it ends by itself (killed at its Nth rename, or done with 0).
  void run_child(const std::string& op, int kill_at) {
    auto run_env = env(op);
    run_env["QUELLORIN_KILL_AT_RENAME"] = std::to_string(kill_at);
    testing_support::run_program({platform::program_file_path()->string(), "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=SwapKilledChild.DISABLED_RestoreOrImport"},
                                 "", run_env);
  }
  void kill_child_after(const std::string& op, int delay_ms) {
    testing_support::kill_child_test_when_ready("SwapKilledChild.DISABLED_RestoreOrImport", root_ / "child-ready",
                                                delay_ms, env(op));
  }

  // Where the old world may be: the world's name, a safety copy or an import's backup, a staged name.
  std::vector<fs::path> places() const {
    std::vector<fs::path> out{server_ / "world"};
    std::error_code ec;
    for (const char* holder : {"pre-restore", "worlds"}) {
      for (const auto& entry : fs::directory_iterator(server_ / "backups" / holder, ec)) {
        if (holder == std::string_view("pre-restore") || entry.path().filename().string().starts_with("import-")) {
          out.push_back(entry.path() / "world");
        }
      }
    }
    for (const auto& entry : fs::directory_iterator(server_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".folder-")) out.push_back(entry.path());
      if (name.starts_with(".quellorin-world-import-")) out.push_back(entry.path() / "world");
    }
    return out;
  }

  // Whole old or whole new at the world's name; the old one in exactly one place; after the next
  // operation's clean-up, the old one at the world's name or in a listed backup, nothing staged.
  void check_and_reset(const std::string& label) {
    SCOPED_TRACE(label);
    const Tree world = tree("world");
    const bool is_old = world == old_, is_new = world == new_;
    ASSERT_TRUE(is_old || is_new) << "the world's name holds neither world whole";
    int olds = 0;
    for (const auto& place : places()) {
      if (!fs::exists(place) || snapshot_tree(place) != old_) continue;
      ++olds;
      const std::string name = place.filename() == "world" ? place.parent_path().filename().string() : place.filename().string();
      if (name.starts_with(".")) ++old_under_staged_name_;
    }
    EXPECT_EQ(olds, 1);

    // The next listing or backup of the server (here one that then finds no JAR), by turns, first
    // finishes what the killed operation left.
    if (++checks_ % 2 == 0) {
      EXPECT_TRUE(backup::list_backups(state_, "srv"));
    } else {
      EXPECT_EQ(backup::create_backup(state_, "srv", "jar", false).error(), "백업할 server.jar가 없습니다.");
    }
    fs::path kept;
    for (const auto& place : places()) {
      if (place != server_ / "world" && fs::exists(place) && snapshot_tree(place) == old_) kept = place;
    }
    for (const auto& entry : fs::directory_iterator(server_)) {
      const std::string name = entry.path().filename().string();
      if (name == storage::kFolderIdName) continue;  // the folder's identity stays
      EXPECT_FALSE(name.starts_with(".folder-") || name.starts_with(".quellorin-")) << "left: " << name;
    }
    if (is_new) {
      ASSERT_FALSE(kept.empty()) << "the old world is lost";
      auto listed = backup::list_backups("srv");
      ASSERT_TRUE(listed) << listed.error();
      const std::string id = kept.parent_path().filename().string();
      EXPECT_NE(std::ranges::find(*listed, id, &BackupEntry::id), listed->end()) << id << " is not listed";
      if (kept.parent_path().parent_path().filename() == "pre-restore") {
        EXPECT_EQ(testing_support::read_file(kept.parent_path() / "restore-manifest.json"), "[\n  \"world\"\n]");
      }
      // Back to the old world for the next run, by renames.
      fs::remove_all(server_ / "world");
      fs::rename(kept, server_ / "world");
    } else {
      EXPECT_TRUE(kept.empty()) << "a second old world at " << kept;
    }
    fs::remove_all(server_ / "backups" / "pre-restore");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server_ / "backups" / "worlds", ec)) {
      if (entry.path().filename().string().starts_with("import-")) fs::remove_all(entry.path());
    }
    ASSERT_TRUE(tree("world") == old_);
  }

  // One clean run in this process: its length bounds the random kills, its rename count the others.
  std::pair<int, std::size_t> clean_run(const std::function<bool()>& run) {
    faults::Scope seam;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::size_t renames = faults::count(faults::Step::rename);
    check_and_reset("clean run");
    return {static_cast<int>(took.count()), renames};
  }

  void kill_everywhere(const std::string& op, const std::function<bool()>& run) {
    const auto [took_ms, renames] = clean_run(run);
    ASSERT_GE(renames, 2u);
    for (std::size_t n = 1; n <= renames; ++n) {
      run_child(op, static_cast<int>(n));
      check_and_reset(fmt::format("{} killed at rename {}", op, n));
    }
    // Killed between an exchange and the move of the old world into its backup at least once.
    EXPECT_GT(old_under_staged_name_, 0);
    std::mt19937 random(20'000);
    std::uniform_int_distribution<int> delay(0, std::max(1, took_ms));
    for (int round = 0; round < kRandomKills; ++round) {
      const int ms = delay(random);
      kill_child_after(op, ms);
      check_and_reset(fmt::format("{} killed after {} ms", op, ms));
    }
  }

  fs::path picked_;
  std::string backup_id_;
  Tree old_, new_;
  int old_under_staged_name_ = 0;
  int checks_ = 0;
};

TEST_F(SwapKills, AKilledRestoreLeavesAWholeWorldAndKeepsTheOldOne) {
  // A world backup holding the new world.
  const fs::path backup = server_ / "backups" / "worlds" / "world-20250301-214500";
  fs::create_directories(backup.parent_path());
  fs::copy(picked_, backup, fs::copy_options::recursive);
  backup_id_ = backup.filename().string();
  kill_everywhere("restore", [&] { return backup::restore_backup(state_, "srv", backup_id_).has_value(); });
}

TEST_F(SwapKills, AKilledWorldImportLeavesAWholeWorldAndKeepsTheOldOne) {
  kill_everywhere("import", [&] { return files::import_world(state_, "srv", picked_.string()).has_value(); });
}

// A world backup of a 3,000-file world in a child process killed with SIGKILL midway through its
// copy, at its last copy, at the rename that names it and at random moments: no listing shows the
// copy cut short and no restore takes it; the next listing removes it, and a backup that was named
// before the kill is whole.
constexpr int kBackupFiles = 3'000;

TEST(BackupKilledChild, DISABLED_Backup) {
  const char* at = std::getenv("QUELLORIN_KILL_AT_STEP");
  if (at == nullptr) GTEST_SKIP();
  const std::string_view plan(at);
  const auto kind = plan.starts_with("copy:") ? faults::Step::copy : faults::Step::rename;
  const int kill_at = std::atoi(at + plan.find(':') + 1);
  faults::Scope seam;
  int steps = 0;
  if (kill_at > 0) {
    faults::before_each_step([&](faults::Step step) {
      if (step == kind && ++steps == kill_at) std::raise(SIGKILL);
    });
  }
  AppState state;
  std::ofstream(std::getenv("QUELLORIN_READY")).put('1');
  auto made = backup::create_backup(state, "srv", "world", false);
  ASSERT_TRUE(made) << made.error();
}

class BackupKills : public ServerHomeTest {
 protected:
  void SetUp() override {
    ServerHomeTest::SetUp();
    for (int i = 0; i < kBackupFiles; ++i) put(fmt::format("world/region/{}/{}.mca", i % 30, i), fmt::format("region {}", i));
    put("world/level.dat", "level");
    world_ = tree("world");
  }

  std::map<std::string, std::string> env(const std::string& plan) const {
    return {{"LOCALAPPDATA", home_.string()},
            {"QUELLORIN_KILL_AT_STEP", plan},
            {"QUELLORIN_READY", (root_ / "child-ready").string()}};
  }

  std::vector<std::string> in_holder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(server_ / "backups" / "worlds", ec)) names.push_back(entry.path().filename());
    return names;
  }

  // Nothing cut short is listed or restored; the next listing leaves only whole backups.
  void check_and_reset(const std::string& label) {
    SCOPED_TRACE(label);
    auto listed = backup::list_backups("srv");
    ASSERT_TRUE(listed) << listed.error();
    for (const auto& entry : *listed) EXPECT_TRUE(same_tree(world_, snapshot_tree(entry.path))) << entry.id << " is not whole";
    for (const std::string& name : in_holder()) {
      if (!name.starts_with(".")) continue;
      EXPECT_EQ(backup::restore_backup(state_, "srv", name).error(), "백업을 찾을 수 없습니다.") << name;
    }
    ASSERT_TRUE(backup::list_backups(state_, "srv"));
    for (const std::string& name : in_holder()) {
      EXPECT_FALSE(name.starts_with(".")) << "left: " << name;
      EXPECT_TRUE(same_tree(world_, snapshot_tree(server_ / "backups" / "worlds" / name))) << name;
    }
    ASSERT_TRUE(tree("world") == world_);
    fs::remove_all(server_ / "backups");
  }
  Tree world_;
};

TEST_F(BackupKills, ABackupKilledMidwayIsNeverListedAsGoodAndIsRemoved) {
  int took_ms = 0;
  std::size_t copies = 0;
  {
    faults::Scope seam;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(backup::create_backup(state_, "srv", "world", false));
    took_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    copies = faults::count(faults::Step::copy);
    ASSERT_GT(copies, static_cast<std::size_t>(kBackupFiles));
    check_and_reset("clean run");
  }
  // The first copy, one halfway, the last, and the rename that names the whole copy.
  for (const std::string& plan : {fmt::format("copy:1"), fmt::format("copy:{}", copies / 2), fmt::format("copy:{}", copies),
                                  std::string("rename:1")}) {
    testing_support::run_program({platform::program_file_path()->string(), "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=BackupKilledChild.DISABLED_Backup"},
                                 "", env(plan));
    EXPECT_FALSE(in_holder().empty()) << plan << ": the child made nothing";
    check_and_reset("killed at " + plan);
  }
  std::mt19937 random(3'000);
  std::uniform_int_distribution<int> delay(0, std::max(1, took_ms));
  for (int round = 0; round < kRandomKills; ++round) {
    const int ms = delay(random);
    testing_support::kill_child_test_when_ready("BackupKilledChild.DISABLED_Backup", root_ / "child-ready", ms, env("copy:0"));
    check_and_reset(fmt::format("killed after {} ms", ms));
  }
}

}  // namespace
}  // namespace backup_test
