// The journal of a restore or an import, as a folder adopted from elsewhere (or another folder at
// the server's path) may hand it over: acted on only in the data folder, when every path in it is
// one the swap itself writes and it belongs to this very folder; otherwise, and always in the
// server folder, renamed aside, reported by the listing once, and nothing is touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "commands/backup/server_home.h"
#include "commands/backup/start_during_step.h"
#include "common/clock.h"
#include "common/digest.h"
#include "platform/file_swap.h"

namespace backup_test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kPathsOutside = "기록된 경로가 서버 폴더의 복원 작업 위치를 벗어납니다.";
constexpr const char* kOtherFolder = "기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.";
constexpr const char* kUnreadable = "기록을 읽을 수 없습니다.";
constexpr const char* kSafetyCopy = "backups/pre-restore/full-pre-restore-1740865400000";

class SwapJournalTest : public ServerHomeTest {
 protected:
  void SetUp() override {
    ServerHomeTest::SetUp();
    fill_server();
    put("backups/full/full-20250301-214400/world/level.dat", "a full backup of the user's");
    put(std::string(kSafetyCopy) + "/world/level.dat", "a safety copy");
    put(std::string(kSafetyCopy) + "/restore-manifest.json", "[\n  \"world\"\n]");
    victim_ = root_ / "victim";
    write_text(victim_ / "precious.txt", "outside every server folder");
    key_ = root_ / "home-of-user" / ".ssh" / "id_ed25519";
    write_text(key_, "private key");
  }

  fs::path journals() const { return data_dir() / "swap-journals"; }
  fs::path data_journal() const { return journals() / (common::digest_hex(common::DigestKind::Sha256, "srv") + ".json"); }

  static json identity_of(const fs::path& folder) {
    auto identity = platform::file_identity(fs::canonical(folder));
    EXPECT_TRUE(identity);
    return {{"serverDevice", identity ? identity->device : 0}, {"serverInode", identity ? identity->inode : 0}};
  }

  // Everything the journal could reach: the server folder, the folder beside it, the key.
  struct Reach {
    Tree server, victim;
    std::string key;
    friend bool operator==(const Reach&, const Reach&) = default;
  };
  Reach reach() { return {snapshot_tree(server_), snapshot_tree(victim_), read_text(key_)}; }

  fs::path victim_, key_;
};

