#include "commands/backup/backups.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "commands/backup/server_home.h"
#include "commands/backup/start_during_step.h"
#include "commands/scheduler/schedule_runs.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/special_files.h"
#include "common/clock.h"
#include "support/fake_server.h"

namespace backup_test {
namespace {

constexpr const char* kRunning = "서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.";
constexpr const char* kUnsupported = "지원하지 않는 백업 종류입니다.";

class BackupTest : public ServerHomeTest {
 protected:
  std::expected<BackupEntry, std::string> create(std::string_view kind, bool allow_running = false) {
    return backup::create_backup(state_, "srv", kind, allow_running);
  }
  std::vector<BackupEntry> listed() {
    auto list = backup::list_backups("srv");
    EXPECT_TRUE(list) << list.error();
    return list.value_or(std::vector<BackupEntry>{});
  }
  common::clock::ScopedFixed clock_{kBackupInstant};
};

TEST_F(BackupTest, RefusalsComeRunningFirstThenKindThenServer) {
  struct Case {
    bool running;
    std::string server, kind, error;
  };
  const Case cases[] = {
      {true, "nobody", "World", kRunning},
      {true, "srv", "world", kRunning},
      {false, "nobody", "World", kUnsupported},
      {false, "srv", " world", kUnsupported},
      {false, "srv", "", kUnsupported},
      {false, "nobody", "world", "서버를 찾을 수 없습니다."},
  };
  fill_server();
  for (const Case& c : cases) {
    if (c.running) state_.servers.lock()->emplace(c.server, RunningServer{});
    auto result = backup::create_backup(state_, c.server, c.kind, false);
    state_.servers.lock()->clear();
    ASSERT_FALSE(result) << c.server << " " << c.kind;
    EXPECT_EQ(result.error(), c.error) << c.server << " " << c.kind;
  }
  EXPECT_FALSE(fs::exists(server_ / "backups"));

  state_.servers.poison_for_test();
  EXPECT_EQ(create("world").error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(backup::list_backups("srv"));  // the listing never looks at the table
}

TEST_F(BackupTest, AMissingSourceFailsAndLeavesNoFolder) {
  // The world is the level name's folder: a folder "world" beside it does not stand in for it.
  put("server.properties", "level-name=survival\n");
  put("world/level.dat", "an old world the server no longer loads");
  put("run.bat", "java -jar forge.jar");
  const std::pair<std::string, std::string> cases[] = {
      {"jar", "백업할 server.jar가 없습니다."},
      {"mods", "백업할 mods 폴더가 없습니다."},
      {"plugins", "백업할 plugins 폴더가 없습니다."},
      {"world", "백업할 survival 폴더가 없습니다."},
  };
  for (const auto& [kind, error] : cases) {
    auto result = create(kind);
    ASSERT_FALSE(result) << kind;
    EXPECT_EQ(result.error(), error);
  }
  for (const char* folder : {"jars", "mods", "plugins", "worlds"}) {
    EXPECT_TRUE(fs::is_empty(server_ / "backups" / folder)) << folder;
  }
}

TEST_F(BackupTest, EachKindHoldsItsSourceDirectly) {
  fill_server();
  const std::string stamp = "20250301-214500";

  auto world = create("world");
  ASSERT_TRUE(world) << world.error();
  const fs::path world_folder = server_ / "backups" / "worlds" / ("world-" + stamp);
  EXPECT_EQ(json::to_compact(*world),
            R"({"id":"world-20250301-214500","serverId":"srv","kind":"world","path":)" +
                nlohmann::json(world_folder.string()).dump() + R"(,"createdAt":"2025-03-01T21:45:00+00:00","sizeBytes":5005})");
  // Only "world": neither its nether nor its end.
  EXPECT_TRUE(same_tree(tree("world"), snapshot_tree(world_folder)));

  auto jar = create("jar");
  ASSERT_TRUE(jar) << jar.error();
  EXPECT_TRUE(same_tree(testing_support::tree_of_files({{"server.jar", "jar bytes"}}), snapshot_tree(jar->path)));
  EXPECT_EQ(jar->sizeBytes, 9u);

  for (const char* kind : {"mods", "plugins"}) {
    auto made = create(kind);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->path, (server_ / "backups" / kind / (std::string(kind) + "-" + stamp)).string());
    EXPECT_TRUE(same_tree(tree(kind), snapshot_tree(made->path)));
  }

  auto full = create("full");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->path, (server_ / "backups" / "full" / ("full-" + stamp)).string());
  EXPECT_TRUE(same_tree(tree(".", {"logs", "backups"}), snapshot_tree(full->path)));
}

// A server whose level name is not "world" had world and full backups without its world (a full
// backup of 20 bytes). They take the level's folders in the layout of "world": its content where
// the content of "world" goes, its nether and end as "world_nether" and "world_the_end".
TEST_F(BackupTest, WorldAndFullBackupsTakeTheLevelNamesWorlds) {
  fill_server();
  put("server.properties", "level-name=Survival Isle\n");
  put("Survival Isle/level.dat", "isle level");
  put("Survival Isle/region/r.0.0.mca", "isle region");
  put("Survival Isle_nether/DIM-1/r.mca", "isle nether");
  put("Survival Isle_the_end/DIM1/r.mca", "isle end");

  auto world = create("world");
  ASSERT_TRUE(world) << world.error();
  EXPECT_TRUE(same_tree(tree("Survival Isle"), snapshot_tree(world->path)));

  auto full = create("full");
  ASSERT_TRUE(full) << full.error();
  Tree expected = tree(".", {"logs", "backups", "world", "world_nether", "world_the_end", "Survival Isle",
                             "Survival Isle_nether", "Survival Isle_the_end"});
  for (const auto& [from, to] : {std::pair{"Survival Isle", "world"}, std::pair{"Survival Isle_nether", "world_nether"},
                                 std::pair{"Survival Isle_the_end", "world_the_end"}}) {
    for (const auto& [path, entry] : tree(from)) expected[path == "." ? to : std::string(to) + "/" + path] = entry;
  }
  EXPECT_TRUE(same_tree(expected, snapshot_tree(full->path)));
}

// Inside the server folder a link is kept as a link (as `cp -a` does), so nothing outside comes
// in through it; a world that is itself a link is refused by the world and the full backup, with
// nothing read through it; a FIFO in the world fails the backup naming it, with no folder left.
TEST_F(BackupTest, LinksInTheWorldStayLinksAndAFifoFailsTheBackup) {
  fill_server();
  write_text(root_ / "home-of-user" / ".ssh" / "id_ed25519", "private key");
  fs::create_directory_symlink(root_ / "home-of-user" / ".ssh", server_ / "world" / "data2");
  auto world = create("world");
  ASSERT_TRUE(world) << world.error();
  EXPECT_TRUE(same_tree(tree("world"), snapshot_tree(world->path)));
  EXPECT_EQ(fs::read_symlink(fs::path(world->path) / "data2"), root_ / "home-of-user" / ".ssh");
  EXPECT_EQ(world->sizeBytes, 5005u);
  fs::remove_all(server_ / "backups");

  fs::rename(server_ / "world", root_ / "other disk");
  fs::create_directory_symlink(root_ / "other disk", server_ / "world");
  // The level's own folder as a link is no world folder; the nether's, in a full backup, is a
  // world that is a link.
  for (const char* kind : {"world", "full"}) {
    auto refused = create(kind);
    ASSERT_FALSE(refused) << kind;
    EXPECT_EQ(refused.error(), "server.properties의 level-name 값이 안전하지 않습니다: world은(는) 월드 폴더가 아닙니다.");
  }
  fs::remove(server_ / "world");
  fs::rename(root_ / "other disk", server_ / "world");
  fs::rename(server_ / "world_nether", root_ / "nether elsewhere");
  fs::create_directory_symlink(root_ / "nether elsewhere", server_ / "world_nether");
  EXPECT_EQ(create("full").error(), "월드 폴더가 링크라서 백업할 수 없습니다: world_nether");
  fs::remove(server_ / "world_nether");
  fs::rename(root_ / "nether elsewhere", server_ / "world_nether");
  fs::remove_all(server_ / "backups");

  ASSERT_TRUE(make_special_file(SpecialFile::fifo, server_ / "world" / "pipe"));
  for (const char* kind : {"world", "full"}) {
    auto failed = create(kind);
    ASSERT_FALSE(failed) << kind;
    EXPECT_EQ(failed.error(),
              "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: " + (server_ / "world" / "pipe").string());
  }
  EXPECT_TRUE(fs::is_empty(server_ / "backups" / "worlds"));
  EXPECT_TRUE(fs::is_empty(server_ / "backups" / "full"));
}

TEST_F(BackupTest, AFullBackupOfNothingIsAnEmptyFolder) {
  auto full = create("full");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->sizeBytes, 0u);
  EXPECT_TRUE(fs::is_directory(full->path));
  EXPECT_TRUE(fs::is_empty(full->path));
}

