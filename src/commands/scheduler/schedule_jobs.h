#pragma once

// One schedule job: the start notice, the player policy for stops and restarts, the action on a
// blocking worker (never two on one server), and the completion. And one engine tick.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/schedule_records.h"

class AppHandle;

namespace scheduler {

// What the job knows of the players online.
struct OnlinePlayerFinding {
  bool known = false;
  std::uint64_t online = 0;
  std::vector<std::string> names;
  std::string message;
};

struct PlayerPolicyDecision {
  enum class Kind { Proceed, Cancel, Refuse, Delay } kind = Kind::Proceed;
  std::string text;  // the message (cancel, refuse) or the reason (delay)
};

PlayerPolicyDecision decide_player_policy(const ScheduleEntry& entry, const OnlinePlayerFinding& finding);

// Moves the run `delayMinutes` on from `started_at` and records it as delayed.
std::expected<ScheduleRunRecord, std::string> postpone_schedule_run(const AppHandle& app, const ScheduleEntry& entry,
                                                                    UtcTime scheduled_for, UtcTime started_at,
                                                                    const std::string& reason, bool manual);

std::expected<ScheduleRunRecord, std::string> run_schedule_job(const AppHandle& app, const ScheduleEntry& entry,
                                                               UtcTime scheduled_for, bool manual, bool advance_schedule);

// One tick at `tick_time`: the due announcements, then every due entry in stored order, missed
// when later than its grace.
std::expected<void, std::string> run_engine_step(const AppHandle& app, UtcTime tick_time);

}  // namespace scheduler

namespace scheduler {

// Sends the in-game announcements that fell due at `tick_time` (0 to 12 seconds after their time)
// and marks them sent.
std::expected<void, std::string> send_due_announcements(const AppHandle& app, UtcTime tick_time);

// "10분" for 600, "90초" for 90.
std::string remaining_time_text(std::uint64_t seconds);

// Runs a schedule at once, enabled or not; it moves on only when it was due anyway.
std::expected<ScheduleRunRecord, std::string> run_schedule_now(const AppHandle& app, std::string_view schedule_id);

}  // namespace scheduler
