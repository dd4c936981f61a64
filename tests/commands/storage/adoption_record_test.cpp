/*
 * Takes an adoption record through one temporary folder: absent, written, read back, then damaged.
 * Each stage works on what the one before left there, so their order counts.
 */
#include "commands/storage/adoption_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/storage/beneath.h"
#include "commands/storage/server_folders.h"
#include "support/run_program.h"

namespace storage_test {
namespace {

namespace fs = std::filesystem;

TEST(AdoptionRecord, WrittenOnceReadBackAndOwnedByTheProgram) {
  const fs::path folder = testing_support::make_temp_dir("quellorin-adopted-");
  auto held = storage::hold_folder(folder);
  ASSERT_TRUE(held) << held.error();
  auto none = storage::read_adoption_record(*held);
  ASSERT_TRUE(none) << none.error();
  // No record yet is a success holding an empty optional: the outer value tells whether reading
  // worked, the inner one whether a record exists.
  EXPECT_FALSE(*none);

  storage::AdoptionRecord record;
  record.adoptedAt = "2026-12-18T12:00:00+09:00";
  record.serverItems = {"world", "plugins", "server.properties"};
  record.launcherItems = {"paper-1.21.1-130.jar"};
  ASSERT_TRUE(storage::write_adoption_record(*held, record));
  auto back = storage::read_adoption_record(*held);
  ASSERT_TRUE(back && *back) << (back ? "none" : back.error());
  EXPECT_EQ((*back)->serverItems, record.serverItems);
  EXPECT_EQ((*back)->launcherItems, record.launcherItems);
  EXPECT_TRUE(storage::is_own_item_name(storage::kAdoptionRecordName));
  // Only the record is left: no sibling of the atomic write stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // The JSON breaks off after its first member. Reading it must fail with an error naming the
  // file, not pass for a folder without a record.
  std::ofstream(folder / storage::kAdoptionRecordName, std::ios::trunc) << "{\"formatVersion\": 1,";
  auto broken = storage::read_adoption_record(*held);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find(".quellorin-adopted.json"), std::string::npos) << broken.error();
}

}  // namespace
}  // namespace storage_test
