// The schedule store, the market lock and a modpack's info file, each replaced atomically, saved in
// a child process that is killed at random moments: after every kill each reads as one whole
// generation, never missing (once written), cut short or mixed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "commands/market/market_lock_file.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/run_program.h"

namespace storage_test {
namespace {

// Generation g of each store; its length changes from one generation to the next.
ScheduleStore schedules_of(int g) {
  ScheduleStore store;
  store.settings.defaultMissedGraceMinutes = static_cast<std::uint32_t>(g);
  for (int i = 0; i < g % 4; ++i) {
    ScheduleEntry entry;
    entry.id = fmt::format("s-{}-{}", g, i);
    entry.serverId = std::string(g % 3 * 200, 'x');
    store.schedules.push_back(std::move(entry));
  }
  return store;
}

MarketLock lock_of(int g) {
  MarketLock lock;
  lock.minecraftVersion = std::to_string(g);
  lock.core = std::string(g % 5 * 300, 'c');
  return lock;
}

ModpackInfo info_of(int g) {
  ModpackInfo info;
  info.projectId = "pack";
  info.skippedClientFiles = static_cast<std::uint64_t>(g);
  for (int i = 0; i < g % 6; ++i) info.installedFiles.push_back(fmt::format("mods/{}-{}.jar", std::string(100, 'm'), i));
  return info;
}

fs::path schedule_file(const fs::path& home) { return home / "schedules.json"; }
fs::path lock_file(const fs::path& home) { return home / "quellorin-market-lock.json"; }
fs::path info_file(const fs::path& home) { return home / "quellorin-modpack.json"; }

// Run in a child process by the test below: saves generation after generation of both stores
// until it is killed.
TEST(StoreKilledChild, DISABLED_SaveLoop) {
  const char* home = std::getenv("LOCALAPPDATA");
  if (home == nullptr) GTEST_SKIP();
  auto folder = platform::FolderHandle::open(home);
  if (!folder) std::abort();
  auto lock = market::read_market_lock(*folder);
  int g = lock && !lock->minecraftVersion.empty() ? std::stoi(lock->minecraftVersion) : 0;
  for (bool ready = false;; ready = true) {
    ++g;
    if (!scheduler::save_schedule_store(schedule_file(home), schedules_of(g))) std::abort();
    if (!market::write_market_lock(*folder, lock_of(g))) std::abort();
    if (!modpacks::write_modpack_info(*folder, info_of(g))) std::abort();
    if (!ready) std::ofstream(fs::path(home) / "child-ready").put('1');
  }
}

// The generation a store file holds, checked to be that generation's bytes exactly; 0 when the
// file does not exist yet.
template <class T>
int whole_generation(const fs::path& file, T (*of)(int), int (*generation)(const T&)) {
  if (!fs::exists(file)) return 0;
  std::string text = read_text(file);
  auto stored = json::from_text<T>(text);
  EXPECT_TRUE(stored) << file << ": " << (stored ? "" : stored.error()) << "\n" << text;
  if (!stored) return -1;
  int g = generation(*stored);
  EXPECT_EQ(json::to_pretty(*stored), json::to_pretty(of(g))) << file;
  return g;
}

class StoreKills : public DataHomeTest {};

TEST_F(StoreKills, KilledSavesLeaveEveryStoreWhole) {
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> delay_ms(5, 50);
  int last_schedules = 0, last_lock = 0, last_info = 0;
  constexpr int kKills = 30;
  for (int round = 0; round < kKills; ++round) {
    testing_support::kill_child_test_when_ready("StoreKilledChild.DISABLED_SaveLoop", home_ / "child-ready",
                                                delay_ms(random), {{"LOCALAPPDATA", home_.string()}});
    SCOPED_TRACE(fmt::format("round {}", round));
    int schedules = whole_generation<ScheduleStore>(
        schedule_file(home_), schedules_of,
        [](const ScheduleStore& s) { return static_cast<int>(s.settings.defaultMissedGraceMinutes); });
    int lock = whole_generation<MarketLock>(lock_file(home_), lock_of,
                                            [](const MarketLock& l) { return std::stoi(l.minecraftVersion); });
    int info = whole_generation<ModpackInfo>(
        info_file(home_), info_of, [](const ModpackInfo& i) { return static_cast<int>(i.skippedClientFiles); });
    ASSERT_GE(schedules, last_schedules);
    ASSERT_GE(lock, last_lock);
    ASSERT_GE(info, last_info);
    // Each generation saves the schedules, then the lock, then the info file.
    EXPECT_TRUE(lock == schedules || lock + 1 == schedules);
    EXPECT_TRUE(info == lock || info + 1 == lock);
    last_schedules = schedules;
    last_lock = lock;
    last_info = info;
  }
  EXPECT_GT(last_info, kKills * 10);
}

}  // namespace
}  // namespace storage_test
