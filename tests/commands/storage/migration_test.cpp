/*
 * Runs the server registry's load against files laid out where older versions kept them, and
 * checks what is merged, backed up and recorded. A load without a marker reads the current
 * registry, appends unknown records from the old places, backs up a registry it is about to change
 * and then writes the marker that stops later imports. The tests put files in place first, call
 * the load, then compare the registry, the backup folder and the marker. Failure cases block one
 * of these steps to show what the earlier ones leave behind.
 */
#include "commands/storage/migration.h"

#include <gtest/gtest.h>

#include <regex>

#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "json/record.h"

namespace storage_test {
namespace {

using ServerList = std::vector<ServerInstance>;

// The places that older versions kept their registry, as the fixture lays them out.
class MigrationTest : public DataHomeTest {
 protected:
  fs::path in_working_folder() const { return work_ / "servers" / "servers.json"; }
  fs::path in_lower_case_folder() const { return work_ / "quellorin" / "servers" / "servers.json"; }
  fs::path in_parent_folder() const { return work_.parent_path() / "servers" / "servers.json"; }
  fs::path in_data_home() const { return home_ / "servers" / "servers.json"; }

  // Writes the same pretty form that the tests expect from the registry, so whole files can be
  // compared as text.
  static void put(const fs::path& file, const ServerList& servers) { write_text(file, json::to_pretty(servers)); }

  ServerList loaded() {
    auto list = storage::load_servers();
    // A failed load is reported with its error text but does not stop the test; the caller then
    // goes on with an empty list.
    EXPECT_TRUE(list) << list.error();
    return list.value_or(ServerList{});
  }

  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With an error code passed in, a backup folder that does not exist gives an empty range
    // instead of an exception, so "no backups" and "no folder" look alike here.
    for (const auto& entry : fs::directory_iterator(servers_dir() / "migration-backups", ec)) out.push_back(entry.path());
    return out;
  }

  void expect_marker(int imported) const {
    const std::string text = read_text(marker());
    EXPECT_TRUE(std::regex_match(text, std::regex(fmt_marker(imported)))) << text;
  }

  // The count is matched exactly, but the time only by its shape: fractions of a second are
  // optional and a numeric zone offset is required.
  static std::string fmt_marker(int imported) {
    return "version=2\\.1\\.0\nimported=" + std::to_string(imported) +
           "\ncompletedAt=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?[+-]\\d\\d:\\d\\d\n";
  }
};

std::vector<std::string> ids(const ServerList& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.id);
  return out;
}

TEST_F(MigrationTest, NothingToImportStillWritesTheMarker) {
  ScopedEnv tz("TZ", "UTC");
  // With the zone at UTC and the clock held one second past midnight, the marker's whole text can
  // be compared, time included.
  common::clock::ScopedFixed clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::seconds{1});
  EXPECT_TRUE(loaded().empty());
  EXPECT_EQ(read_text(marker()), "version=2.1.0\nimported=0\ncompletedAt=2024-05-01T00:00:01+00:00\n");
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(servers_dir() / "migration-backups"));
  EXPECT_FALSE(fs::exists(servers_dir() / ".migration-2.1.tmp"));
}

TEST_F(MigrationTest, ImportsIntoAMissingRegistryWithoutABackup) {
  ServerList old{sample_server("a"), sample_server("b")};
  put(in_working_folder(), old);
  EXPECT_EQ(loaded(), old);
  EXPECT_EQ(read_text(registry()), json::to_pretty(old));
  EXPECT_TRUE(backups().empty());
  expect_marker(2);
  EXPECT_EQ(read_text(in_working_folder()), json::to_pretty(old));  // candidates are only read
}

TEST_F(MigrationTest, AppendsOnlyUnknownRecordsAndKeepsABackup) {
  ServerList current{sample_server("A"), sample_server("B")};
  put(registry(), current);
  const std::string before = read_text(registry());
  // "b" differs from the registered "B" in case, name and path, yet it still counts as known. Only
  // C is appended, which is why the marker says 1.
  put(in_parent_folder(), {sample_server("b", "same id in other case", "/elsewhere"), sample_server("C")});

  EXPECT_EQ(ids(loaded()), (std::vector<std::string>{"A", "B", "C"}));
  auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(\d{8}-\d{6}-servers\.json)")));
  EXPECT_EQ(read_text(copies[0]), before);
  expect_marker(1);
}

TEST_F(MigrationTest, TheFirstRecordWithAnIdOrPathWins) {
  // Ids and paths are both compared without regard to case, and the old files are read in the
  // order they are put here. From the first, x is taken, d falls to the path of a, and X falls to
  // x. In the second, y has a new id and drops out on its path alone, while z is taken. The last
  // adds w, which makes three imports.
  put(registry(), {sample_server("a", "kept", "/srv/Alpha")});
  put(in_working_folder(), {sample_server("x", "first x"), sample_server("d", "path of a", "/SRV/alpha"),
                            sample_server("X", "second x in the same file")});
  put(in_lower_case_folder(), {sample_server("y", "y", "/srv/x"), sample_server("z")});
  put(in_data_home(), {sample_server("x", "x again, later file"), sample_server("w")});

  auto list = loaded();
  EXPECT_EQ(ids(list), (std::vector<std::string>{"a", "x", "z", "w"}));
  EXPECT_EQ(list[1].name, "first x");
  expect_marker(3);
}

