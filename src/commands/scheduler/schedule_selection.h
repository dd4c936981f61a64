#pragma once

// Which stored schedules and runs a command or an engine tick works on: the active, the due, those
// a filter names, and the order the page lists them in. Each keeps the order of its input unless it
// says otherwise.

#include <string_view>
#include <vector>

#include "commands/models/schedule_requests.h"
#include "common/clock.h"

namespace scheduler {

// An entry is active when it is enabled and has a next run.
std::vector<ScheduleEntry> collect_active_schedules(const std::vector<ScheduleEntry>& entries);
// Enabled entries whose next run is not later than `now`.
std::vector<ScheduleEntry> collect_due_schedules(std::vector<ScheduleEntry> entries, common::clock::time_point now);
// Entries matching every field the filter sets; an unset field matches all.
std::vector<ScheduleEntry> filter_schedules(std::vector<ScheduleEntry> entries, const ScheduleFilter& filter);
std::vector<ScheduleRunRecord> filter_schedule_history(std::vector<ScheduleRunRecord> records,
                                                       const ScheduleHistoryFilter& filter);
// Removes every entry with the id; the others keep their order.
void remove_schedule_by_id(std::vector<ScheduleEntry>& entries, std::string_view id);

// Sorts in place by `nextRunAtUtc` ascending, stable; entries without a next run before all others.
void sort_schedules_by_next_run(std::vector<ScheduleEntry>& entries);

}  // namespace scheduler