// Backups of one kind within one second each get a folder of their own, the later one the higher
// suffix (listed first, "-10" before "-9"); one that fails leaves no folder and the others whole.
TEST_F(BackupTest, BackupsOfOneSecondEachHaveTheirOwnFolder) {
  fill_server();
  const std::string first_id = "world-20250301-214500";
  std::vector<std::pair<std::string, Tree>> made;  // id, the world it was taken from
  auto take = [&](const std::string& id) {
    auto entry = create("world");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->id, id);
    made.emplace_back(entry->id, tree("world"));
  };
  take(first_id);

  // The second finds a folder where the first copied a file; failing at a copy, it leaves nothing.
  put("world/added-later.txt", "new");
  fs::remove(server_ / "world" / "level.dat");
  put("world/level.dat/inside", "now a folder");
  {
    storage::file_faults::Scope faults;
    storage::file_faults::fail_nth(storage::file_faults::Step::copy, 2);
    EXPECT_EQ(create("world").error(), "Input/output error (os error 5)");
  }
  for (int n = 2; n <= 10; ++n) {
    take(fmt::format("{}-{}", first_id, n));
    put("world/added-later.txt", fmt::format("change {}", n));
  }
  std::vector<std::string> ids;
  for (const auto& entry : listed()) ids.push_back(entry.id);
  std::vector<std::string> newest_first;
  for (auto it = made.rbegin(); it != made.rend(); ++it) newest_first.push_back(it->first);
  EXPECT_EQ(ids, newest_first);
  for (const auto& [id, world] : made) EXPECT_TRUE(same_tree(world, snapshot_tree(server_ / "backups" / "worlds" / id))) << id;

  // Without a first backup, a failure takes the whole folder away.
  common::clock::advance_for_test(std::chrono::seconds(1));
  storage::file_faults::Scope faults;
  storage::file_faults::fail_nth(storage::file_faults::Step::copy, 2);
  EXPECT_EQ(create("world").error(), "Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(server_ / "backups" / "worlds" / "world-20250301-214501"));
  EXPECT_EQ(std::distance(fs::directory_iterator(server_ / "backups" / "worlds"), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(made.size()));
}

TEST_F(BackupTest, TheListingShowsEveryEntryOfEveryKindFolder) {
  EXPECT_TRUE(listed().empty());  // no backups folder at all
  fs::create_directories(server_ / "backups" / "worlds");
  EXPECT_TRUE(listed().empty());

  fill_server();
  ASSERT_TRUE(create("world"));
  ASSERT_TRUE(create("mods"));
  common::clock::advance_for_test(std::chrono::seconds(5));
  ASSERT_TRUE(create("mods"));
  ASSERT_TRUE(create("full"));
  // What the other operations leave there.
  const auto held = storage::hold_folder(server_);
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(storage::backup_existing_file(*held, "server.jar", "jars"));
  ASSERT_TRUE(storage::backup_existing_file(*held, "server.properties", "properties"));
  put("backups/pre-restore/full-pre-restore-1740865500000/restore-manifest.json", "[]");
  put("backups/worlds/import-20250301-214400/world/level.dat", "old");
  put("backups/stray.txt", "files in backups itself are not backups");
  put("backups/world/world-x", "an unknown folder is its own kind");
  fs::create_directory_symlink(server_ / "backups" / "nowhere", server_ / "backups" / "broken-link");

  std::vector<std::pair<std::string, std::string>> ids;  // id, kind
  for (const auto& entry : listed()) ids.emplace_back(entry.id, entry.kind);
  EXPECT_EQ(ids, (std::vector<std::pair<std::string, std::string>>{
                     {"world-x", "world"},
                     {"world-20250301-214500", "world"},
                     {"mods-20250301-214505", "mods"},
                     {"mods-20250301-214500", "mods"},
                     {"import-20250301-214400", "world"},
                     {"full-pre-restore-1740865500000", "full"},
                     {"full-20250301-214505", "full"},
                     {"20250301-214505-server.properties", "properties"},
                     {"20250301-214505-server.jar", "jar"},
                 }));
  auto entries = listed();
  auto jar = std::ranges::find(entries, std::string("20250301-214505-server.jar"), &BackupEntry::id);
  ASSERT_NE(jar, entries.end());
  EXPECT_EQ(jar->sizeBytes, 9u);
  EXPECT_EQ(jar->serverId, "srv");
  EXPECT_EQ(jar->path, (server_ / "backups" / "jars" / "20250301-214505-server.jar").string());

  // The time comes from the file system, the same on every call.
  auto again = listed();
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].createdAt, again[i].createdAt);

  EXPECT_EQ(backup::list_backups("nobody").error(), "서버를 찾을 수 없습니다.");
}

