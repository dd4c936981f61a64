// Saves of the launch settings and of server.properties in a child process killed at random moments.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>

#include "commands/files/launch_settings.h"
#include "commands/files/server_properties.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "json/record.h"
#include "support/run_program.h"

namespace files_test {
namespace {

using namespace storage_test;

// Generation g of the settings: its memory tells the files of one save from another's.
RuntimeConfig generation(int g) {
  RuntimeConfig config;
  config.ramMb = 512 + static_cast<std::uint32_t>(g);
  config.port = 25565;
  config.encoding = "UTF-8";
  config.jarName = "server.jar";
  config.nogui = true;
  config.extraArgs = std::string(g % 7 * 40, 'x');  // files of changing length
  return config;
}

std::string properties_of(int g) {
  return fmt::format("# Minecraft server properties\ngeneration={}\nmotd={}\n", g, std::string(g % 5 * 300, 'm'));
}

// Run in a child process by the test below, in the parent's data home: saves generation after
// generation until it is killed.
TEST(SettingsKilledChild, DISABLED_SaveLoop) {
  const char* home = std::getenv("LOCALAPPDATA");
  if (home == nullptr) GTEST_SKIP();
  auto server = storage::find_server_by_id("srv");
  if (!server) std::abort();
  auto held = storage::hold_folder(server->path);
  if (!held) std::abort();
  auto stored = read_runtime_config_file(*held);
  int g = stored ? static_cast<int>(stored->ramMb) - 512 : 0;
  for (bool ready = false;; ready = true) {
    ++g;
    if (!files::save_runtime_config("srv", generation(g))) std::abort();
    ServerPropertiesPayload payload;
    payload.properties = {{"motd", std::string(g % 5 * 300, 'm')}, {"generation", std::to_string(g)}};
    if (!files::save_server_properties("srv", payload)) std::abort();
    if (!ready) std::ofstream(fs::path(home) / "child-ready").put('1');
  }
}

class SettingsReliability : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    ASSERT_TRUE(storage::save_servers({sample_server("srv", "Survival", server_.string())}));
  }
  // The generation a launch file holds, or -1 when it is no whole file of any generation.
  static int runtime_generation(const std::string& text) {
    auto config = json::from_text<RuntimeConfig>(text);
    if (!config) return -1;
    const int g = static_cast<int>(config->ramMb) - 512;
    return json::to_pretty(generation(g)) == text ? g : -1;
  }
  // The generation a launcher script holds (found by its memory), or -1 when it is no whole script.
  int script_generation(const std::string& name, const std::regex& memory) const {
    const std::string text = read_text(server_ / name);
    std::smatch m;
    if (!std::regex_search(text, m, memory)) return -1;
    const int g = std::stoi(m[1]) - 512;
    const fs::path expected = root_ / "expected";
    fs::create_directories(expected);
    if (!files::write_start_script(expected, generation(g))) return -1;
    return read_text(expected / name) == text ? g : -1;
  }
  static bool whole_properties(const std::string& text) {
    std::smatch m;
    static const std::regex pattern(R"(^# Minecraft server properties\ngeneration=(\d+)\n)");
    return std::regex_search(text, m, pattern) && text == properties_of(std::stoi(m[1]));
  }
};

TEST_F(SettingsReliability, AKilledSaveLeavesOldOrNewFiles) {
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> delay_ms(10, 50);
  const std::regex bat_memory(R"(-Xms(\d+)M)"), sh_memory(R"('-Xms(\d+)M')");
  int last = 0;
  constexpr int kKills = 25;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    testing_support::kill_child_test_when_ready("SettingsKilledChild.DISABLED_SaveLoop", home_ / "child-ready",
                                                delay_ms(random), {{"LOCALAPPDATA", home_.string()}});
    const int runtime = runtime_generation(read_text(server_ / "runtime.json"));
    const int bat = script_generation("start.bat", bat_memory);
    const int sh = script_generation("start.sh", sh_memory);
    ASSERT_GE(runtime, last);
    // Written in this order: runtime.json, start.bat, start.sh, each one whole.
    EXPECT_TRUE(runtime >= bat && bat >= sh && sh >= runtime - 1) << runtime << " " << bat << " " << sh;
    EXPECT_EQ(fs::status(server_ / "start.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The record is saved first: it holds this generation or the next.
    const int record = static_cast<int>(storage::find_server_by_id("srv").value().ramMb) - 512;
    EXPECT_TRUE(record == runtime || record == runtime + 1) << record << " " << runtime;
    last = runtime;

    // server.properties is replaced through a sibling, after its copy: the file itself is whole.
    const std::string properties = read_text(server_ / "server.properties");
    EXPECT_TRUE(whole_properties(properties)) << properties;
  }
  EXPECT_GT(last, kKills * 5);
  RecordProperty("final_generation", last);
}

}  // namespace
}  // namespace files_test