TEST_F(SwapJournalTest, AJournalThatReachesPastTheSwapsOwnPathsIsSetAsideAndNeverActedOn) {
  const std::string safety = kSafetyCopy;
  const json item_template = {{"device", 0}, {"inode", 0}};
  auto item = [&](std::string staged, std::string kept) {
    json out = item_template;
    out["staged"] = std::move(staged);
    out["kept"] = std::move(kept);
    return out;
  };
  struct Case {
    const char* name;
    bool in_data_folder;
    std::string text;
    const char* why;
  };
  json here = identity_of(server_);
  auto in_data = [&](json journal, const json& identity) {
    journal.update(identity);
    return journal.dump();
  };
  fs::create_directories(root_ / "elsewhere");
  const Case cases[] = {
      // Acted on, it would remove the folder beside the server folder when the backups tab opens.
      {"folder outside", false, json{{"folder", "../victim"}, {"manifest", json::array()}, {"items", json::array()}}.dump(),
       kPathsOutside},
      // Acted on, it would move the user's private key into the server folder, and so into every backup.
      {"absolute staged", false,
       json{{"folder", safety}, {"manifest", {"id_ed25519"}}, {"items", {item(key_.string(), safety + "/id_ed25519")}}}.dump(),
       kPathsOutside},
      {"staged through ..", false,
       json{{"folder", safety}, {"items", {item(".quellorin-world-import-1/../../victim", safety + "/world")}}}.dump(),
       kPathsOutside},
      {"staged not of a staging form", false, json{{"folder", safety}, {"items", {item("world", safety + "/world")}}}.dump(),
       kPathsOutside},
      {"kept outside its folder", false,
       json{{"folder", safety}, {"items", {item(".folder-1-restore", "../victim/precious.txt")}}}.dump(), kPathsOutside},
      {"absolute folder", false, json{{"folder", victim_.string()}, {"manifest", json::array()}, {"items", json::array()}}.dump(),
       kPathsOutside},
      // The user's own full backups are no folder a swap keeps old trees in.
      {"folder of full backups", false,
       json{{"folder", "backups/full/full-20250301-214400"}, {"manifest", json::array()}, {"items", json::array()}}.dump(),
       kPathsOutside},
      {"manifest name outside", false,
       json{{"folder", safety}, {"manifest", {"../../../../victim"}}, {"items", json::array()}}.dump(), kPathsOutside},
      {"cut short", false, R"({"folder": "backups/pre-re)", kUnreadable},
      {"data folder, folder outside", true,
       in_data(json{{"folder", "../victim"}, {"manifest", json::array()}, {"items", json::array()}}, here), kPathsOutside},
      // Sound paths, but written for the folder that stood at the server's path before: acted on,
      // its empty manifest would remove this folder's safety copy.
      {"data folder, another folder", true,
       in_data(json{{"folder", safety}, {"manifest", json::array()}, {"items", json::array()}}, identity_of(root_ / "elsewhere")),
       kOtherFolder},
      {"data folder, no folder recorded", true,
       json{{"folder", safety}, {"manifest", json::array()}, {"items", json::array()}}.dump(), kOtherFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reach before = reach();
    const fs::path journal = c.in_data_folder ? data_journal() : server_ / ".quellorin-swap-journal-1740865500000.json";
    write_text(journal, c.text);

    auto listed = backup::list_backups(state_, "srv");
    ASSERT_FALSE(listed);
    EXPECT_THAT(listed.error(), StartsWith(fmt::format("중단된 복원 작업의 기록 {}을(를) 적용하지 않고 ", journal.string())));
    EXPECT_THAT(listed.error(), HasSubstr(c.why));
    EXPECT_FALSE(fs::exists(journal));
    std::vector<fs::path> aside;
    const std::string aside_prefix = journal.filename().string().substr(c.in_data_folder ? 0 : 1) + ".set-aside-";
    for (const auto& entry : fs::directory_iterator(journal.parent_path())) {
      if (entry.path().filename().string().starts_with(aside_prefix)) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(listed.error(), HasSubstr(aside.front().string()));
    EXPECT_EQ(read_text(aside.front()), c.text);
    fs::remove(aside.front());
    EXPECT_TRUE(before == reach()) << "the journal was acted on";

    auto again = backup::list_backups(state_, "srv");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->size(), 2u);
  }
}

// A journal of the sound shape in the server folder (one an earlier version left after a kill
// between the exchange and the move of the old world into the safety copy, or one planted there) is
// never acted on: it is set aside and reported once, and the staged tree it names, here the old
// world, stays where it is, named in the report.
TEST_F(SwapJournalTest, ASoundJournalInTheServerFolderIsSetAsideAndKeepsItsStagedTree) {
  const std::string safety = "backups/pre-restore/full-pre-restore-1740865500000";
  const Tree old_world = tree("world");
  fs::rename(server_ / "world", server_ / ".folder-1740865500000-restore");
  put("world/level.dat", "the restored world");
  put(safety + "/restore-manifest.json", "[\n  \"world\"\n]");
  auto fresh = platform::file_identity(server_ / "world");
  ASSERT_TRUE(fresh);
  const json journal = {{"folder", safety},
                        {"manifest", {"world"}},
                        {"items",
                         {{{"staged", ".folder-1740865500000-restore"},
                           {"kept", safety + "/world"},
                           {"device", fresh->device},
                           {"inode", fresh->inode}}}}};
  put(".quellorin-swap-journal-1740865500000.json", journal.dump(2));
  const fs::path file = server_ / ".quellorin-swap-journal-1740865500000.json";
  const Tree before = snapshot_tree(server_, {".quellorin-swap-journal-1740865500000.json"});

  auto listed = backup::list_backups(state_, "srv");
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error(), StartsWith(fmt::format("중단된 복원 작업의 기록 {}을(를) 적용하지 않고 ", file.string())));
  EXPECT_THAT(listed.error(), HasSubstr("서버 폴더 안에 있는 기록은 적용하지 않습니다."));
  EXPECT_THAT(listed.error(), HasSubstr(fmt::format("\n기록에 남은 복원 중 항목은 지우지 않고 그대로 두었습니다: {}",
                                                    (server_ / ".folder-1740865500000-restore").string())));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(same_tree(old_world, tree(".folder-1740865500000-restore")));
  EXPECT_FALSE(fs::exists(server_ / safety / "world"));
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(server_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quellorin-swap-journal-1740865500000.json.set-aside-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(same_tree(before, snapshot_tree(server_, {aside[0]})));

  // Reported once; the set-aside journal still keeps the tree it names from every later listing.
  auto again = backup::list_backups(state_, "srv");
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(backup::list_backups(state_, "srv"));
  EXPECT_TRUE(same_tree(before, snapshot_tree(server_, {aside[0]})));
}

// A restore cut between its exchange and the old world's move into the safety copy: the new world
// at its name, the old one under the staged name, the journal (as the restore writes it) in the
// data folder under the record's name.
void cut_after_exchange(const fs::path& server, const fs::path& journal, const std::string& safety) {
  const fs::path staged = server / ".folder-1740865500000-restore";
  fs::rename(server / "world", staged);
  write_text(server / "world" / "level.dat", "the restored world");
  write_text(server / safety / "restore-manifest.json", "[\n  \"world\"\n]");
  write_text(server / ".quellorin-folder-id", "0123456789abcdef0123456789abcdef\n");
  auto fresh = platform::file_identity(server / "world");
  auto folder = platform::file_identity(server);
  ASSERT_TRUE(fresh && folder);
  const json written = {{"folder", safety},
                        {"manifest", {"world"}},
                        {"items",
                         {{{"staged", ".folder-1740865500000-restore"},
                           {"kept", safety + "/world"},
                           {"device", fresh->device},
                           {"inode", fresh->inode}}}},
                        {"serverFolder", server.string()},
                        {"serverDevice", folder->device},
                        {"serverInode", folder->inode},
                        {"folderId", "0123456789abcdef0123456789abcdef"}};
  write_text(journal, written.dump(2));
}

// The folder removed from the list and added again, or moved and added: a record of another id
// finds the journal by the folder's identity, and the old world goes into the listed safety copy.
TEST_F(SwapJournalTest, AFolderAddedAgainOrMovedFindsItsJournalAfterACutRestore) {
  const std::string safety = "backups/pre-restore/full-pre-restore-1740865500000";
  const fs::path moved = root_ / "moved" / "server";
  for (const fs::path& folder : {server_, moved}) {
    SCOPED_TRACE(folder);
    fs::remove_all(server_);
    fill_server();
    const Tree old_world = tree("world");
    cut_after_exchange(server_, data_journal(), safety);
    if (folder != server_) {
      fs::create_directories(folder.parent_path());
      fs::rename(server_, folder);
    }
    // The old record gone from the list, the folder added under a record of its own.
    const std::string id = folder == server_ ? "added-again" : "moved";
    write_text(registry(), ::json::to_pretty(std::vector<ServerInstance>{sample_server(id, "Survival", folder.string())}));

    auto listed = backup::list_backups(state_, id);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(same_tree(old_world, snapshot_tree(folder / safety / "world")));
    EXPECT_EQ(read_text(folder / "world" / "level.dat"), "the restored world");
    EXPECT_FALSE(fs::exists(folder / ".folder-1740865500000-restore"));
    EXPECT_TRUE(std::ranges::any_of(*listed, [&](const auto& entry) { return entry.path == (folder / safety).string(); }));
    EXPECT_FALSE(fs::exists(data_journal()));
  }
}

// A journal set aside by a scheduled backup's recovery, before anyone opened the backups tab: the
// report waits for the tab (or the overview's notice), and the staged old world stays, also when
// the set-aside journal is removed by hand.
TEST_F(SwapJournalTest, ASetAsideReportWaitsForAScreenAndItsStagedWorldOutlivesTheJournal) {
  const std::string safety = "backups/pre-restore/full-pre-restore-1740865500000";
  const Tree old_world = tree("world");
  cut_after_exchange(server_, data_journal(), safety);
  // A copy of the folder, not the folder: the staged trees are not the journal's.
  const fs::path copy = root_ / "copy";
  fs::rename(server_, root_ / "original");
  fs::copy(root_ / "original", copy, fs::copy_options::recursive);
  fs::rename(copy, server_);

  auto backup = backup::create_backup(state_, "srv", "plugins", true);
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_TRUE(same_tree(old_world, tree(".folder-1740865500000-restore")));

  auto notice = backup::restore_recovery_notice(state_, "srv");
  ASSERT_TRUE(notice) << notice.error();
  ASSERT_TRUE(*notice);
  EXPECT_THAT(**notice, StartsWith(fmt::format("중단된 복원 작업의 기록 {}을(를) 적용하지 않고 ", data_journal().string())));
  EXPECT_THAT(**notice, HasSubstr(kOtherFolder));
  EXPECT_THAT(**notice, HasSubstr((server_ / ".folder-1740865500000-restore").string()));
  // Shown once.
  EXPECT_FALSE(backup::restore_recovery_notice(state_, "srv").value());
  ASSERT_TRUE(backup::list_backups(state_, "srv"));

  // The set-aside journal removed by hand: its staged world stays all the same.
  for (const auto& entry : fs::directory_iterator(journals())) {
    if (entry.path().filename().string().find(".set-aside-") != std::string::npos) fs::remove(entry.path());
  }
  ASSERT_TRUE(backup::list_backups(state_, "srv"));
  EXPECT_TRUE(same_tree(old_world, tree(".folder-1740865500000-restore")));
}

// A restore keeps its journal in the data folder, for this server and its folder, and none in the
// server folder; done, it leaves none.
TEST_F(SwapJournalTest, ARestoresJournalLiesInTheDataFolder) {
  common::clock::ScopedFixed clock{kBackupInstant};
  auto world = backup::create_backup(state_, "srv", "world", false);
  ASSERT_TRUE(world) << world.error();
  std::optional<json> written;
  std::vector<std::string> in_server_folder;
  {
    OnceDuringStep during(storage::file_faults::Step::rename, [&] {
      written = json::parse(read_text(data_journal()));
      for (const auto& entry : fs::directory_iterator(server_)) {
        if (entry.path().filename().string().starts_with(".quellorin-swap-")) in_server_folder.push_back(entry.path());
      }
    });
    auto restored = backup::restore_backup(state_, "srv", world->id);
    ASSERT_TRUE(restored) << restored.error();
    ASSERT_TRUE(during.fired());
  }
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["serverFolder"], server_.string());
  const json recorded = {{"serverDevice", (*written)["serverDevice"]}, {"serverInode", (*written)["serverInode"]}};
  EXPECT_EQ(recorded, identity_of(server_));
  EXPECT_THAT((*written)["folder"].get<std::string>(), StartsWith("backups/pre-restore/full-pre-restore-"));
  EXPECT_TRUE(in_server_folder.empty());
  EXPECT_FALSE(fs::exists(data_journal()));
}

}  // namespace
}  // namespace backup_test
