#pragma once

// The schedule commands the page calls, and the in-memory marks of the schedules and servers a
// job works on. Every change is one locked load-modify-save of the store.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/claims.h"
#include "commands/models/schedule_requests.h"

struct AppState;

namespace scheduler {

std::expected<std::vector<ScheduleView>, std::string> list_schedules(AppState& state,
                                                                     const std::optional<ScheduleFilter>& filter);
std::expected<ScheduleView, std::string> create_schedule(AppState& state, const ScheduleRequest& request);
std::expected<ScheduleView, std::string> update_schedule(AppState& state, std::string_view schedule_id,
                                                         const ScheduleRequest& request);
std::expected<void, std::string> delete_schedule(AppState& state, std::string_view schedule_id);
std::expected<ScheduleView, std::string> set_schedule_enabled(AppState& state, std::string_view schedule_id, bool enabled);
std::expected<std::uint64_t, std::string> active_schedule_count(AppState& state);
std::expected<std::vector<ScheduleRunView>, std::string> list_schedule_history(
    AppState& state, const std::optional<ScheduleHistoryFilter>& filter);
std::expected<SchedulerSummary, std::string> get_scheduler_summary(AppState& state);
std::expected<std::uint64_t, std::string> disable_all_schedules(AppState& state);

// Marks, each held as long as its claim lives; none while the id is marked already. A poisoned
// table counts as "running" for the lookup and refuses a mark.
bool is_schedule_running(AppState& state, std::string_view schedule_id);
std::optional<Claim> mark_schedule_running(AppState& state, std::string_view schedule_id);
std::optional<Claim> mark_server_busy(AppState& state, std::string_view server_id);

}  // namespace scheduler
