/*
 * Turns a schedule request into an entry and weighs it against the server's running state and the
 * other stored schedules. A request that fails validation, or a store that cannot be loaded, ends
 * in an error; findings are returned as a list, which is empty when nothing clashes. Only next
 * runs are compared, so later repetitions of two schedules are not looked at.
 */
#include "commands/scheduler/schedule_conflicts.h"

#include <fmt/format.h>

#include "commands/scheduler/schedule_store.h"
#include "commands/scheduler/schedule_validation.h"
#include "commands/server/status.h"
#include "common/clock.h"
#include "common/try.h"

namespace scheduler {
namespace {

constexpr const char* kOverlapTitle = "예약 시간 충돌";

// The distance between two runs in whole seconds, truncated toward zero, without its sign.
std::uint64_t distance_seconds(UtcTime a, UtcTime b) {
  auto d = std::chrono::duration_cast<std::chrono::seconds>(a - b).count();
  return d < 0 ? static_cast<std::uint64_t>(-d) : static_cast<std::uint64_t>(d);
}

bool is_pair(ScheduleAction a, ScheduleAction b, ScheduleAction x, ScheduleAction y) {
  return (a == x && b == y) || (a == y && b == x);
}

// The first matching rule wins, so a pair gives at most one message. A backup and a restart 480
// seconds apart pass the 300 check and get the ten-minute text; two restarts 1500 seconds apart
// get the thirty-minute text; two backups 480 seconds apart get none.
std::optional<std::string> overlap_message(const ScheduleEntry& proposed, const ScheduleEntry& other, std::uint64_t distance) {
  if (distance <= 300) {
    return fmt::format("{} 예약과 {} 예약이 5분 이내에 겹칩니다.", action_label(other.action), action_label(proposed.action));
  }
  if (distance <= 1800 && proposed.action == ScheduleAction::Restart && other.action == ScheduleAction::Restart) {
    return "같은 서버의 재시작 예약 간격이 30분보다 짧습니다.";
  }
  if (distance <= 600 && is_pair(proposed.action, other.action, ScheduleAction::Backup, ScheduleAction::Restart)) {
    return "백업과 재시작 예약이 10분 이내에 겹칩니다.";
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<ScheduleConflict>, std::string> check_schedule_conflicts(
    AppState& state, const ScheduleRequest& request, const std::optional<std::string>& exclude_schedule_id) {
  UtcTime now = common::clock::now();
  ScheduleEntry proposed = TRY(validate_schedule_request(request, now, nullptr));
  ScheduleStore store = TRY(lock_schedule_store(state));
  bool running = server::is_server_running(state, proposed.serverId);

  std::vector<ScheduleConflict> conflicts;
  if (running && proposed.action == ScheduleAction::Start) {
    conflicts.push_back({"server_already_running", std::nullopt, proposed.serverId, "이미 실행 중인 서버",
                         "이미 실행 중인 서버에 시작 예약을 만들고 있습니다."});
  } else if (!running && proposed.action == ScheduleAction::Stop) {
    conflicts.push_back({"server_already_stopped", std::nullopt, proposed.serverId, "이미 정지된 서버",
                         "현재 정지된 서버에 종료 예약을 만들고 있습니다."});
  }
  for (const ScheduleEntry& other : store.schedules) {
    if (!other.enabled || other.serverId != proposed.serverId || !other.nextRunAtUtc) continue;
    // An edited schedule must not clash with its own stored form, which would lie at distance 0 if
    // its time is unchanged.
    if (exclude_schedule_id && *exclude_schedule_id == other.id) continue;
    auto message = overlap_message(proposed, other, distance_seconds(*proposed.nextRunAtUtc, *other.nextRunAtUtc));
    if (!message) continue;
    conflicts.push_back({"overlapping_schedule", other.id, proposed.serverId, kOverlapTitle, std::move(*message)});
  }
  return conflicts;
}

}  // namespace scheduler
