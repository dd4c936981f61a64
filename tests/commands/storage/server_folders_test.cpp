/*
 * Checks how a typed server name becomes a display name, a folder name and finally a free pair of
 * both, and which folders a server then gets. The ServerNames tests pass plain strings and lists,
 * so they need no data home. NewServerNameTest runs on one, where the saved registry and the
 * entries under servers_dir() together decide which candidate is free. The layout test builds real
 * folders under a temporary root and reads them back from disk.
 */
#include "commands/storage/server_folders.h"

#include <gtest/gtest.h>

#include <regex>

#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"

namespace storage_test {
namespace {


// Trimming goes beyond ASCII: U+3000, U+00A0 and U+2003 are stripped too, and a name with nothing
// left falls back to the default.
TEST(ServerNames, DefaultAndTrim) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Survival \t", "Survival"},
      {"", "Minecraft 서버"},
      {" \u3000\u00A0\n", "Minecraft 서버"},
      {"\u2003테스트 서버\u2003", "테스트 서버"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(storage::server_name_or_default(name), expected) << name;
}

TEST(ServerNames, FolderNamesWindowsAndTheJvmAccept) {
  // The order of steps shows in the results. Characters beyond U+FFFF go first, so "🎮.con" becomes
  // ".con", loses its dot and is then caught as the reserved "con". Dots go after the trim, so "a
  // ." keeps the space the dot uncovered. A replaced character still counts as content: "?" gives
  // "_", not the default. Reserved names match whole and in either case, so "con.txt" and
  // "console" pass.
  const std::pair<const char*, const char*> cases[] = {
      {"  My:Server?  ", "My_Server_"},
      {"...", "Minecraft 서버"},
      {"   ", "Minecraft 서버"},
      {"aux", "aux_server"},
      {"con", "con_server"},
      {"Com1", "Com1_server"},
      {"LPT9", "LPT9_server"},
      {"COM0", "COM0"},
      {"con.txt", "con.txt"},
      {"console", "console"},
      {"a .", "a "},
      {". a .", " a "},
      {"테스트 서버", "테스트 서버"},
      {"a<b>c\"d/e\\f|g*h", "a_b_c_d_e_f_g_h"},
      {"tab\there\x7F\u0085\u009F\u00A0x", "tab_here___\u00A0x"},
      {"?", "_"},
      {"..con..", "con_server"},
      // Beyond U+FFFF (what the JVM cannot load a JAR from) is left out; the rest of Unicode stays.
      {"내 서버 🎮", "내 서버"},
      {"🎮", "Minecraft 서버"},
      {"a😀b𠀀c", "abc"},
      {"🎮.con", "con_server"},
      {"★ é\uFFFD", "★ é\uFFFD"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(storage::server_folder_name(name), expected) << name;
}

// The plain name is tried first, then (1), (2) and so on. Names are trimmed before the comparison,
// which is case-sensitive: "survival" is free beside "Survival".
TEST(ServerNames, UniqueNameTakesTheFirstFreeCandidate) {
  std::vector<ServerInstance> servers{sample_server("1", "Survival"), sample_server("2", "Survival(1)"),
                                      sample_server("3", "Minecraft 서버")};
  EXPECT_EQ(storage::unique_server_name(" Survival ", servers), "Survival(2)");
  EXPECT_EQ(storage::unique_server_name("survival", servers), "survival");
  EXPECT_EQ(storage::unique_server_name("  ", servers), "Minecraft 서버(1)");
  EXPECT_EQ(storage::unique_server_name("Lobby", {}), "Lobby");

  // With "x" and "x(1)" to "x(9999)" all taken, the suffix changes from a counter to eight digits,
  // a hyphen and six digits.
  servers.clear();
  servers.push_back(sample_server("0", "x"));
  for (int n = 1; n <= 9999; ++n) servers.push_back(sample_server(std::to_string(n), "x(" + std::to_string(n) + ")"));
  EXPECT_TRUE(std::regex_match(storage::unique_server_name("x", servers), std::regex(R"(x\(\d{8}-\d{6}\))")));
}

class NewServerNameTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
  }
};

// A candidate must be free both as a registered name and as a path, and name and folder share one
// suffix. "a?b" is not registered, but its folder a_b exists, so both parts move on to (1). As
// nothing is created, "a:b" can then be given a_b(1) as well.
TEST_F(NewServerNameTest, SkipsTakenNamesAndOccupiedFolders) {
  ASSERT_TRUE(storage::save_servers({sample_server("1", "a:b")}));
  fs::create_directories(servers_dir() / "a_b");
  write_text(servers_dir() / "Lobby", "a file counts as occupied");
  fs::create_directories(servers_dir() / "Lobby(1)");

  struct Case {
    const char* name;
    const char* expected_name;
    const char* expected_folder;
  };
  const Case cases[] = {
      {"Lobby", "Lobby(2)", "Lobby(2)"},
      {"a?b", "a?b(1)", "a_b(1)"},
      {"a:b", "a:b(1)", "a_b(1)"},
      {"   ", "Minecraft 서버", "Minecraft 서버"},
      {"새 서버", "새 서버", "새 서버"},
  };
  for (const auto& c : cases) {
    auto chosen = storage::new_server_name_and_folder(c.name);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->first, c.expected_name);
    EXPECT_EQ(chosen->second, servers_dir() / c.expected_folder);
    EXPECT_FALSE(fs::exists(chosen->second)) << "nothing is created";
  }
}

// An empty registry file is a parse error, not an empty list of servers, and its text reaches the
// caller unchanged.
TEST_F(NewServerNameTest, PassesTheRegistryFailureOn) {
  write_text(registry(), "");
  EXPECT_EQ(storage::new_server_name_and_folder("x").error(), "EOF while parsing a value at line 1 column 0");
}

TEST(ServerFolders, LayoutFollowsTheCore) {
  fs::path root = temp_folder("quellorin-layout");
  const std::vector<std::string> always{"backups", "backups/jars", "backups/mods", "backups/plugins", "backups/worlds",
                                        "logs"};
  struct Case {
    const char* core;
    bool mods, plugins;
  };
  // Core names match exactly: "Paper" and unknown cores get only the common folders, while
  // "custom" gets both mods and plugins.
  const Case cases[] = {
      {"paper", false, true},   {"folia", false, true},         {"purpur", false, true},
      {"velocity", false, true}, {"waterfall", false, true},    {"spongevanilla", false, true},
      {"fabric", true, false},  {"forge", true, false},         {"neoforge", true, false},
      {"arclight", true, true}, {"mohist", true, true},         {"youer", true, true},
      {"custom", true, true},   {"Paper", false, false},        {"something else", false, false},
  };
  for (const auto& c : cases) {
    const fs::path folder = root / c.core / "server";
    ASSERT_TRUE(storage::ensure_server_folders(folder, c.core)) << c.core;
    ASSERT_TRUE(storage::ensure_server_folders(folder, c.core)) << "existing folders are fine";
    std::vector<std::string> expected = always;
    if (c.mods) expected.push_back("mods");
    if (c.plugins) expected.push_back("plugins");
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      made.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected) << c.core;
  }

  // The file blocks backups/mods, which comes after backups/jars and before the top-level mods
  // folder, so the first remains and the last is never reached.
  const fs::path blocked = root / "blocked";
  write_text(blocked / "backups" / "mods", "a file where a folder belongs");
  EXPECT_EQ(storage::ensure_server_folders(blocked, "fabric").error(),
            common::error_text(std::make_error_code(std::errc::not_a_directory)));
  EXPECT_TRUE(fs::is_directory(blocked / "backups" / "jars")) << "folders made before the failure stay";
  EXPECT_FALSE(fs::exists(blocked / "mods"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace storage_test
