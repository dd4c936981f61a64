#include "commands/storage/orderings.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>


namespace storage {

void sort_log_files_newest_first(std::vector<LogFileEntry>& files) {
  // Every file with a time stands before every file without one.
  std::ranges::stable_sort(files, [](const LogFileEntry& a, const LogFileEntry& b) {
    if (!a.modifiedAt || !b.modifiedAt) return a.modifiedAt.has_value() && !b.modifiedAt.has_value();
    return *a.modifiedAt > *b.modifiedAt;
  });
}

void sort_schedules_by_next_run(std::vector<ScheduleEntry>& entries) {
  std::ranges::stable_sort(entries, [](const ScheduleEntry& a, const ScheduleEntry& b) {
    if (!a.nextRunAtUtc || !b.nextRunAtUtc) return !a.nextRunAtUtc && b.nextRunAtUtc.has_value();
    return *a.nextRunAtUtc < *b.nextRunAtUtc;
  });
}

namespace {

// An id of the form "{kind}-YYYYMMDD-HHMMSS-N" is its stamped id and N (a later backup of the
// same second); every other id is itself with 1. "-10" then comes after "-9", not before "-2".
std::pair<std::string_view, std::uint32_t> backup_order_key(std::string_view id) {
  const std::size_t dash = id.rfind('-');
  constexpr std::size_t kStamp = std::string_view("-YYYYMMDD-HHMMSS").size();
  auto digits = [&](std::size_t from, std::size_t count) {
    return from + count <= id.size() &&
           std::ranges::all_of(id.substr(from, count), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || dash < kStamp || id.size() - dash - 1 > 9 || !digits(dash + 1, id.size() - dash - 1) ||
      dash + 1 == id.size()) {
    return {id, 1};
  }
  const std::size_t stamp = dash - kStamp;
  if (id[stamp] != '-' || !digits(stamp + 1, 8) || id[stamp + 9] != '-' || !digits(stamp + 10, 6)) return {id, 1};
  std::uint32_t suffix = 0;
  for (char c : id.substr(dash + 1)) suffix = suffix * 10 + static_cast<std::uint32_t>(c - '0');
  return {id.substr(0, dash), suffix};
}

}  // namespace

void sort_backups_newest_first(std::vector<BackupEntry>& backups) {
  std::ranges::stable_sort(backups, std::greater<>(), [](const BackupEntry& entry) { return backup_order_key(entry.id); });
}

void sort_worlds_by_name(std::vector<WorldEntry>& worlds) {
  std::ranges::stable_sort(worlds, std::less<>(), &WorldEntry::name);
}

void sort_java_installations(std::vector<JavaInstallation>& installations) {
  std::ranges::stable_sort(installations, [](const JavaInstallation& a, const JavaInstallation& b) {
    if (a.majorVersion != b.majorVersion) return a.majorVersion > b.majorVersion;
    return a.path < b.path;
  });
}

void remove_adjacent_repeats(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void sort_weekdays(std::vector<std::uint8_t>& weekdays) { std::ranges::stable_sort(weekdays); }

void sort_announcement_offsets(std::vector<std::uint64_t>& offsets) {
  std::ranges::stable_sort(offsets, std::greater<>());
}

}  // namespace storage
