#pragma once

// List operations over the values that other subsystems gather: schedules, weekday numbers, search
// categories, the market items of a project. Each keeps the order of its input.
// Moved beside what they serve:
//   collect_schedule_views, collect_history_views: commands/scheduler/schedule_views.h
//   collect_market_search_items: commands/market/market_item.h
//   filter_compatible_versions, collect_market_game_versions: commands/market/market_target.h
//   json_string_list: json::string_elements in json/members.h

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/market_lock.h"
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

// "categories:{}" for each name, in order.
std::vector<std::string> loader_category_facets(std::span<const std::string> names);
std::vector<std::string> selected_category_facets(std::span<const std::string> categories);

// Each text trimmed, blank ones dropped, the rest lower-cased in ASCII.
std::vector<std::string> normalize_categories(std::vector<std::string> categories);

// Copies of the items of one project (ids compared byte for byte), in order.
std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id);
// Removes the items of one project; the others close up in their order.
void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id);

}  // namespace storage
