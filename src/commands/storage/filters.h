#pragma once

// List operations over the values that other subsystems gather: schedules, weekday numbers, search
// categories. Each keeps the order of its input.
// Moved beside what they serve:
//   collect_schedule_views, collect_history_views: commands/scheduler/schedule_views.h
//   json_string_list: json::string_elements in json/members.h

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/schedule_requests.h"
#include "common/clock.h"

namespace storage {

// Schedules. An entry is active when it is enabled and has a next run.
std::vector<ScheduleEntry> collect_active_schedules(const std::vector<ScheduleEntry>& entries);
// Enabled entries whose next run is not later than `now`.
std::vector<ScheduleEntry> collect_due_schedules(std::vector<ScheduleEntry> entries, common::clock::time_point now);
// Entries matching every field the filter sets; an unset field matches all.
std::vector<ScheduleEntry> filter_schedules(std::vector<ScheduleEntry> entries, const ScheduleFilter& filter);
std::vector<ScheduleRunRecord> filter_schedule_history(std::vector<ScheduleRunRecord> records,
                                                       const ScheduleHistoryFilter& filter);
// Removes every entry with the id; the others keep their order.
void remove_schedule_by_id(std::vector<ScheduleEntry>& entries, std::string_view id);

// A copy with every 0 (the older Sunday) turned into 7; no range check.
std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days);

// Each text trimmed, blank ones dropped, the rest lower-cased in ASCII.
std::vector<std::string> normalize_categories(std::vector<std::string> categories);

}  // namespace storage
