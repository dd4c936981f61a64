#pragma once

// Warnings about a proposed schedule: the server's present state and other schedules of the same
// server whose next run comes too close. Stores nothing.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/schedule_requests.h"

struct AppState;

namespace scheduler {

std::expected<std::vector<ScheduleConflict>, std::string> check_schedule_conflicts(
    AppState& state, const ScheduleRequest& request, const std::optional<std::string>& exclude_schedule_id);

}  // namespace scheduler
