/*
 * Exercises the server list kept as JSON in servers.json: where its data folder is found, how
 * strictly it is read, how records are added, changed and removed, and what a failed write leaves
 * behind. Record tests typically put a list on disk with store(), call a storage function, then
 * compare its reply with the list that stored() parses back, so reply and disk are checked apart.
 * Failures are provoked through environment variables and through files or folders standing where
 * the other kind belongs. Leftover companion files also serve as probes, since a completed write
 * removes them.
 */
#include "commands/storage/registry.h"

#include <gtest/gtest.h>

#include <regex>

#include "commands/storage/atomic_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/data_home.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "json/record.h"

namespace storage_test {
namespace {

using storage::kServerNotFound;

// The exact bytes a saved registry must have, so tests can compare whole files and not just parsed
// records.
std::string pretty(const std::vector<ServerInstance>& servers) { return json::to_pretty(servers); }

std::vector<std::string> ids(const std::vector<ServerInstance>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.id);
  return out;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  // Directory iteration has no promised order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

class RegistryTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
  }
  // Writes the file directly, so the starting list does not depend on save_servers working.
  void store(const std::vector<ServerInstance>& servers) { write_text(registry(), pretty(servers)); }
  std::vector<ServerInstance> stored() {
    // Parses the file without load_servers, so a change that only the reply shows is caught.
    // EXPECT does not end the test: an unreadable file is recorded as a failure and comes back as
    // an empty list.
    auto list = json::from_text<std::vector<ServerInstance>>(read_text(registry()));
    EXPECT_TRUE(list) << list.error();
    return list.value_or(std::vector<ServerInstance>{});
  }
};

// LOCALAPPDATA wins, then XDG_DATA_HOME, then .local/share under HOME. An empty variable counts as
// unset, and a relative XDG path is passed over in favour of HOME.
TEST(DataHome, FoundInTheLinuxPlacesInOrder) {
  struct Case {
    std::optional<std::string> local, xdg, home;
    std::optional<std::string> expected;  // the data folder, or none for the error
  };
  fs::path root = temp_folder("quellorin-home");
  const std::string r = root.string();
  const Case cases[] = {
      {r + "/local", r + "/xdg", r + "/user", r + "/local/Quellorin"},
      {"", r + "/xdg", r + "/user", r + "/xdg/Quellorin"},
      {std::nullopt, r + "/xdg", r + "/user", r + "/xdg/Quellorin"},
      {"", "relative/xdg", r + "/user", r + "/user/.local/share/Quellorin"},
      {"", "", r + "/user", r + "/user/.local/share/Quellorin"},
      {"", "", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case sets all three variables, so the values of the machine running the test cannot
    // decide the result.
    ScopedEnv local("LOCALAPPDATA", c.local), xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    auto dir = storage::app_data_dir();
    if (c.expected) {
      ASSERT_TRUE(dir) << dir.error();
      EXPECT_EQ(dir->string(), *c.expected);
      EXPECT_TRUE(fs::is_directory(*dir));
      auto servers = storage::servers_root_dir();
      ASSERT_TRUE(servers);
      EXPECT_TRUE(fs::is_directory(*dir / "servers"));
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), storage::kNoDataHome);
      EXPECT_EQ(storage::servers_root_dir().error(), storage::kNoDataHome);
    }
  }
  // An empty variable joined with the folder name would give the relative path "Quellorin", which
  // would land in the working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "Quellorin"));
  fs::remove_all(root);
}

