#include "commands/storage/orderings.h"

#include <functional>

#include "commands/storage/lists.h"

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

void sort_backups_newest_first(std::vector<BackupEntry>& backups) {
  std::ranges::stable_sort(backups, std::greater<>(), &BackupEntry::id);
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

void sort_versions_descending(std::vector<std::string>& versions) {
  stable_sort_by_key(versions, [](const std::string& v) { return parse_version_triple(v); }, std::greater<>());
}

void sort_categories(std::vector<std::string>& categories) { std::ranges::stable_sort(categories); }

void remove_adjacent_repeats(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void sort_weekdays(std::vector<std::uint8_t>& weekdays) { std::ranges::stable_sort(weekdays); }

void sort_announcement_offsets(std::vector<std::uint64_t>& offsets) {
  std::ranges::stable_sort(offsets, std::greater<>());
}

}  // namespace storage
