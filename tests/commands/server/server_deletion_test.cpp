#include "commands/server/server_deletion.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "platform/folder_handle.h"

namespace {

using namespace storage_test;

class ServerDeletion : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
  }
  // A record for `folder`, saved; `marker` (when given) is made inside the folder.
  void add(const std::string& id, const fs::path& folder, const char* marker = "runtime.json",
           const char* status = "stopped") {
    if (marker) write_text(folder / marker / "x", "");
    if (!fs::exists(folder)) fs::create_directories(folder);
    auto s = sample_server(id, id, folder.string());
    s.status = status;
    ASSERT_TRUE(storage::upsert_server(s));
  }
  bool listed(const std::string& id) const { return storage::find_server_by_id(id).has_value(); }
};

TEST_F(ServerDeletion, RefusalsLeaveFolderAndRecord) {
  const fs::path outside = root_ / "elsewhere";
  struct Case {
    const char* name;
    fs::path folder;
    const char* marker;
    const char* status;
    std::string text;
  } cases[] = {
      {"running", outside / "a", "runtime.json", "running", "정지된 서버만 목록에서 제거할 수 있습니다."},
      {"unmarked", outside / "b", nullptr, "stopped", "Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다."},
      // Only the program's own files mark a folder as a server's: a mod pack's download or a
      // game folder holds these as well.
      {"only-mods", outside / "c", "mods", "stopped", "Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다."},
      {"only-world", outside / "d", "world", "stopped", "Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다."},
      {"only-properties", outside / "e", "server.properties", "stopped",
       "Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다."},
      {"servers", servers_dir(), "runtime.json", "stopped", "너무 큰 상위 폴더는 전체 삭제할 수 없습니다."},
      {"holds-data", home_, "core.json", "stopped", "너무 큰 상위 폴더는 전체 삭제할 수 없습니다."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    add(c.name, c.folder, c.marker, c.status);
    auto r = server::delete_stopped_server(c.name, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
    EXPECT_TRUE(listed(c.name));
    EXPECT_TRUE(fs::is_directory(c.folder));
  }

  write_text(outside / "file", "x");
  add("file", outside / "file", nullptr);
  EXPECT_EQ(server::delete_stopped_server("file", true).error(), "서버 폴더가 아니어서 전체 삭제를 중단했습니다.");
  EXPECT_EQ(server::delete_stopped_server("nobody", false).error(), "서버를 찾을 수 없습니다.");
}

TEST_F(ServerDeletion, HomeAndSharedFoldersAreNeverDeleted) {
  const fs::path user_home = root_ / "user";
  ScopedEnv home("HOME", user_home.string());
  add("home", user_home);
  EXPECT_EQ(server::delete_stopped_server("home", true).error(), "너무 큰 상위 폴더는 전체 삭제할 수 없습니다.");

  const fs::path shared = root_ / "shared";
  add("one", shared);
  add("two", shared);
  add("inner", shared / "nested");
  for (auto id : {"one", "inner"}) {
    EXPECT_EQ(server::delete_stopped_server(id, true).error(), "다른 서버가 함께 사용하는 폴더라서 전체 삭제를 중단했습니다.");
    EXPECT_TRUE(listed(id));
  }
  EXPECT_TRUE(fs::exists(shared / "runtime.json"));
  // Without the files the record goes, and the other records keep the folder.
  EXPECT_TRUE(server::delete_stopped_server("one", false));
  EXPECT_FALSE(listed("one"));
  EXPECT_TRUE(fs::exists(shared / "runtime.json"));
}

TEST_F(ServerDeletion, DeletesAQualifiedFolderThenTheRecord) {
  const fs::path chosen = root_ / "my servers" / "survival";
  add("keep", root_ / "other", "runtime.json");
  for (const char* marker : {"runtime.json", "core.json"}) {
    SCOPED_TRACE(marker);
    add("gone", chosen, marker);
    write_text(chosen / "world" / "level.dat", "level");
    ASSERT_TRUE(server::delete_stopped_server("gone", true));
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(listed("gone"));
    EXPECT_TRUE(listed("keep"));
  }

  // A folder already gone: the record is removed all the same.
  add("vanished", root_ / "vanished");
  fs::remove_all(root_ / "vanished");
  EXPECT_TRUE(server::delete_stopped_server("vanished", true));
  EXPECT_FALSE(listed("vanished"));
}

// A record made before folders were judged by what they hold: straight in the user's own folder.
TEST_F(ServerDeletion, AFullDeletionInAUsersFolderTakesTheServersFilesAlone) {
  const fs::path desktop = root_ / "Desktop", outside = root_ / "outside";
  write_text(outside / "keep.txt", "outside");
  add("old", desktop, "runtime.json");
  for (const char* file : {"core.json", "server.jar", "eula.txt", "start.sh", "ops.json", "usercache.json",
                           "spigot.yml", "logs/latest.log", "crash-reports/c.txt", "plugins/p.jar", "config/paper.yml",
                           "libraries/l.jar", "cache/mojang.jar", "survival/level.dat", "survival_nether/DIM-1/x",
                           "backups/worlds/w/level.dat", ".quellorin-folder-id"}) {
    write_text(desktop / file, "server");
  }
  write_text(desktop / "server.properties", "level-name=survival\n");
  write_text(desktop / "photos" / "a.png", "png");
  write_text(desktop / "notes.txt", "notes");
  write_text(desktop / "world" / "level.dat", "a world of another level: the user's");
  fs::create_directory_symlink(outside, desktop / "mods");  // the server's name: goes as the link
  fs::create_directory_symlink(outside, desktop / "shortcut");

  // A modpack record in a folder of the user's is none the program wrote: what it names stays.
  write_text(desktop / "kubejs" / "startup.js", "pack");
  write_text(desktop / "quellorin-modpack.json", R"({"installedFiles": ["mods/a.jar", "kubejs/startup.js"]})");

  auto deleted = server::delete_stopped_server("old", true);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(deleted->count, 5u);
  EXPECT_EQ(deleted->folder, desktop.string());
  EXPECT_FALSE(listed("old"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(desktop)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"kubejs", "notes.txt", "photos", "shortcut", "world"}));
  EXPECT_EQ(read_text(desktop / "photos" / "a.png"), "png");
  EXPECT_EQ(read_text(outside / "keep.txt"), "outside");
}

// Records the program did not write itself (an imported index, a hand-edited servers.json) may
// name a folder by a relative path or through a link.
TEST_F(ServerDeletion, OddRecordsNeverTakeAnotherFolder) {
  const char* relative_refusal =
      "서버 폴더 경로가 절대 경로가 아니어서 전체 삭제를 중단했습니다. 파일은 그대로 두고 목록에서만 제거할 수 있습니다.";
  // The working folder holds a folder of the relative name; it is not the server's.
  write_text(work_ / "srv" / "runtime.json", "{}");
  for (const std::string path : {"srv", "./srv", "srv/", ""}) {
    SCOPED_TRACE(path);
    auto s = sample_server("rel", "rel");
    s.path = path;
    ASSERT_TRUE(storage::upsert_server(s));
    EXPECT_EQ(server::delete_stopped_server("rel", true).error(), relative_refusal);
    EXPECT_TRUE(listed("rel"));
    EXPECT_EQ(read_text(work_ / "srv" / "runtime.json"), "{}");
  }
  // Without the files the record goes as before.
  EXPECT_TRUE(server::delete_stopped_server("rel", false));
  EXPECT_FALSE(listed("rel"));

  // A link is deleted as a link, with or without a final separator; what it names stays whole.
  const fs::path victim = root_ / "victim";
  write_text(victim / "runtime.json", "{}");
  write_text(victim / "world" / "level.dat", "level");
  for (const std::string suffix : {"", "/"}) {
    SCOPED_TRACE(suffix);
    const fs::path link = root_ / "link";
    fs::create_directory_symlink(victim, link);
    auto s = sample_server("linked", "linked", link.string() + suffix);
    ASSERT_TRUE(storage::upsert_server(s));
    ASSERT_TRUE(server::delete_stopped_server("linked", true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(listed("linked"));
    EXPECT_EQ(read_text(victim / "runtime.json"), "{}");
    EXPECT_EQ(read_text(victim / "world" / "level.dat"), "level");
  }
}

TEST(ServerDeletionMarkers, TestedByNameAndKind) {
  auto dir = fs::path(testing_support::make_temp_dir("quellorin-markers"));
  constexpr std::string_view names[] = {"eula.txt", "mods"};
  auto held = platform::FolderHandle::open(dir);
  ASSERT_TRUE(held);
  EXPECT_FALSE(server::folder_has_any(*held, names));
  fs::create_directory(dir / "mods");
  EXPECT_TRUE(server::folder_has_any(*held, names));
  fs::remove_all(dir);
}

}  // namespace
