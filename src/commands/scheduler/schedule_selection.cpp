/*
 * Picks, filters, removes and orders schedules and run records held in memory, without touching
 * the store. The selecting functions work on their own vector and return it, so a caller can move
 * its list in; removal and sorting change the caller's vector in place. Filters combine their
 * fields with a logical and.
 */
#include "commands/scheduler/schedule_selection.h"

#include <algorithm>

namespace scheduler {
namespace {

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

// A run planned for exactly `now` is due. The check for a next run must come before the
// dereference.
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

void remove_schedule_by_id(std::vector<ScheduleEntry>& entries, std::string_view id) {
  std::erase_if(entries, [&](const ScheduleEntry& e) { return e.id == id; });
}

void sort_schedules_by_next_run(std::vector<ScheduleEntry>& entries) {
  std::ranges::stable_sort(entries, [](const ScheduleEntry& a, const ScheduleEntry& b) {
    // Two entries without a next run compare as equal, which the sort needs for a consistent order
    // and which keeps their input order: 05:00, none, 03:00 becomes none, 03:00, 05:00.
    if (!a.nextRunAtUtc || !b.nextRunAtUtc) return !a.nextRunAtUtc && b.nextRunAtUtc.has_value();
    return *a.nextRunAtUtc < *b.nextRunAtUtc;
  });
}

}  // namespace scheduler
