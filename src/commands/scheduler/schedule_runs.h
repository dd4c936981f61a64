#pragma once

// One run of a schedule: the action on the server, the run record, the completion that stores it
// and moves the schedule on, and the notices that tell the page and the tray.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/schedule_records.h"

class AppHandle;

namespace scheduler {

// Starts, stops, restarts or backs up the entry's server; the success sentence or the failing
// step's own text. Blocks while a graceful stop or a backup runs.
std::expected<std::string, std::string> execute_schedule_action(const AppHandle& app, const ScheduleEntry& entry);

ScheduleRunRecord make_schedule_run_record(const ScheduleEntry& entry, UtcTime scheduled_for, UtcTime started_at,
                                           UtcTime finished_at, ScheduleRunStatus status, std::string message,
                                           std::optional<std::string> error, bool manual);

// Appends the run to the history, writes the entry's last result and (with `advance_schedule`)
// moves it to its next occurrence or switches a one-time schedule off; then "schedule-run-finished"
// and the notices. A store failure stores nothing and sends nothing.
std::expected<ScheduleRunRecord, std::string> finish_schedule_run(const AppHandle& app, const ScheduleEntry& entry,
                                                                  UtcTime scheduled_for, UtcTime started_at,
                                                                  ScheduleRunStatus status, std::string message,
                                                                  std::optional<std::string> error, bool advance_schedule,
                                                                  bool manual);

// The last-result line the tray shows: "{title} ({server name}): {message}" ("예약 작업 완료 (야생):
// ..."), so that among several servers' schedules it says whose run it was; "{title}: {message}"
// when the server is not in the list.
std::string schedule_result_text(ScheduleRunStatus status, std::string_view server_name, std::string_view message);

// The newest run of the history that has ended, as the tray's last result; nothing without one.
std::optional<std::string> last_result_of_history(const std::vector<ScheduleRunRecord>& history);

// "schedule-status", "schedule-notification" and "notification" with one notice; the tray's last result.
void emit_schedule_events(const AppHandle& app, const ScheduleEntry& entry, ScheduleRunStatus status,
                          const std::string& message, const std::optional<std::string>& error);

}  // namespace scheduler
