#pragma once

// The fixed orders in which the back end hands lists to the page or works through them. Every
// ordering sorts in place and is stable: elements with equal keys keep their order.
// Moved beside what it serves:
//   sort_game_versions_descending: commands/market/market_target.h

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/models/schedule_records.h"

namespace storage {

// Sorts by a key derived once per element; `before(a, b)` says that key a goes first.
template <class T, class Key, class Before>
void stable_sort_by_key(std::vector<T>& items, Key key, Before before) {
  using K = decltype(key(items.front()));
  if (items.size() < 2) return;
  std::vector<std::pair<K, T>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) {
    K k = key(item);
    keyed.emplace_back(std::move(k), std::move(item));
  }
  std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) { return before(a.first, b.first); });
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

// `modifiedAt` descending as text; files without a time go last, in their listed order.
void sort_log_files_newest_first(std::vector<LogFileEntry>& files);
// `id` descending as text: the id's own layout decides, not the time it holds; of two backups of
// one stamp, the higher suffix ("-2", "-10") first.
void sort_backups_newest_first(std::vector<BackupEntry>& backups);
// `name` ascending, bytewise.
void sort_worlds_by_name(std::vector<WorldEntry>& worlds);
// `majorVersion` descending, then `path` ascending, bytewise.
void sort_java_installations(std::vector<JavaInstallation>& installations);

// Newest first by `parse_version_triple`; unreadable pieces count 0, so every text has a key.
void sort_versions_descending(std::vector<std::string>& versions);

// Bytewise ascending.
void sort_categories(std::vector<std::string>& categories);

// Drops each text equal to the one just before it (after a sort: every repeat).
void remove_adjacent_repeats(std::vector<std::string>& texts);

// `nextRunAtUtc` ascending; entries without a next run before all others.
void sort_schedules_by_next_run(std::vector<ScheduleEntry>& entries);

void sort_weekdays(std::vector<std::uint8_t>& weekdays);                  // ascending
void sort_announcement_offsets(std::vector<std::uint64_t>& offsets);      // largest first

}  // namespace storage
