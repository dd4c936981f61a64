// Saves of the anti-xray settings in a child process killed at random moments.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "commands/files/anti_xray.h"
#include "commands/files/paper_config.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "support/run_program.h"

namespace files_test {
namespace {

using namespace storage_test;

// Encodes g so that generation_in can read it back from a saved file: the first hidden block
// carries the number, while the flag and the list length vary with it. For g = 11 the config is
// disabled and the list is gen_11, block_0, block_1.
AntiXrayConfig generation(int g) {
  AntiXrayConfig config = files::default_anti_xray_config();
  config.enabled = g % 2 == 0;
  config.hiddenBlocks = {fmt::format("gen_{}", g)};
  for (int i = 0; i < g % 9; ++i) config.hiddenBlocks.push_back(fmt::format("block_{}", i));  // changing lengths
  return config;
}

// The generation a file's section holds, or -1.
int generation_in(const fs::path& path, const std::vector<std::string>& section) {
  auto document = files::read_yaml_config(storage::hold_folder(path.parent_path()).value(), path.filename());
  if (!document) return -1;
  const yaml::Node* found = files::find_yaml_mapping(*document, section);
  if (!found) return -1;
  auto hidden = files::yaml_text_list(*found, "hidden-blocks");
  // The prefix test also guards the substr(4) below, which drops the four characters of "gen_"
  // before the number is parsed. A missing or empty list, or one written by something other than
  // generation(), gives -1.
  if (!hidden || hidden->empty() || !hidden->front().starts_with("gen_")) return -1;
  return std::stoi(hidden->front().substr(4));
}

// Runs as the child process of the test below, which starts it by its full name; the DISABLED_
// prefix keeps it out of an ordinary run. The loop has no exit of its own, so it ends by being
// killed or by abort().
TEST(AntiXrayKilledChild, DISABLED_SaveLoop) {
  const char* home = std::getenv("LOCALAPPDATA");
  if (home == nullptr) GTEST_SKIP();
  auto server = storage::find_server_by_id("srv");
  if (!server) std::abort();
  // Numbering resumes from what is on disk, so generations keep rising across restarts, as the
  // parent's comparison with the last round needs. The max turns an unreadable -1 into 0, making
  // the first save generation 1.
  int g = std::max(0, generation_in(fs::path(server->path) / "config" / "paper-world-defaults.yml", {"anticheat", "anti-xray"}));
  // Ready after two saves, so every round moves the generation on by more than one whatever the
  // machine's load makes of the kill's delay.
  for (int saves = 1;; ++saves) {
    if (!files::save_anti_xray_config("srv", generation(++g))) std::abort();
    // The temporary stream closes at the end of this statement, so the marker is on disk before
    // the third save begins.
    if (saves == 2) std::ofstream(fs::path(home) / "child-ready").put('1');
  }
}

class AntiXrayReliability : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
  }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    return out;
  }
};

TEST_F(AntiXrayReliability, AKilledSaveLeavesEveryFilePresentAndWhole) {
  const fs::path server = root_ / "server";
  ServerInstance record = sample_server("srv", "Survival", server.string());
  record.minecraftVersion = "1.21.4";
  ASSERT_TRUE(storage::save_servers({record}));
  // Only the nether file is put in place beforehand; the test writes none for the end world, yet
  // expects one there after each kill.
  write_text(server / "world_nether" / "paper-world.yml", "_version: 30\n");
  ASSERT_TRUE(files::save_anti_xray_config("srv", generation(0)));

  const fs::path settings = server / "config" / "paper-world-defaults.yml";
  const fs::path nether = server / "world_nether" / "paper-world.yml";
  const fs::path end = server / "world_the_end" / "paper-world.yml";
  const std::vector<std::string> section{"anticheat", "anti-xray"};
  // The fixed seed repeats the same delays from run to run, though where a kill lands within a
  // save still depends on scheduling.
  std::mt19937 random(777);
  std::uniform_int_distribution<int> delay_ms(10, 50);
  int last = 0;
  constexpr int kKills = 20;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    testing_support::kill_child_test_when_ready("AntiXrayKilledChild.DISABLED_SaveLoop", home_ / "child-ready",
                                                delay_ms(random), {{"LOCALAPPDATA", home_.string()}});
    const int g = generation_in(settings, section);
    // A file that is missing, unparsable or without its section reads as -1 and fails here too,
    // since last starts at 0.
    ASSERT_GE(g, last);
    last = g;
    // The per-world files are there and whole, each with its section.
    for (const fs::path& world : {nether, end}) {
      auto document = files::read_yaml_config(storage::hold_folder(server).value(), world.lexically_relative(server));
      ASSERT_TRUE(document) << document.error();
      EXPECT_TRUE(files::find_yaml_mapping(*document, section)) << world;
    }
  }
  // Shows that the children really saved: two saves in each of 20 rounds would bring the
  // generation to at least 40, well above this bound.
  EXPECT_GT(last, kKills);

  // The next write clears what an interrupted one left beside the files.
  ASSERT_TRUE(files::save_anti_xray_config("srv", generation(last + 1)));
  // Comparing the whole listing makes any extra file in the folder a failure. With a single
  // expected name, the unspecified order of directory iteration does not matter.
  EXPECT_EQ(names_in(settings.parent_path()), std::vector<std::string>{"paper-world-defaults.yml"});
  EXPECT_EQ(names_in(nether.parent_path()), std::vector<std::string>{"paper-world.yml"});
  EXPECT_EQ(names_in(end.parent_path()), std::vector<std::string>{"paper-world.yml"});
}

}  // namespace
}  // namespace files_test
