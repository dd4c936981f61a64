// Every multi-step operation on a server folder that promises to undo itself, made to fail at each
// of its file steps in turn: the folder is left as it was (names, bytes and modes), and the answer
// is the operation's own failure or rollback text. Restore and modpack creation have such loops
// of their own (restore_test, modpack_server_reliability_test); here are backups, world import,
// the core JAR's update and rollback, and the market's install and removal. A full disk is a
// child under a file-size limit, for every operation that writes files of any size.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/backup/backups.h"
#include "commands/core/core_files.h"
#include "commands/files/worlds.h"
#include "commands/storage/file_faults.h"
#include "common/clock.h"
#include "common/digest.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/modrinth_services.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
namespace faults = storage::file_faults;
using faults::Fault;
using faults::Step;
using nlohmann::json;
using testing_support::Modes;
using testing_support::same_tree;
using testing_support::Tree;

const std::string kMarketRolledBack = "마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: ";
const std::string kCoreRestored = "코어 다운로드 실패로 이전 JAR를 복원했습니다: ";
const std::string kWorldRestored = "\n기존 월드는 자동으로 복원했습니다.";

// 2025-03-01 21:45:00 UTC: every run of an operation takes the same time stamps.
const auto kInstant =
    std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours(21) + std::chrono::minutes(45);

struct Plan {
  Step step;
  std::size_t nth;
  Fault fault;
};

std::string label(const Plan& plan) {
  static const char* const steps[] = {"copy", "remove", "rename"};
  return fmt::format("{} #{}{}", steps[static_cast<int>(plan.step)], plan.nth,
                     plan.fault == Fault::disk_full ? " (disk full)" : "");
}

std::string fault_text(const Plan& plan) {
  return plan.fault == Fault::disk_full ? "No space left on device (os error 28)" : "Input/output error (os error 5)";
}

// The driver writes its answer as one line.
std::string first_line(const std::string& out) { return out.substr(0, out.find('\n')); }

std::string text_of(const dispatch::Reply& reply) { return reply ? "<success> " + *reply : reply.error(); }

class RollbackFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ServerOptions options;
    options.minecraft_version = "1.20.1";
    options.jar_file = std::nullopt;  // the fake server's JAR is larger than a full disk allows
    server_ = home_.add_server("srv", "done\n", options);
    folder_ = server_.path;
    put("server.jar", "jar bytes");
    put("server.properties", "level-name=world\n");
    put("eula.txt", "eula=true\n");
    put("logs/latest.log", "[Server thread/INFO]: Done\n");
    put("start.sh", "#!/bin/sh\nexec java -jar server.jar\n", fs::perms(0755));
    put("mods/a.jar", "mod a");
    put("plugins/Hand.jar", "placed by hand");
    put("plugins/Hand/config.yml", "x: 1\n", fs::perms(0600));
    put("world/level.dat", "old level");
    put("world/region/r.0.0.mca", std::string(3000, 'r'));
    put("world/playerdata/a.dat", "player", fs::perms(0600));
    put("world_nether/DIM-1/region/r.0.0.mca", "old nether");
    put("world_the_end/DIM1/region/r.0.0.mca", "old end");
    // The holders that an earlier backup of each kind made: a failure may leave a holder it made.
    for (const char* kind : {"worlds", "mods", "plugins", "jars", "full", "market"}) {
      fs::create_directories(folder_ / "backups" / kind);
    }
  }

  void put(const std::string& relative, std::string_view bytes, std::optional<fs::perms> mode = std::nullopt) {
    testing_support::write_file(folder_ / relative, bytes);
    if (mode) fs::permissions(folder_ / relative, *mode);
  }

  // The server folder as it stands, kept aside: each failing run starts from it again.
  void keep_pristine() {
    pristine_ = home_.root() / "pristine";
    fs::remove_all(pristine_);
    fs::copy(folder_, pristine_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    before_ = whole();
  }
  void back_to_pristine() {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(pristine_)) {
      fs::copy(entry.path(), folder_ / entry.path().filename(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ASSERT_TRUE(same_tree(before_, whole()));
  }

  // The folder's identity file, which a world swap's first journal makes, is no server data.
  Tree whole() const { return testing_support::snapshot_tree(folder_, {".quellorin-folder-id"}, Modes::compare); }
  // Everything but the backups, which keep what a failed operation is told to keep.
  Tree outside_backups() const {
    return testing_support::snapshot_tree(folder_, {"backups", ".quellorin-folder-id"}, Modes::compare);
  }
  Tree pristine_outside_backups() const {
    Tree tree = before_;
    for (auto it = tree.begin(); it != tree.end();) {
      it = it->first == "backups" || it->first.starts_with("backups/") ? tree.erase(it) : std::next(it);
    }
    return tree;
  }

  // The plans that make each file step of a clean run fail in turn: every copy (as an I/O error
  // and as a full disk that stops it half-way), every removal and every rename. The clean run
  // starts from the pristine folder, which is put back afterwards.
  std::vector<Plan> each_step(const std::function<void()>& clean_run) {
    faults::reset();
    clean_run();
    std::vector<Plan> plans;
    for (Step step : {Step::copy, Step::remove, Step::rename}) {
      for (std::size_t n = 1; n <= faults::count(step); ++n) {
        plans.push_back({step, n, Fault::io_error});
        if (step == Step::copy) plans.push_back({step, n, Fault::disk_full});
      }
    }
    faults::reset();
    back_to_pristine();
    return plans;
  }

  dispatch::Reply invoke(const std::string& command, const json& args) { return app_.invoke(command, args.dump()); }

  testing_support::ScopedEnv zone_{"TZ", "UTC"};
  common::clock::ScopedFixed clock_{kInstant};
  testing_support::RuntimeHome home_;
  testing_support::TestApp app_;
  faults::Scope faults_;
  ServerInstance server_;
  fs::path folder_, pristine_;
  Tree before_;
};

// ---- backups ---------------------------------------------------------------------------------

// A failing copy takes the new backup folder away again and answers the copy's own text.
TEST_F(RollbackFaultsTest, ABackupThatFailsAtAnyCopyLeavesNoBackup) {
  keep_pristine();
  for (const char* kind : {"world", "mods", "plugins", "jar", "full"}) {
    auto run = [&] { return backup::create_backup(*app_.state, "srv", kind, false); };
    const auto plans = each_step([&] { ASSERT_TRUE(run()); });
    EXPECT_GE(plans.size(), 2u) << kind;
    for (const Plan& plan : plans) {
      SCOPED_TRACE(fmt::format("{} backup, {}", kind, label(plan)));
      faults::fail_nth(plan.step, plan.nth, plan.fault);
      auto made = run();
      faults::reset();
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), fault_text(plan));
      EXPECT_TRUE(same_tree(before_, whole()));
      back_to_pristine();
    }
  }
}

// ---- world import ------------------------------------------------------------------------------

// Before the swap a failure leaves everything as it was, the backups too; so does a failed swap,
// each exchange and move undone, the import's backup folder left empty and removed.
TEST_F(RollbackFaultsTest, AWorldImportThatFailsAtAnyStepLeavesTheOldWorld) {
  const fs::path save = home_.root() / "saves" / "Picked";
  testing_support::write_file(save / "level.dat", "new level");
  testing_support::write_file(save / "region" / "r.0.0.mca", std::string(2000, 'n'));
  testing_support::write_file(save / "DIM1" / "region" / "r.0.0.mca", "new end");
  testing_support::write_file(save / "session.lock", "held by the game");
  testing_support::write_file(home_.root() / "saves" / "Picked_nether" / "DIM-1" / "r.mca", "new nether");
  keep_pristine();
  const fs::path kept = folder_ / "backups" / "worlds" / "import-20250301-214500";

  auto run = [&] { return files::import_world(*app_.state, "srv", save.string()); };
  const auto plans = each_step([&] { ASSERT_TRUE(run()); });
  int before_swap_failures = 0, swap_failures = 0;
  for (const Plan& plan : plans) {
    SCOPED_TRACE(label(plan));
    faults::fail_nth(plan.step, plan.nth, plan.fault);
    auto imported = run();
    faults::reset();
    const std::string x = fault_text(plan);
    if (imported) {
      // Failed removals of the staged session.lock and of the emptied staging folder are ignored.
      EXPECT_EQ(plan.step, Step::remove);
      bool staging_left = false;
      for (const auto& entry : fs::directory_iterator(folder_)) {
        staging_left |= entry.path().filename().string().starts_with(".quellorin-world-import-");
      }
      EXPECT_TRUE(fs::exists(folder_ / "world" / "session.lock") || staging_left);
    } else if (imported.error().ends_with(kWorldRestored)) {
      ++swap_failures;
      EXPECT_TRUE(imported.error() == "기존 월드 폴더를 교체하지 못했습니다: " + x + kWorldRestored ||
                  imported.error() == "새 월드를 적용하지 못했습니다: " + x + kWorldRestored)
          << imported.error();
      // The old worlds are back in place, so the import's backup folder, left empty, is gone.
      EXPECT_TRUE(same_tree(before_, whole()));
      EXPECT_FALSE(fs::exists(kept));
    } else {
      ++before_swap_failures;
      const std::vector<std::string> before_swap = {
          "월드 파일 복사에 실패했습니다: " + x, "네더 월드 복사에 실패했습니다: " + x,
          "엔드 월드 복사에 실패했습니다: " + x, "기존 월드 백업에 실패했습니다: " + x};
      EXPECT_NE(std::find(before_swap.begin(), before_swap.end(), imported.error()), before_swap.end())
          << imported.error();
      EXPECT_TRUE(same_tree(before_, whole()));
    }
    back_to_pristine();
  }
  EXPECT_GE(before_swap_failures, 8);  // the world's and the nether's files, each also cut short
  EXPECT_EQ(swap_failures, 5);         // two exchanges, three moves into the backup
}

