// The lock file's writer and the transaction restore, on real files.

#include "commands/market/market_lock_file.h"

#include <gtest/gtest.h>

#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"

namespace {

namespace fs = std::filesystem;
using namespace market;

class MarketLockFileTest : public storage_test::DataHomeTest {
 protected:
  // Only builds paths from root_ and creates nothing, so each test makes the folders it needs
  // before using them.
  MarketPaths paths() { return {root_ / "srv", root_ / "srv" / "plugins", root_ / "srv" / "quellorin-market-lock.json"}; }
};

TEST_F(MarketLockFileTest, WritingWithoutAnEarlierLockLeavesOnlyTheLock) {
  fs::create_directories(root_ / "srv");
  auto server = platform::FolderHandle::open(root_ / "srv");
  ASSERT_TRUE(server);
  MarketLock lock{"1.20.1", "paper", "plugin", {}};
  ASSERT_TRUE(write_market_lock(*server, lock));
  // The exact text is fixed: two-space indents, this key order, an empty list written as [] and no
  // newline after the closing brace.
  EXPECT_EQ(storage_test::read_text(paths().lock_file),
            "{\n  \"minecraftVersion\": \"1.20.1\",\n  \"core\": \"paper\",\n  \"kind\": \"plugin\",\n  \"items\": []\n}");
  // The second write goes over an existing lock. The single directory entry counted afterwards
  // shows that neither write left a temporary or backup file beside it.
  ASSERT_TRUE(write_market_lock(*server, lock));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "srv"), fs::directory_iterator()), 1);
}

TEST_F(MarketLockFileTest, AFailedRestoreGivesBothTexts) {
  // Creates srv on the way to srv/plugins, so the lock text written next has a folder to land in.
  fs::create_directories(paths().content_folder);
  storage_test::write_text(paths().lock_file, "{}");
  auto transaction = backup_market_content(paths());
  ASSERT_TRUE(transaction) << transaction.error();
  // The two flags record what existed when the backup was taken; here both the folder and the lock
  // did.
  EXPECT_TRUE(transaction->had_content_folder);
  EXPECT_TRUE(transaction->had_lock_file);
  fs::remove(transaction->folder / "quellorin-market-lock.json");  // the copy is gone: the restore's last step fails
  // The caller's own failure comes first and the restore failure follows after " / ", so the
  // original cause is not lost. The tail is the system's text for error 2, a missing file.
  EXPECT_EQ(rollback_market_operation(paths(), *transaction, "원래 실패"),
            "마켓 작업 실패 후 자동 복원에도 실패했습니다: 원래 실패 / 마켓 잠금 파일을 복원하지 못했습니다: No such file or "
            "directory (os error 2)");
  // After a failed restore the transaction folder stays on disk, so the copies still in it can be
  // recovered by hand.
  EXPECT_TRUE(fs::is_directory(transaction->folder));
}

// The recommended mods a Fabric server got before the market recorded them read as its items:
// those still in "mods" that its lock does not name, and none of a lock that is not Fabric's.
TEST_F(MarketLockFileTest, EarlierRecommendedModsReadAsTheMarketsOwn) {
  const fs::path server = root_ / "srv";
  for (const char* jar : {"fabric-api.jar", "jade.jar", "lithium.jar"}) storage_test::write_text(server / "mods" / jar, "jar");
  // Two of the five entries qualify. gone.jar has no file in "mods", lithium.jar is there but its
  // projectId is "local", and "../odd.jar" points outside the folder. The differing side values of
  // the first two do not matter.
  storage_test::write_text(server / "modpack-lock.json", R"({"loader":"fabric","minecraftVersion":"1.20.4","mods":[
    {"name":"Fabric API 1.0","projectId":"P_fabric","version":"1.0","fileName":"fabric-api.jar","side":"server_only","required":false},
    {"name":"Jade 1.0","projectId":"P_jade","version":"2.0","fileName":"jade.jar","side":"unknown","required":false},
    {"name":"Gone","projectId":"P_gone","version":"1","fileName":"gone.jar","side":"unknown","required":true},
    {"name":"Mine","projectId":"local","version":"unknown","fileName":"lithium.jar","side":"unknown","required":false},
    {"name":"Odd","projectId":"P_odd","version":"1","fileName":"../odd.jar","side":"unknown","required":false}]})");
  const auto held = storage::hold_folder(server);
  ASSERT_TRUE(held) << held.error();
  // No market lock exists yet at this point, and the read still succeeds with items built from
  // modpack-lock.json alone.
  auto lock = read_market_lock(*held);
  ASSERT_TRUE(lock) << lock.error();
  ASSERT_EQ(lock->items.size(), 2u);
  EXPECT_EQ(lock->items[0].projectId, "P_fabric");
  EXPECT_EQ(lock->items[0].title, "Fabric API 1.0");
  EXPECT_EQ(lock->items[0].versionNumber, "1.0");
  EXPECT_EQ(lock->items[0].fileName, "fabric-api.jar");
  EXPECT_EQ(lock->items[0].kind, "mod");
  EXPECT_EQ(lock->items[0].loader, "fabric");
  EXPECT_EQ(lock->items[1].projectId, "P_jade");

  // An item the market's lock holds already stands as it is; the rest joins it.
  MarketInstalledItem jade;
  // versionId is the marker here: finding V_jade after the read proves that the recorded item was
  // kept and not rebuilt from the modpack entry for the same project and file.
  jade.projectId = "P_jade";
  jade.title = "Jade";
  jade.fileName = "jade.jar";
  jade.versionId = "V_jade";
  ASSERT_TRUE(write_market_lock(*held, MarketLock{"1.20.4", "fabric", "mod", {jade}}));
  lock = read_market_lock(*held);
  ASSERT_TRUE(lock) << lock.error();
  // Recorded items come first and joined ones after them, so Fabric API moves to second place
  // although modpack-lock.json lists it first.
  ASSERT_EQ(lock->items.size(), 2u);
  EXPECT_EQ(lock->items[0].versionId, "V_jade");
  EXPECT_EQ(lock->items[1].projectId, "P_fabric");

  // Another loader's lock, or none that reads: nothing joins.
  storage_test::write_text(server / "modpack-lock.json", R"({"loader":"forge","mods":[{"name":"F","projectId":"P_fabric","version":"1","fileName":"fabric-api.jar","side":"unknown","required":false}]})");
  // With the market lock gone, an item could only come from modpack-lock.json. fabric-api.jar is
  // still in "mods", so it is the loader "forge" that keeps it out.
  fs::remove(paths().lock_file);
  EXPECT_TRUE(read_market_lock(*held)->items.empty());
  // Broken JSON in modpack-lock.json does not fail the read; it only contributes no items.
  storage_test::write_text(server / "modpack-lock.json", "{");
  EXPECT_TRUE(read_market_lock(*held)->items.empty());
}

}  // namespace
