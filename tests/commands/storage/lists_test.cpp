/*
 * Checks folder listing, the clean-up of path text and the picking of version names out of service
 * replies. The folder tests use real files and links under a temporary root, made before a test
 * and removed after it, while the others work on text or JSON held in memory. Step functions are
 * called until they yield nothing; collectors take a whole JSON array and return the names in
 * array order.
 */
#include "commands/storage/lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/regex.h"
#include "support/run_program.h"

namespace {

using namespace storage;

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { root = testing_support::make_temp_dir("lists"); }
  void TearDown() override { fs::remove_all(root); }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path root;
};

TEST_F(FolderTest, ListSubfoldersKeepsFoldersAndLinksToFolders) {
  touch(root / "file.txt");
  EXPECT_TRUE(list_subfolders(fs::directory_iterator(root)).empty());

  fs::create_directory(root / "world");
  fs::create_directory_symlink(root / "world", root / "linked");
  // Neither of the next two links leads to a folder: one ends at a file, the other at nothing. The
  // expected list therefore leaves both out, while the link to world stays in under its own path.
  fs::create_symlink(root / "file.txt", root / "file-link");
  fs::create_symlink(root / "missing", root / "dangling");
  auto found = list_subfolders(fs::directory_iterator(root));
  std::sort(found.begin(), found.end());  // the listing's own order is the file system's
  EXPECT_EQ(found, (std::vector<fs::path>{root / "linked", root / "world"}));
}

TEST_F(FolderTest, ExistingWorldFoldersDropsWhatIsMissing) {
  fs::create_directory(root / "world");
  fs::create_symlink(root / "gone", root / "world_the_end");  // a dangling link counts as missing
  std::vector<fs::path> asked{root / "world", root / "world_nether", root / "world_the_end"};
  EXPECT_EQ(existing_world_folders(asked), (std::vector<fs::path>{root / "world"}));
}

TEST(Lines, AppendNonemptyLinesAndSlashes) {
  Strings list{"kept"};
  // U+3000, the ideographic space, has to count as blank like the ASCII ones. No line of this text
  // then has content left, and the entry already in the list stays alone.
  append_nonempty_lines(list, " \r\n\t\n\u3000\n");
  EXPECT_EQ(list, Strings{"kept"});
  append_nonempty_lines(list, "/usr/bin/java \r\n\n  /opt/jdk/bin/java");
  EXPECT_EQ(list, (Strings{"kept", "/usr/bin/java", "/opt/jdk/bin/java"}));
  EXPECT_EQ(backslashes_to_slashes("overrides\\config\\a.json"), "overrides/config/a.json");
  EXPECT_EQ(backslashes_to_slashes("서버\\a/b"), "서버/a/b");
}

TEST(Versions, ForgeStepTakesTheFirstGroup) {
  // The second alternative can match while group 1 stays unset, as it does on <skip></skip>. The
  // step has to go on to the next match there; if it ended instead, 1.7.10 would be lost.
  auto re = *common::Regex::compile(R"(<version>([0-9]+(?:\.[0-9]+){1,2})-[^<]+</version>|<skip>(x)?</skip>)");
  std::string metadata =
      "<version>1.20.1-47.2.0</version><skip></skip><version>1.7.10-10.13</version><version>bad</version>";
  common::MatchSteps matches(re, metadata);
  Strings out;
  while (auto v = next_forge_version(matches)) out.push_back(*v);
  EXPECT_EQ(out, (Strings{"1.20.1", "1.7.10"}));
  EXPECT_FALSE(next_forge_version(matches));
}

TEST(Versions, PaperStepNeedsAStableBuild) {
  auto edges = nlohmann::json::parse(R"([
    {"node": {"key": "1.21", "builds": {"edges": [{"node": {"channel": "BETA"}}, {"node": {"channel": "STABLE"}}]}}},
    {"node": {"key": "1.20", "builds": {"edges": [{"node": {"channel": "stable"}}]}}},
    {"node": {"key": 5, "builds": {"edges": [{"node": {"channel": "STABLE"}}]}}},
    {"node": {"key": "1.19", "builds": {"edges": {}}}},
    {"node": {"key": "1.18"}},
    "junk",
    {"node": {"key": "1.17", "builds": {"edges": [{"node": {"channel": "STABLE"}}]}}}
  ])");
  // 1.21 passes because one of its two builds is STABLE, and 1.20 fails because the channel's
  // letter case counts. The numeric key, the object in place of an edge list, the absent builds
  // and the bare string are passed over without ending the walk, which 1.17 in last place proves.
  PaperVersionSteps steps(edges.get_ref<const nlohmann::json::array_t&>());
  Strings out;
  while (auto v = next_paper_version_with_stable_build(steps)) out.push_back(*v);
  EXPECT_EQ(out, (Strings{"1.21", "1.17"}));
}

TEST(Versions, ServiceCollectors) {
  auto fabric = nlohmann::json::parse(R"([
    {"version": "1.21", "stable": true}, {"version": "1.21-pre1", "stable": true},
    {"version": "1.20", "stable": "true"}, {"version": "", "stable": true}, {"version": 1, "stable": true},
    {"stable": true}, 7, {"version": "1.19", "stable": false}
  ])");
  // A pre-release name is dropped even when marked stable, and the text "true" does not count as
  // the boolean. An empty version is still a string, so it is kept.
  EXPECT_EQ(collect_fabric_game_versions(fabric.get_ref<const nlohmann::json::array_t&>()), (Strings{"1.21", ""}));

  auto mohist = nlohmann::json::parse(R"(["1.20.1", "1.20-beta", "", 1.16, null, ["1.12"]])");
  EXPECT_EQ(collect_mohist_versions(mohist.get_ref<const nlohmann::json::array_t&>()), (Strings{"1.20.1", ""}));

  auto mojang = nlohmann::json::parse(R"([
    {"id": "1.21", "type": "release"}, {"id": "24w14a", "type": "snapshot"}, {"id": 120, "type": "release"},
    {"type": "release"}, {"id": "1.20.6", "type": "release"}, {"id": "x", "type": "Release"}
  ])");
  EXPECT_EQ(collect_release_version_ids(mojang.get_ref<const nlohmann::json::array_t&>()),
            (Strings{"1.21", "1.20.6"}));
}

}  // namespace
