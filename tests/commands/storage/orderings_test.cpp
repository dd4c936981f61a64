#include "commands/storage/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using namespace storage;
using Strings = std::vector<std::string>;

template <class T>
std::vector<T> without_repeats(std::vector<T> v) {
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

TEST(Orderings, LogFilesNewestFirstWithUnknownTimesLast) {
  auto file = [](std::string name, std::optional<std::string> at) {
    LogFileEntry e;
    e.name = std::move(name);
    e.modifiedAt = std::move(at);
    return e;
  };
  std::vector<LogFileEntry> v{file("a", "2024-05-01T10:00:00+09:00"), file("b", std::nullopt),
                              file("c", "2024-05-02T09:00:00+09:00"), file("d", std::nullopt),
                              file("e", "2024-05-01T10:00:00+09:00")};
  sort_log_files_newest_first(v);
  Strings names;
  for (auto& e : v) names.push_back(e.name);
  EXPECT_EQ(names, (Strings{"c", "a", "e", "b", "d"}));
}

TEST(Orderings, BackupsByIdTextAndWorldsByName) {
  std::vector<BackupEntry> backups(4);
  backups[0].id = "20240101-mods";
  backups[1].id = "mods-20250101-000000";
  backups[2].id = "world-20230101-000000";
  backups[3].id = "world-20240101-000000";
  sort_backups_newest_first(backups);
  Strings ids;
  for (auto& b : backups) ids.push_back(b.id);
  EXPECT_EQ(ids, (Strings{"world-20240101-000000", "world-20230101-000000", "mods-20250101-000000", "20240101-mods"}));

  // Backups of one kind and second: the higher suffix is the newer, "-10" too.
  std::vector<BackupEntry> same_second(7);
  const char* const given[] = {"world-20250301-214500",    "world-20250301-214500-10", "world-20250301-214500-2",
                               "world-20250301-214501",    "world-20250301-214500-9",  "full-pre-restore-1740865500000",
                               "world-20250301-214500x"};
  for (std::size_t i = 0; i < same_second.size(); ++i) same_second[i].id = given[i];
  sort_backups_newest_first(same_second);
  ids.clear();
  for (auto& b : same_second) ids.push_back(b.id);
  EXPECT_EQ(ids, (Strings{"world-20250301-214501", "world-20250301-214500x", "world-20250301-214500-10",
                          "world-20250301-214500-9", "world-20250301-214500-2", "world-20250301-214500",
                          "full-pre-restore-1740865500000"}));

  std::vector<WorldEntry> worlds(3);
  worlds[0].name = "world";
  worlds[1].name = "World_nether";
  worlds[2].name = "world_the_end";
  sort_worlds_by_name(worlds);
  EXPECT_EQ(worlds[0].name, "World_nether");
  EXPECT_EQ(worlds[1].name, "world");
  EXPECT_EQ(worlds[2].name, "world_the_end");
}

TEST(Orderings, JavaInstallationsNewestMajorThenPath) {
  auto java = [](std::uint32_t major, std::string path) {
    JavaInstallation j;
    j.majorVersion = major;
    j.path = std::move(path);
    return j;
  };
  std::vector<JavaInstallation> v{java(17, "C:\\Zulu\\bin\\java.exe"), java(21, "/opt/jdk21/bin/java"),
                                  java(17, "C:\\jdk\\bin\\java.exe")};
  sort_java_installations(v);
  EXPECT_EQ(v[0].majorVersion, 21u);
  EXPECT_EQ(v[1].path, "C:\\Zulu\\bin\\java.exe");  // 'Z' is smaller than 'j'
  EXPECT_EQ(v[2].path, "C:\\jdk\\bin\\java.exe");
}

TEST(Orderings, WeekdaysAndAnnouncementOffsets) {
  std::vector<std::uint8_t> days{5, 1, 5, 3, 0};
  sort_weekdays(days);
  EXPECT_EQ(days, (std::vector<std::uint8_t>{0, 1, 3, 5, 5}));
  EXPECT_EQ(without_repeats(days), (std::vector<std::uint8_t>{0, 1, 3, 5}));

  std::vector<std::uint64_t> offsets{300, 60, 300, 600, UINT64_MAX};
  sort_announcement_offsets(offsets);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{UINT64_MAX, 600, 300, 300, 60}));
}

}  // namespace
