#include "commands/storage/orderings.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "commands/market/market_target.h"
#include "commands/storage/lists.h"

namespace storage {
namespace {

// Sorts by a key derived once per element; `before(a, b)` says that key a goes first.
template <class T, class Key, class Before>
void sort_by_key(std::vector<T>& items, Key key, Before before) {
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

}  // namespace

void sort_log_files_newest_first(std::vector<LogFileEntry>& files) {
  // Every file with a time stands before every file without one.
  std::ranges::stable_sort(files, [](const LogFileEntry& a, const LogFileEntry& b) {
    if (!a.modifiedAt || !b.modifiedAt) return a.modifiedAt.has_value() && !b.modifiedAt.has_value();
    return *a.modifiedAt > *b.modifiedAt;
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
  sort_by_key(versions, [](const std::string& v) { return parse_version_triple(v); }, std::greater<>());
}

void sort_game_versions_descending(std::vector<std::string>& versions) {
  // The empty key sorts after every version, descending.
  sort_by_key(versions, [](const std::string& v) { return market::parse_minecraft_version(v); }, std::greater<>());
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