// Each call must pass on the reason itself. A lookup that answered kServerNotFound, or a load that
// gave an empty list, would hide that there is nowhere to store anything.
TEST_F(RegistryTest, EveryOperationFailsWithoutADataHome) {
  ScopedEnv local("LOCALAPPDATA", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
  const std::string expected(storage::kNoDataHome);
  EXPECT_EQ(storage::load_servers().error(), expected);
  EXPECT_EQ(storage::save_servers({}).error(), expected);
  EXPECT_EQ(storage::find_server_by_id("a").error(), expected);
  EXPECT_EQ(storage::upsert_server(sample_server("a")).error(), expected);
  EXPECT_EQ(storage::set_server_status("a", "running").error(), expected);
  EXPECT_EQ(storage::remove_server_record("a").error(), expected);
}

TEST_F(RegistryTest, BlockedFoldersGiveTheFileSystemText) {
  const std::string not_a_folder = common::error_text(std::make_error_code(std::errc::not_a_directory));
  fs::remove_all(data_dir());
  write_text(data_dir(), "a file where the data folder belongs");
  EXPECT_EQ(storage::app_data_dir().error(), not_a_folder);
  EXPECT_EQ(storage::load_servers().error(), not_a_folder);

  // The plain file has to go first, as no folder could be made beneath it.
  fs::remove(data_dir());
  write_text(registry() / "inside", "a folder where the registry belongs");
  EXPECT_EQ(storage::load_servers().error(), common::error_text(std::make_error_code(std::errc::is_a_directory)));

  fs::remove_all(data_dir());
  write_text(servers_dir(), "a file where the servers folder belongs");
  EXPECT_EQ(storage::servers_root_dir().error(), not_a_folder);
  EXPECT_EQ(storage::save_servers({sample_server("a")}).error(), not_a_folder);
}

TEST_F(RegistryTest, LoadReadsTheFileStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> error;  // none: an empty list
  };
  const std::string record = json::to_compact(sample_server("a"));
  // Cuts the name member out together with its comma, so the record stays valid JSON. The pattern
  // relies on the compact form and on sample_server's default name; if either changed, nothing
  // would be cut and the list would load.
  const std::string missing_name = std::regex_replace(record, std::regex(R"("name":"Survival",)"), "");
  const Case cases[] = {
      {" \r\n\t[]\n ", std::nullopt},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[\"\xFF\"]", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_text(registry(), c.text);
    auto list = storage::load_servers();
    if (c.error) {
      ASSERT_FALSE(list) << c.text;
      EXPECT_EQ(list.error(), *c.error);
    } else {
      ASSERT_TRUE(list) << list.error();
      EXPECT_TRUE(list->empty());
    }
  }
  // The first record is whole, so this shows that one bad record fails the entire load and is not
  // just left out.
  write_text(registry(), "[" + record + "," + missing_name + "]");
  auto list = storage::load_servers();
  ASSERT_FALSE(list);
  // The column depends on the length of the sample record, so it is left open.
  EXPECT_TRUE(list.error().starts_with("missing field `name` at line 1 column ")) << list.error();
}

TEST_F(RegistryTest, NoFileIsAnEmptyListAndStaysAbsent) {
  auto list = storage::load_servers();
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_EQ(storage::find_server_by_id("a").error(), kServerNotFound);
}

TEST_F(RegistryTest, SavedFileIsExactlyThePrettyListAndNothingElse) {
  // Saving the empty list first means that the next save replaces an existing file and does not
  // merely create one.
  ASSERT_TRUE(storage::save_servers({}));
  EXPECT_EQ(read_text(registry()), "[]");
  std::vector<ServerInstance> servers{sample_server("a"), sample_server("b")};
  servers[1].javaPath = "/usr/lib/jvm/java-17/bin/java";
  ASSERT_TRUE(storage::save_servers(servers));
  const std::string text = read_text(registry());
  EXPECT_EQ(text, pretty(servers));
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"a\",\n    \"name\": \"Survival\",\n"));
  EXPECT_TRUE(text.ends_with("\"updateNotifications\": true\n  }\n]"));
  // No temporary or previous copy may remain after a successful replacement.
  EXPECT_EQ(folder_entries(servers_dir()),
            (std::vector<std::string>{".migration-2.1.0-server-index-v2", "servers.json"}));
  EXPECT_EQ(storage::load_servers().value(), servers);
}

