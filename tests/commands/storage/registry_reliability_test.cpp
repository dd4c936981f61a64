// The registry under load from many threads, and under a process killed in the middle of saving.

#include <gtest/gtest.h>

#include <fstream>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "commands/storage/atomic_file.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "json/record.h"
#include "support/run_program.h"

namespace storage_test {
namespace {

using ServerList = std::vector<ServerInstance>;

class RegistryReliability : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
  }
};

TEST_F(RegistryReliability, SixteenThreadsLoseNoChangeAndEveryReadParses) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 8;
  ServerList owners;
  for (int t = 0; t < kThreads; ++t) owners.push_back(sample_server(fmt::format("owner-{}", t)));
  ASSERT_TRUE(storage::save_servers(owners));

  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, raw_reads{0};
  // Reads the file as any outside reader would, without the lock: the replacement itself must
  // never show a missing or half-written file.
  std::thread raw_reader([&] {
    while (!done) {
      auto list = json::from_text<ServerList>(read_text(registry()));
      if (!list) ++failures;
      ++raw_reads;
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int k = 0; k < kRounds; ++k) {
        if (!storage::set_server_status(fmt::format("owner-{}", t), fmt::format("step-{}", k))) ++failures;
        if (!storage::upsert_server(sample_server(fmt::format("new-{}-{}", t, k)))) ++failures;
        if (!storage::load_servers()) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  done = true;
  raw_reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_GT(raw_reads, 0);
  auto list = storage::load_servers();
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), static_cast<std::size_t>(kThreads + kThreads * kRounds));
  for (int t = 0; t < kThreads; ++t) {
    auto owner = storage::find_server_by_id(fmt::format("owner-{}", t));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->status, fmt::format("step-{}", kRounds - 1));
    for (int k = 0; k < kRounds; ++k) EXPECT_TRUE(storage::find_server_by_id(fmt::format("new-{}-{}", t, k)));
  }
}

// Generation g of the list the child writes: 1 + g % 5 records, each carrying g in its name, so a
// list cut short or mixed from two writes is told from a whole one.
ServerList generation(int g) {
  ServerList list;
  for (int i = 0; i <= g % 5; ++i) {
    auto s = sample_server(fmt::format("gen-{}", i), std::to_string(g), std::string(200, 'p'));
    list.push_back(std::move(s));
  }
  return list;
}

int generation_of(const ServerList& list) { return list.empty() ? 0 : std::stoi(list.front().name); }

// Run by the test below in a child process, in the parent's data home: saves generation after
// generation until it is killed. No fixture, as a killed child cleans nothing up.
TEST(RegistryKilledChild, DISABLED_SaveLoop) {
  if (std::getenv("LOCALAPPDATA") == nullptr) GTEST_SKIP();
  bool ready = false;
  for (;;) {
    auto list = storage::load_servers();
    if (!list) std::abort();
    if (!storage::save_servers(generation(generation_of(*list) + 1))) std::abort();
    if (!ready) {
      // Tells the parent that the loop runs, however long the start took on a busy machine.
      std::ofstream(fs::path(std::getenv("LOCALAPPDATA")) / "child-ready").put('1');
      ready = true;
    }
  }
}

TEST_F(RegistryReliability, AKilledSaveLeavesTheOldOrTheNewList) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(15, 60);
  int last_generation = 0, kills_mid_write = 0;
  constexpr int kKills = 30;
  for (int round = 0; round < kKills; ++round) {
    testing_support::kill_child_test_when_ready("RegistryKilledChild.DISABLED_SaveLoop", home_ / "child-ready",
                                                delay_ms(random), {{"LOCALAPPDATA", home_.string()}});

    if (!fs::exists(registry())) {
      ASSERT_EQ(last_generation, 0) << "servers.json vanished after round " << round;
      continue;
    }
    auto list = json::from_text<ServerList>(read_text(registry()));
    ASSERT_TRUE(list) << "round " << round << ": " << list.error();
    const int g = generation_of(*list);
    EXPECT_EQ(*list, generation(g)) << "round " << round;
    EXPECT_GE(g, last_generation);
    last_generation = g;
    if (fs::exists(storage::temporary_copy_path(registry())) || fs::exists(storage::previous_copy_path(registry()))) {
      ++kills_mid_write;
    }
  }
  // The children really ran their loops (many saves each), so the kills fell among the writes.
  EXPECT_GT(last_generation, kKills * 10);
  RecordProperty("final_generation", last_generation);
  RecordProperty("kills_mid_write", kills_mid_write);
}

}  // namespace
}  // namespace storage_test
