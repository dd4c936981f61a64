// The lock file's writer and the transaction restore, on real files.

#include "commands/market/market_lock_file.h"

#include <gtest/gtest.h>

#include "commands/storage/data_home.h"

namespace {

namespace fs = std::filesystem;
using namespace market;

class MarketLockFileTest : public storage_test::DataHomeTest {
 protected:
  MarketPaths paths() { return {root_ / "srv", root_ / "srv" / "plugins", root_ / "srv" / "quellorin-market-lock.json"}; }
};

TEST_F(MarketLockFileTest, WritingWithoutAnEarlierLockLeavesOnlyTheLock) {
  fs::create_directories(root_ / "srv");
  auto server = platform::FolderHandle::open(root_ / "srv");
  ASSERT_TRUE(server);
  MarketLock lock{"1.20.1", "paper", "plugin", {}};
  ASSERT_TRUE(write_market_lock(*server, lock));
  EXPECT_EQ(storage_test::read_text(paths().lock_file),
            "{\n  \"minecraftVersion\": \"1.20.1\",\n  \"core\": \"paper\",\n  \"kind\": \"plugin\",\n  \"items\": []\n}");
  ASSERT_TRUE(write_market_lock(*server, lock));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "srv"), fs::directory_iterator()), 1);
}

TEST_F(MarketLockFileTest, AFailedRestoreGivesBothTexts) {
  fs::create_directories(paths().content_folder);
  storage_test::write_text(paths().lock_file, "{}");
  auto transaction = backup_market_content(paths());
  ASSERT_TRUE(transaction) << transaction.error();
  EXPECT_TRUE(transaction->had_content_folder);
  EXPECT_TRUE(transaction->had_lock_file);
  fs::remove(transaction->folder / "quellorin-market-lock.json");  // the copy is gone: the restore's last step fails
  EXPECT_EQ(rollback_market_operation(paths(), *transaction, "원래 실패"),
            "마켓 작업 실패 후 자동 복원에도 실패했습니다: 원래 실패 / 마켓 잠금 파일을 복원하지 못했습니다: No such file or "
            "directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(transaction->folder));
}

}  // namespace