// From a, b the unknown id c goes to the front, giving c, a, b; the known id b is then replaced
// where it stands, at index 2.
TEST_F(RegistryTest, UpsertPutsANewRecordFirstAndKeepsTheOldPlace) {
  store({sample_server("a"), sample_server("b")});
  auto c = sample_server("c");
  EXPECT_EQ(storage::upsert_server(c).value(), c);
  auto b = sample_server("b", "Renamed");
  EXPECT_EQ(storage::upsert_server(b).value(), b);
  auto list = stored();
  EXPECT_EQ(ids(list), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(list[2].name, "Renamed");
}

TEST_F(RegistryTest, StatusChangeStampsOnlyARunningServer) {
  auto a = sample_server("a");
  a.lastStartedAt = "2020-01-01T00:00:00+00:00";
  store({a, sample_server("b")});

  auto stopped = storage::set_server_status("a", "stopped");
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->lastStartedAt, "2020-01-01T00:00:00+00:00");

  // The time stamp uses the local zone, so both zone and clock are fixed: 03:00 UTC plus Seoul's
  // nine hours gives 12:00+09:00.
  ScopedEnv tz("TZ", "Asia/Seoul");
  common::clock::ScopedFixed clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{3});
  auto running = storage::set_server_status("a", "running");
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(running->status, "running");
  EXPECT_EQ(running->lastStartedAt, "2024-05-01T12:00:00+09:00");
  EXPECT_EQ(stored()[0], *running);

  // The status is free text: a word with no special meaning is stored as given.
  auto odd = storage::set_server_status("b", "anything at all");
  ASSERT_TRUE(odd);
  EXPECT_EQ(stored()[1].status, "anything at all");
}

TEST_F(RegistryTest, StatusChangeOfAnUnknownIdStillRewritesTheFile) {
  store({sample_server("a")});
  const std::string before = read_text(registry());
  // The rewritten list has the same bytes as before, so its text cannot show that a write
  // happened. This leftover can, because a completed write removes it.
  write_text(storage::previous_copy_path(registry()), "left over");
  EXPECT_EQ(storage::set_server_status("nobody", "running").error(), kServerNotFound);
  EXPECT_EQ(read_text(registry()), before);
  EXPECT_FALSE(fs::exists(storage::previous_copy_path(registry())));  // a write ran and cleaned up
}

TEST_F(RegistryTest, RemoveTakesTheFirstMatchAndAnUnknownIdWritesNothing) {
  store({sample_server("a"), sample_server("b", "first b"), sample_server("b", "second b")});
  // The same probe with the opposite outcome: an unknown id must end the removal before anything
  // is written, so the leftover survives.
  write_text(storage::previous_copy_path(registry()), "left over");
  EXPECT_EQ(storage::remove_server_record("nobody").error(), kServerNotFound);
  EXPECT_TRUE(fs::exists(storage::previous_copy_path(registry())));  // no write ran

  auto removed = storage::remove_server_record("b");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->name, "first b");
  auto list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "second b");
}

// With duplicate ids, lookup and upsert use the first match, while a status change touches every
// match and returns the last. Case counts, so "Lobby" is a different server from "lobby" and keeps
// its status.
TEST_F(RegistryTest, IdsAreComparedExactlyAndDuplicatesFollowTheirRules) {
  store({sample_server("Lobby", "upper"), sample_server("lobby", "lower one"), sample_server("lobby", "lower two")});
  EXPECT_EQ(storage::find_server_by_id("lobby")->name, "lower one");
  EXPECT_EQ(storage::find_server_by_id("LOBBY").error(), kServerNotFound);

  auto changed = storage::set_server_status("lobby", "error");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->name, "lower two");  // the last match
  auto list = stored();
  EXPECT_EQ(list[0].status, "stopped");
  EXPECT_EQ(list[1].status, "error");
  EXPECT_EQ(list[2].status, "error");

  auto replaced = sample_server("lobby", "replaced");
  ASSERT_TRUE(storage::upsert_server(replaced));
  list = stored();
  EXPECT_EQ(list[1].name, "replaced");
  EXPECT_EQ(list[2].name, "lower two");
}