// The scheduler backs up a server that runs; the command refuses it.
TEST(BackupOrder, BackupsByIdText) {
  using Strings = std::vector<std::string>;
  std::vector<BackupEntry> backups(4);
  backups[0].id = "20240101-mods";
  backups[1].id = "mods-20250101-000000";
  backups[2].id = "world-20230101-000000";
  backups[3].id = "world-20240101-000000";
  backup::sort_backups_newest_first(backups);
  Strings ids;
  for (auto& b : backups) ids.push_back(b.id);
  EXPECT_EQ(ids, (Strings{"world-20240101-000000", "world-20230101-000000", "mods-20250101-000000", "20240101-mods"}));

  // Backups of one kind and second: the higher suffix is the newer, "-10" too.
  std::vector<BackupEntry> same_second(7);
  const char* const given[] = {"world-20250301-214500",    "world-20250301-214500-10", "world-20250301-214500-2",
                               "world-20250301-214501",    "world-20250301-214500-9",  "full-pre-restore-1740865500000",
                               "world-20250301-214500x"};
  for (std::size_t i = 0; i < same_second.size(); ++i) same_second[i].id = given[i];
  backup::sort_backups_newest_first(same_second);
  ids.clear();
  for (auto& b : same_second) ids.push_back(b.id);
  EXPECT_EQ(ids, (Strings{"world-20250301-214501", "world-20250301-214500x", "world-20250301-214500-10",
                          "world-20250301-214500-9", "world-20250301-214500-2", "world-20250301-214500",
                          "full-pre-restore-1740865500000"}));
}

