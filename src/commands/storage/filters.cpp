#include "commands/storage/filters.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/scheduler/schedule_views.h"
#include "common/text.h"

namespace storage {
namespace {

std::vector<std::string> category_facets(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(fmt::format("categories:{}", name));
  return out;
}

template <class T, class Keep>
std::vector<T> keep_if(std::vector<T> items, Keep keep) {
  std::erase_if(items, [&](const T& item) { return !keep(item); });
  return items;
}

template <class A, class B>
bool matches(const std::optional<A>& wanted, const B& value) {
  return !wanted || *wanted == value;
}

}  // namespace

std::vector<ScheduleEntry> collect_active_schedules(const std::vector<ScheduleEntry>& entries) {
  return keep_if(entries, [](const ScheduleEntry& e) { return e.enabled && e.nextRunAtUtc.has_value(); });
}

std::vector<ScheduleEntry> collect_due_schedules(std::vector<ScheduleEntry> entries, common::clock::time_point now) {
  return keep_if(std::move(entries),
                 [&](const ScheduleEntry& e) { return e.enabled && e.nextRunAtUtc && *e.nextRunAtUtc <= now; });
}

std::vector<ScheduleEntry> filter_schedules(std::vector<ScheduleEntry> entries, const ScheduleFilter& filter) {
  return keep_if(std::move(entries), [&](const ScheduleEntry& e) {
    return matches(filter.serverId, e.serverId) && matches(filter.action, e.action) && matches(filter.enabled, e.enabled);
  });
}

std::vector<ScheduleRunRecord> filter_schedule_history(std::vector<ScheduleRunRecord> records,
                                                       const ScheduleHistoryFilter& filter) {
  return keep_if(std::move(records), [&](const ScheduleRunRecord& r) {
    return matches(filter.scheduleId, r.scheduleId) && matches(filter.serverId, r.serverId) &&
           matches(filter.action, r.action) && matches(filter.status, r.status);
  });
}

std::vector<ScheduleView> collect_schedule_views(std::vector<ScheduleEntry> entries, const scheduler::ServerNames& names) {
  std::vector<ScheduleView> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(scheduler::build_schedule_view(entry, names));
  return out;
}

std::vector<ScheduleRunView> collect_history_views(std::vector<ScheduleRunRecord> records,
                                                   const scheduler::ServerNames& names) {
  std::vector<ScheduleRunView> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(scheduler::build_schedule_run_view(record, names));
  return out;
}

void remove_schedule_by_id(std::vector<ScheduleEntry>& entries, std::string_view id) {
  std::erase_if(entries, [&](const ScheduleEntry& e) { return e.id == id; });
}

std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days) {
  std::vector<std::uint8_t> out(days.begin(), days.end());
  for (auto& day : out) {
    if (day == 0) day = 7;
  }
  return out;
}

std::vector<std::string> json_string_list(std::span<const nlohmann::json> values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<std::string> loader_category_facets(std::span<const std::string> names) { return category_facets(names); }

std::vector<std::string> selected_category_facets(std::span<const std::string> categories) {
  return category_facets(categories);
}

std::vector<std::string> normalize_categories(std::vector<std::string> categories) {
  std::vector<std::string> out;
  out.reserve(categories.size());
  for (const auto& category : categories) {
    std::string_view trimmed = common::trim(category);
    if (!trimmed.empty()) out.push_back(common::ascii_lower(trimmed));
  }
  return out;
}

}  // namespace storage