// ---- core update and rollback --------------------------------------------------------------------

class CoreRollbackFaultsTest : public RollbackFaultsTest {
 protected:
  void SetUp() override {
    RollbackFaultsTest::SetUp();
    put("server.jar", "old jar");
    put("core.json", core_test::managed_core_json("paper", 495, "1.20.1"));
    put("backups/jars/20250301-214400-server.jar", "kept jar");
    route_core(core_test::valid_jar("new"));
  }
  // PaperMC's newest stable build for 1.20.1 serves `jar`.
  void route_core(const std::string& jar) {
    testing_support::route_paper_build(services_.server, "paper", "1.20.1", 496, jar);
  }
  testing_support::CoreServices services_;
};

// The update keeps a copy of the JAR first, so a failure after it answers the put-back text;
// everything outside the backups is as before, and the kept copy holds the old JAR whole.
TEST_F(CoreRollbackFaultsTest, AnUpdateOrRollbackThatFailsAtAnyStepLeavesTheJarAsItWas) {
  keep_pristine();
  struct Case {
    const char* command;
    std::vector<Plan> extra;  // failing too, from the start (the put-back's own steps)
    std::string prefix;       // of the answer, before the failing step's text
  };
  const Case cases[] = {
      {"update_core", {}, ""},
      // The new JAR cannot be moved in, and the put-back copy fails as well: the old JAR stays.
      {"update_core", {{Step::rename, 2, Fault::io_error}, {Step::copy, 2, Fault::disk_full}}, ""},
      {"rollback_core", {}, ""},
  };
  for (const Case& c : cases) {
    auto run = [&] { return invoke(c.command, {{"serverId", "srv"}}); };
    auto clean_run = [&] {
      auto clean = run();
      ASSERT_TRUE(clean) << clean.error();
    };
    const std::vector<Plan> plans = c.extra.empty() ? each_step(clean_run) : std::vector<Plan>{{}};
    for (const Plan& plan : plans) {
      SCOPED_TRACE(fmt::format("{}, {}", c.command, c.extra.empty() ? label(plan) : "two failures"));
      if (c.extra.empty()) faults::fail_nth(plan.step, plan.nth, plan.fault);
      for (const Plan& extra : c.extra) faults::fail_nth(extra.step, extra.nth, extra.fault);
      auto reply = run();
      const std::size_t copies = faults::count(Step::copy);
      faults::reset();
      ASSERT_FALSE(reply) << *reply;
      const std::string& text = reply.error();
      if (!c.extra.empty()) {
        EXPECT_EQ(text,
                  "코어 다운로드 실패 후 이전 JAR 복원에도 실패했습니다: 다운로드한 JAR 적용에 실패했습니다: "
                  "Input/output error (os error 5) / No space left on device (os error 28)");
      } else if (std::string_view(c.command) == "rollback_core" || copies == 1) {
        // The rollback, and the update's own copy of the JAR, answer the file system's text.
        EXPECT_EQ(text, fault_text(plan));
      } else {
        EXPECT_TRUE(text.starts_with(kCoreRestored) && text.ends_with(fault_text(plan))) << text;
      }
      EXPECT_TRUE(same_tree(pristine_outside_backups(), outside_backups()));
      if (std::string_view(c.command) == "update_core" && c.extra.empty() && copies == 1) {
        EXPECT_TRUE(same_tree(before_, whole()));  // no half copy among the kept JARs
      }
      back_to_pristine();
    }
  }
}