TEST_F(MigrationTest, ACandidateThatDoesNotReadIsSkippedWhole) {
  std::string broken = json::to_pretty(ServerList{sample_server("p"), sample_server("q")});
  // Cuts one field out of the first record only. The second record, q, remains complete but must
  // not be imported either, while the later file with r is still read.
  broken = std::regex_replace(broken, std::regex(R"(\n\s*"coreDisplayName": "Paper",)"), "", std::regex_constants::format_first_only);
  write_text(in_working_folder(), broken);
  put(in_data_home(), {sample_server("r")});
  EXPECT_EQ(ids(loaded()), std::vector<std::string>{"r"});
  expect_marker(1);
}

TEST_F(MigrationTest, CandidatesThatDifferOnlyInCaseAreReadOnce) {
  // The data home spelled like the working folder in other letter case: its candidate counts as
  // seen already and is not read.
  const fs::path home_in_other_case = work_.parent_path() / "INNER";
  local_app_data_.emplace("LOCALAPPDATA", home_in_other_case.string());
  put(home_in_other_case / "servers" / "servers.json", {sample_server("hidden")});
  EXPECT_TRUE(loaded().empty());
  // The first line with its break is 14 characters and "imported=0" is 10, so 24 characters end
  // just before the time, which is not fixed here.
  EXPECT_EQ(read_text(home_in_other_case / "Quellorin" / "servers" / ".migration-2.1.0-server-index-v2").substr(0, 24),
            "version=2.1.0\nimported=0");
}

TEST_F(MigrationTest, AnUnreadableRegistryBlocksEveryLoad) {
  write_text(registry(), "[x");
  put(in_working_folder(), {sample_server("a")});
  const std::string reader_text = "expected value at line 1 column 2";
  // The failed attempt writes no marker, so the second load tries the import again and must fail
  // with the same text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(storage::load_servers().error(), "현재 서버 목록을 읽지 못해 마이그레이션을 중단했습니다: " + reader_text);
  }
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(storage::find_server_by_id("a").error(), "현재 서버 목록을 읽지 못해 마이그레이션을 중단했습니다: " + reader_text);

  // Once a marker stands the import is passed over, and the reader's own error comes back without
  // the migration text in front.
  write_text(marker(), "");
  EXPECT_EQ(storage::load_servers().error(), reader_text);
}

TEST_F(MigrationTest, ARunThatFailsAfterMergingImportsNothingTheNextTime) {
  put(registry(), {sample_server("a")});
  put(in_working_folder(), {sample_server("b")});
  const fs::path temporary_marker = servers_dir() / ".migration-2.1.tmp";
  // A non-empty folder at the temporary marker's path makes writing the marker fail, at a point
  // where the registry already holds the merged list.
  write_text(temporary_marker / "blocked", "x");

  EXPECT_EQ(storage::load_servers().error(), common::error_text(std::make_error_code(std::errc::is_a_directory)));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(ids(json::from_text<ServerList>(read_text(registry())).value()), (std::vector<std::string>{"a", "b"}));

  fs::remove_all(temporary_marker);
  EXPECT_EQ(ids(loaded()), (std::vector<std::string>{"a", "b"}));
  // The second run finds b already in the registry, so it counts 0 imports and adds no second
  // backup.
  expect_marker(0);
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(MigrationTest, AFailedBackupLeavesTheRegistryAndNoMarker) {
  put(registry(), {sample_server("a")});
  const std::string before = read_text(registry());
  put(in_working_folder(), {sample_server("b")});
  // The backup has to come before the registry is rewritten: when it fails, the old registry text
  // must be intact.
  write_text(servers_dir() / "migration-backups", "a file where the backup folder belongs");
  EXPECT_EQ(storage::load_servers().error(), common::error_text(std::make_error_code(std::errc::not_a_directory)));
  EXPECT_EQ(read_text(registry()), before);
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(MigrationTest, RunsOnceAndNotWhileAnyMarkerStands) {
  EXPECT_TRUE(loaded().empty());
  put(in_working_folder(), {sample_server("late")});
  EXPECT_TRUE(loaded().empty());

  write_text(marker(), "");  // an empty marker counts as well
  EXPECT_TRUE(loaded().empty());

  fs::remove(marker());  // deleting it makes the next load import again
  EXPECT_EQ(ids(loaded()), std::vector<std::string>{"late"});
}

TEST_F(MigrationTest, SavingNeverRunsTheImport) {
  put(in_working_folder(), {sample_server("old")});
  ASSERT_TRUE(storage::save_servers({sample_server("new")}));
  EXPECT_FALSE(fs::exists(marker()));
  // The save left no marker, so this load still imports, and the old record goes after the saved
  // one.
  EXPECT_EQ(ids(loaded()), (std::vector<std::string>{"new", "old"}));
}

}  // namespace
}  // namespace storage_test