TEST_F(RegistryTest, LeftoverCompanionsAreClearedByTheNextWrite) {
  // Both companions are left as an interrupted write could leave them; neither may block the next
  // save or find its way into the list.
  store({sample_server("a")});
  write_text(storage::temporary_copy_path(registry()), "half a list");
  write_text(storage::previous_copy_path(registry()), "an old list");
  ASSERT_TRUE(storage::save_servers({sample_server("b")}));
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"b"});
  EXPECT_EQ(folder_entries(servers_dir()),
            (std::vector<std::string>{".migration-2.1.0-server-index-v2", "servers.json"}));
}

// Each step of the replacement, provoked by a folder standing where a file belongs.
TEST_F(RegistryTest, FailedWritesLeaveTheOldListInPlace) {
  struct Case {
    const char* what;
    fs::path blocked;  // made a non-empty folder
    bool target_exists;
    storage::ReplaceStep step;
    std::errc error;
    // Tells how far the write got: the new list is already complete in the temporary copy when a
    // later step fails.
    bool temporary_holds_new_list;
  };
  const fs::path tmp = storage::temporary_copy_path(registry());
  const fs::path previous = storage::previous_copy_path(registry());
  // A folder cannot be opened as the temporary file, so the first case fails before any new text
  // is written. In the second the temporary copy is finished, and the failure comes from a
  // previous copy that cannot be removed.
  const Case cases[] = {
      {"temporary copy", tmp, true, storage::ReplaceStep::CreateTemporary, std::errc::is_a_directory, false},
      {"old previous copy", previous, true, storage::ReplaceStep::RemoveOldPrevious, std::errc::directory_not_empty,
       true},
  };
  const std::vector<ServerInstance> old_list{sample_server("old")}, new_list{sample_server("new")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the folder that blocked the case before, which would otherwise fail this one too.
    // SetUp's skip_migration ran before this deletion, so it is repeated.
    fs::remove_all(servers_dir());
    skip_migration();
    if (c.target_exists) store(old_list);
    // The file inside matters: fs::remove deletes an empty folder as readily as a file, and the
    // step would then not fail.
    write_text(c.blocked / "inside", "x");

    auto replaced = storage::replace_store_atomically(registry(), pretty(new_list));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().step, c.step);
    EXPECT_EQ(replaced.error().error, std::make_error_code(c.error));
    // The blocking folder still stands, so a second attempt meets the same error, this time as the
    // text that callers of save_servers receive.
    EXPECT_EQ(storage::save_servers(new_list).error(), common::error_text(std::make_error_code(c.error)));

    EXPECT_EQ(read_text(registry()), pretty(old_list));
    // In the other case this path is itself the blocking folder, so there is no text to read.
    if (c.temporary_holds_new_list) {
      EXPECT_EQ(read_text(tmp), pretty(new_list));
    }
  }
}

TEST_F(RegistryTest, ARegistryThatIsAFolderCannotBeReplaced) {
  write_text(registry() / "inside", "x");
  auto replaced = storage::replace_store_atomically(registry(), "[]");
  ASSERT_FALSE(replaced);
  // The steps before this one succeeded: the temporary copy was written and no old previous copy
  // stood in the way. The failure comes when the current registry should be set aside, so the
  // folder stays put and the new text remains in the temporary copy.
  EXPECT_EQ(replaced.error().step, storage::ReplaceStep::KeepPrevious);
  EXPECT_FALSE(fs::exists(storage::previous_copy_path(registry())));
  EXPECT_EQ(read_text(storage::temporary_copy_path(registry())), "[]");
  EXPECT_TRUE(fs::is_directory(registry()));
  EXPECT_FALSE(storage::upsert_server(sample_server("a")));
}

}  // namespace
}  // namespace storage_test