// ---- market install and removal -------------------------------------------------------------------

class MarketRollbackFaultsTest : public RollbackFaultsTest {
 protected:
  // The project "alpha" at one version, whose one file is `file_name`.
  void publish(const std::string& version, const std::string& file_name) {
    auto file = modrinth_.serve_file("/data/alpha/" + version + "/" + file_name, testing_support::small_jar(version));
    modrinth_.publish(testing_support::modrinth_project("alpha", "Title alpha"),
                      json::array({testing_support::modrinth_version(
                          version, "alpha", json::array({testing_support::modrinth_file(file, file_name)}))}));
    fs::remove_all(home_.root() / "home" / "Quellorin" / ".quellorin-cache");
  }
  testing_support::ModrinthServices modrinth_;
};

// A failure while the transaction copy is made changes nothing and is answered as it is; every
// failure after it is rolled back to the copy and answered with the rollback text.
TEST_F(MarketRollbackFaultsTest, AnInstallOrRemovalThatFailsAtAnyStepRestoresFolderAndLock) {
  publish("v1", "alpha-1.jar");
  ASSERT_TRUE(invoke("install_market_item", {{"serverId", "srv"}, {"projectId", "alpha"}}));
  for (const auto& entry : fs::directory_iterator(folder_ / "backups" / "market")) fs::remove_all(entry.path());
  keep_pristine();
  publish("v2", "alpha-2.jar");  // the update replaces the first file

  struct Case {
    const char* command;
    const char* removal_text;
  };
  for (const Case& c : {Case{"install_market_item", "이전 마켓 파일을 정리하지 못했습니다: "},
                        Case{"remove_market_item", "마켓 파일을 삭제하지 못했습니다: "}}) {
    auto run = [&] { return invoke(c.command, {{"serverId", "srv"}, {"projectId", "alpha"}}); };
    const auto plans = each_step([&] {
      auto clean = run();
      ASSERT_TRUE(clean) << clean.error();
    });
    EXPECT_GE(plans.size(), 5u) << c.command;
    for (const Plan& plan : plans) {
      SCOPED_TRACE(fmt::format("{}, {}", c.command, label(plan)));
      faults::fail_nth(plan.step, plan.nth, plan.fault);
      auto reply = run();
      faults::reset();
      if (plan.step == Step::copy) {
        // The folder's three files, then the lock.
        EXPECT_EQ(text_of(reply), (plan.nth <= 3 ? "기존 마켓 폴더를 백업하지 못했습니다: "
                                                 : "기존 마켓 잠금 파일을 백업하지 못했습니다: ") +
                                      fault_text(plan));
      } else {
        EXPECT_EQ(text_of(reply), kMarketRolledBack + c.removal_text + fault_text(plan));
      }
      EXPECT_TRUE(same_tree(pristine_outside_backups(), outside_backups()));
      back_to_pristine();
    }
  }
}

// ---- a full disk ----------------------------------------------------------------------------------