TEST(BackupWhileRunning, TheSchedulersCallSucceedsAndTheCommandsIsRefused) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  auto server = home.add_server("live", "done\n",
                                {.runtime_json = testing_support::runtime_json()});
  testing_support::write_file(fs::path(server.path) / "world" / "level.dat", "live level");
  ASSERT_TRUE(app.invoke("start_server", R"({"serverId":"live"})"));
  ASSERT_TRUE(testing_support::wait_for_launch(server.path));

  auto refused = app.invoke("create_backup", R"({"serverId":"live","kind":"world"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kRunning);

  auto made = backup::create_backup(*app.state, "live", "world", true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(testing_support::read_file(fs::path(made->path) / "level.dat"), "live level");

  auto listed = app.invoke("list_backups", R"({"serverId":"live"})");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(nlohmann::json::parse(*listed).size(), 1u);
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"live"})"));
}

// The fake server "live" in a fresh data home, with an application that starts it.
struct LiveServer {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  storage::file_faults::Scope faults;
  ServerInstance server = home.add_server("live", "done\n", {.runtime_json = testing_support::runtime_json()});
  fs::path folder = server.path;
};

// A start (a schedule's, on another thread) while a backup copies the world waits for the copy; the
// backup then holds the world as it was, and a backup asked for once the server runs is refused.
TEST(BackupWhileStarting, AStartWaitsForTheCopy) {
  LiveServer live;
  auto& [home, app, faults, server, folder] = live;
  for (int i = 0; i < 20; ++i) testing_support::write_file(folder / "world" / "region" / fmt::format("r.{}.mca", i), "region");
  testing_support::write_file(folder / "world" / "level.dat", "level");
  const Tree world = snapshot_tree(folder / "world");

  StartDuringRename start(app, "live", storage::file_faults::Step::copy);
  auto made = backup::create_backup(*app.state, "live", "world", false);
  start.finish();
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(testing_support::wait_for_launch(folder));
  EXPECT_TRUE(same_tree(world, snapshot_tree(made->path)));
  EXPECT_EQ(backup::create_backup(*app.state, "live", "world", false).error(), kRunning);
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"live"})"));
}

// A schedule that stops the server and then backs it up holds the server's turn from the stop to
// the end of the copy: a start asked for meanwhile waits, and then starts the server.
TEST(BackupAfterScheduledStop, TheServerStaysStoppedUntilTheCopyEnds) {
  LiveServer live;
  auto& [home, app, faults, server, folder] = live;
  testing_support::write_file(folder / "world" / "level.dat", "level");
  ASSERT_TRUE(app.invoke("start_server", R"({"serverId":"live"})"));
  ASSERT_TRUE(testing_support::wait_for_launch(folder));

  ScheduleEntry entry;
  entry.id = "nightly";
  entry.serverId = "live";
  entry.action = ScheduleAction::Stop;
  entry.backupAfterStop = true;
  entry.backupKind = "world";
  entry.shutdownTimeoutSeconds = 120;
  std::atomic<bool> turn_held = false;
  WaitsDuringStep start(storage::file_faults::Step::copy, [&] {
    turn_held = app.state->power_turns.holds("live");
    return server::start_server(app.app, *app.state, "live").has_value();
  });
  auto done = scheduler::execute_schedule_action(app.app, entry);
  start.finish();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "서버를 안전하게 종료하고 백업했습니다.");
  EXPECT_TRUE(turn_held) << "a start could come between the stop and the copy";
  auto listed = backup::list_backups("live");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(testing_support::read_file(fs::path(listed->front().path) / "level.dat"), "level");
  EXPECT_TRUE(server::is_server_running(*app.state, "live"));
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"live"})"));
}

}  // namespace
}  // namespace backup_test