// The headless driver under a file-size limit: every write that would make a file larger than
// 16 KiB fails with EFBIG part-way. Each operation meets a large file where it writes, and fails
// with its own text, leaving the folder as it was.
TEST_F(MarketRollbackFaultsTest, AFullDiskStopsEachOperationWithItsTextAndLeavesTheFolderWhole) {
  constexpr std::uint64_t kLimit = 16 * 1024;
  const std::string big(64 * 1024, 'b');
  const std::string too_large = "File too large (os error 27)";
  // A restore reaches its copy step: the backup holds the large file, the server a small one.
  put("backups/full/full-20250301-214400/world/level.dat", "backed up level");
  put("backups/full/full-20250301-214400/world/region/r.0.0.mca", big);
  // An import meets it in the picked world.
  testing_support::write_file(home_.root() / "saves" / "Large" / "level.dat", "large level");
  testing_support::write_file(home_.root() / "saves" / "Large" / "region" / "r.0.0.mca", big);
  // The market's download is a large JAR.
  auto file =
      modrinth_.serve_file("/data/alpha/v1/alpha.jar", testing_support::ZipBuilder()
                                                           .file("plugin.yml", "name: alpha\nmain: a.A\nversion: 1\n")
                                                           .file("a/A.class", big, testing_support::ZipMethod::stored)
                                                           .bytes());
  modrinth_.publish(testing_support::modrinth_project("alpha", "Title alpha"),
                    json::array({testing_support::modrinth_version(
                        "v1", "alpha", json::array({testing_support::modrinth_file(file, "alpha.jar")}))}));
  // A world backup meets it in the server's world, after the files that fit.
  const std::string level = "world/zz-large.mca";
  keep_pristine();

  struct Case {
    std::string command;
    json args;
    std::string answer;  // the driver's error line
    bool whole;          // the backups too are as before
    std::string large;   // a large file put into the server folder for this case only
  };
  const Case cases[] = {
      {"create_backup", {{"serverId", "srv"}, {"kind", "world"}}, too_large, true, level},
      {"create_backup", {{"serverId", "srv"}, {"kind", "full"}}, too_large, true, level},
      {"restore_backup",
       {{"serverId", "srv"}, {"backupId", "full-20250301-214400"}},
       "백업 복원에 실패해 복원 전 상태로 되돌렸습니다: " + too_large,
       false,
       ""},
      {"import_world",
       {{"serverId", "srv"}, {"sourcePath", (home_.root() / "saves" / "Large").string()}},
       "월드 파일 복사에 실패했습니다: " + too_large,
       true,
       ""},
      {"install_market_item",
       {{"serverId", "srv"}, {"projectId", "alpha"}},
       kMarketRolledBack + "Title alpha 파일을 저장하지 못했습니다: " + too_large,
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    if (!c.large.empty()) put(c.large, big);
    const Tree before = whole();
    const Tree outside = outside_backups();
    auto result = testing_support::run_program({testing_support::headless_driver(), "invoke", c.command, c.args.dump()},
                                               "", {}, kLimit);
    EXPECT_NE(result.exit_code, 0) << result.out;
    EXPECT_EQ(first_line(result.out), c.answer) << result.err;
    EXPECT_TRUE(same_tree(outside, outside_backups()));
    if (c.whole) {
      EXPECT_TRUE(same_tree(before, whole()));
    }
    back_to_pristine();
  }
}

// The core update's download, and the kept JAR a rollback puts back, are larger than the disk
// allows: the update puts the old JAR back, the rollback leaves it in place.
TEST_F(CoreRollbackFaultsTest, AFullDiskDuringAnUpdateOrRollbackLeavesTheJarInPlace) {
  const std::string big = std::string(64 * 1024, 'j');
  route_core(testing_support::ZipBuilder()
                 .file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
                 .file("big.bin", big, testing_support::ZipMethod::stored)
                 .bytes());
  put("backups/jars/20250301-214400-server.jar", big);
  keep_pristine();
  const std::string too_large = "File too large (os error 27)";
  for (const char* command : {"update_core", "rollback_core"}) {
    SCOPED_TRACE(command);
    auto result = testing_support::run_program(
        {testing_support::headless_driver(), "invoke", command, R"({"serverId":"srv"})"}, "", {}, 16 * 1024);
    EXPECT_NE(result.exit_code, 0) << result.out;
    const std::string text = first_line(result.out);
    // The update's put-back text carries the download's failure; the rollback answers the file
    // system's text alone.
    if (std::string_view(command) == "update_core") {
      EXPECT_TRUE(text.starts_with(kCoreRestored) && text.ends_with(too_large)) << text << result.err;
    } else {
      EXPECT_EQ(text, too_large) << result.err;
    }
    EXPECT_TRUE(same_tree(pristine_outside_backups(), outside_backups()));
    back_to_pristine();
  }
}

}  // namespace
