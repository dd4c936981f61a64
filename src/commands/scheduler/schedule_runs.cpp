/*
 * Carries out a scheduled action on a server and records how a run ended. execute_schedule_action
 * does the work and yields a sentence or an error. finish_schedule_run turns an outcome into a
 * history record, updates the stored entry in the same write and, once that is saved, sends the
 * notices. The two do not call each other: a caller hands the outcome on, so a run can also be
 * recorded without any action. The notices share one last-result text in the app state, replaced
 * before the tray is refreshed.
 */
#include "commands/scheduler/schedule_runs.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "commands/backup/backups.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/schedule_requests.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/scheduler/schedule_times.h"
#include "commands/scheduler/scheduler_tray.h"
#include "commands/server/console.h"
#include "commands/server/launch.h"
#include "commands/server/status.h"
#include "commands/server/stopping.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "common/try.h"

namespace scheduler {
namespace {

struct NoticeStyle {
  const char* title;
  const char* level;
};

// Both fields point at string literals, so a style can be copied freely and owns nothing. The
// return after the switch covers a value outside the enum.
NoticeStyle style_of(ScheduleRunStatus status) {
  switch (status) {
    case ScheduleRunStatus::Pending: return {"예약 작업 대기 중", "info"};
    case ScheduleRunStatus::Running: return {"예약 작업 실행 중", "info"};
    case ScheduleRunStatus::Completed: return {"예약 작업 완료", "success"};
    case ScheduleRunStatus::Failed: return {"예약 작업 실패", "error"};
    case ScheduleRunStatus::Delayed: return {"예약 작업 연기", "warning"};
    case ScheduleRunStatus::Cancelled: return {"예약 작업 취소", "warning"};
    case ScheduleRunStatus::Missed: return {"예약 작업 놓침", "warning"};
  }
  return {"", "info"};
}

std::chrono::milliseconds shutdown_timeout(const ScheduleEntry& entry) {
  // Stored values are kept within 5 to 600 seconds; the clamp keeps an odd value from overflowing.
  return std::chrono::seconds(std::min<std::uint64_t>(entry.shutdownTimeoutSeconds, 86400));
}

// With a backup after the stop, the server's turn is held from before the stop to the end of the
// copy (the caller keeps it for a restart's start): a start asked for meanwhile waits, so the copy
// is never taken from a world a server has begun to write again.
std::expected<std::optional<Claim>, std::string> stop_then_maybe_back_up(const AppHandle& app, const ScheduleEntry& entry) {
  std::optional<Claim> turn;
  if (entry.backupAfterStop) turn.emplace(app.state().power_turns.take(entry.serverId));
  // A failed stop returns here, before any backup, and the local claim gives the turn up on the
  // way out.
  TRY(server::stop_server_gracefully(app, app.state(), entry.serverId, shutdown_timeout(entry)));
  if (entry.backupAfterStop) TRY(backup::create_backup(app.state(), entry.serverId, entry.backupKind, false));
  return turn;
}

}  // namespace

std::expected<std::string, std::string> execute_schedule_action(const AppHandle& app, const ScheduleEntry& entry) {
  AppState& state = app.state();
  const std::string& id = entry.serverId;
  switch (entry.action) {
    case ScheduleAction::Start:
      // A server that already runs makes Start a success with a skip message, whereas Restart
      // below treats a server that is not running as a failure.
      if (server::is_server_running(state, id)) return "서버가 이미 실행 중이어서 시작 작업을 건너뛰었습니다.";
      TRY(server::start_server(app, state, id));
      return "서버를 시작했습니다.";
    case ScheduleAction::Stop:
      // The returned claim is not kept: after a plain stop the turn ends with this statement, once
      // the backup is done.
      TRY(stop_then_maybe_back_up(app, entry));
      return entry.backupAfterStop ? "서버를 안전하게 종료하고 백업했습니다." : "서버를 안전하게 종료했습니다.";
    case ScheduleAction::Restart: {
      if (!server::is_server_running(state, id)) return std::unexpected("재시작할 서버가 실행 중이 아닙니다.");
      // Kept in a local until the case returns, so the turn covers the check and the start below.
      // It is empty when the entry asks for no backup.
      const std::optional<Claim> turn = TRY(stop_then_maybe_back_up(app, entry));
      TRY(server::refuse_while_running(state, id, "서버 종료가 확인되지 않아 재시작을 중단했습니다."));
      // With a claim in hand the start runs inside the turn already held; a plain start would wait
      // for the turn this function still holds.
      TRY(turn ? server::start_server_in_turn(app, state, id, *turn) : server::start_server(app, state, id));
      return entry.backupAfterStop ? "서버 종료를 확인하고 백업한 뒤 다시 시작했습니다." : "서버 종료를 확인한 뒤 다시 시작했습니다.";
    }
    case ScheduleAction::Backup: {
      // A running server's world is flushed first and copied while it runs.
      bool running = server::is_server_running(state, id);
      if (running) {
        // A command that fails ends the run before a copy is made. After one that succeeds the
        // thread sleeps a fixed 750 ms to give the server time to write; the console's reply is
        // not read here.
        TRY(server::send_command(state, id, "save-all flush"));
        std::this_thread::sleep_for(std::chrono::milliseconds(750));
      }
      BackupEntry made = TRY(backup::create_backup(state, id, entry.backupKind, running));
      return fmt::format("{} 백업을 만들었습니다.", made.kind);
    }
  }
  return std::unexpected("");
}

ScheduleRunRecord make_schedule_run_record(const ScheduleEntry& entry, UtcTime scheduled_for, UtcTime started_at,
                                           UtcTime finished_at, ScheduleRunStatus status, std::string message,
                                           std::optional<std::string> error, bool manual) {
  ScheduleRunRecord record;
  record.id = storage::make_timestamped_id("schedule-run");
  record.scheduleId = entry.id;
  record.serverId = entry.serverId;
  record.action = entry.action;
  record.scheduledForUtc = scheduled_for;
  record.startedAtUtc = started_at;
  record.finishedAtUtc = finished_at;
  record.status = status;
  record.message = std::move(message);
  record.error = std::move(error);
  record.manual = manual;
  // deferCount holds the delays before this run, and a run that ends as Delayed adds itself: with
  // a count of 2, Delayed records 3 and Completed records 2. At zero the field stays unset.
  std::uint64_t delays = entry.deferCount + (status == ScheduleRunStatus::Delayed ? 1u : 0u);
  if (delays != 0) record.delayCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(delays, UINT32_MAX));
  return record;
}

std::expected<ScheduleRunRecord, std::string> finish_schedule_run(const AppHandle& app, const ScheduleEntry& entry,
                                                                  UtcTime scheduled_for, UtcTime started_at,
                                                                  ScheduleRunStatus status, std::string message,
                                                                  std::optional<std::string> error, bool advance_schedule,
                                                                  bool manual) {
  UtcTime finished = common::clock::now();
  // Built from the caller's entry before the store is touched, so the record keeps the delay count
  // that advancing the schedule sets back to 0.
  ScheduleRunRecord record =
      make_schedule_run_record(entry, scheduled_for, started_at, finished, status, std::move(message), error, manual);
  TRY(modify_schedule_store<bool>(app.state(), [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    // The schedule may have been deleted while its run was going on. The entry update is then
    // skipped, but the run still goes into the history.
    auto it = std::ranges::find_if(store.schedules, [&](const ScheduleEntry& e) { return e.id == entry.id; });
    if (it != store.schedules.end()) {
      // Changes go to the stored entry and not to the caller's copy, so edits saved during the run
      // survive.
      ScheduleEntry& stored = *it;
      stored.lastRunResult = status;
      stored.lastError = record.error;
      stored.lastMessage = record.message;
      stored.lastRunAtUtc = finished;
      stored.updatedAtUtc = finished;
      // Without advancing, the delay count, the announcements already sent and the next run stay
      // as they are; only the result fields change.
      if (advance_schedule) {
        stored.deferCount = 0;
        stored.sentAnnouncementOffsetsSeconds.clear();
        if (stored.repeat.kind == RepeatKind::Once) {
          stored.enabled = false;
          stored.nextRunAtUtc.reset();
        } else {
          // Counted from the finish, not the planned time, so occurrences that passed during the
          // run are skipped: a daily 03:00 run that ends at 03:10 moves to 03:00 the next day. An
          // error here leaves the whole change unsaved, the history record included.
          stored.nextRunAtUtc = TRY(compute_next_run(stored, finished));
        }
      }
      stored.revision += 1;
    }
    // The newest record goes last. Trimming drops records from the front and
    // last_result_of_history reads from the back, so both rely on this order.
    store.history.push_back(record);
    return true;
  }));
  app.emit_record("schedule-run-finished", record);
  emit_schedule_events(app, entry, record.status, record.message, record.error);
  return record;
}

std::string schedule_result_text(ScheduleRunStatus status, std::string_view server_name, std::string_view message) {
  if (server_name.empty()) return fmt::format("{}: {}", style_of(status).title, message);
  return fmt::format("{} ({}): {}", style_of(status).title, server_name, message);
}

std::optional<std::string> last_result_of_history(const std::vector<ScheduleRunRecord>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->status != ScheduleRunStatus::Pending && it->status != ScheduleRunStatus::Running) {
      // A server no longer in the list gives an empty name, which selects the shorter text without
      // parentheses.
      auto server = storage::find_server_by_id(it->serverId);
      return schedule_result_text(it->status, server ? server->name : std::string(), it->message);
    }
  }
  return std::nullopt;
}

void emit_schedule_events(const AppHandle& app, const ScheduleEntry& entry, ScheduleRunStatus status,
                          const std::string& message, const std::optional<std::string>& error) {
  NoticeStyle style = style_of(status);
  ScheduleNotification notice;
  notice.scheduleId = entry.id;
  notice.serverId = entry.serverId;
  if (auto server = storage::find_server_by_id(entry.serverId)) notice.serverName = server->name;
  notice.action = entry.action;
  notice.status = status;
  notice.level = style.level;
  notice.title = style.title;
  notice.message = message;
  notice.error = error;
  notice.at = common::clock::now();
  {
    // The guard's scope ends before the events and the tray refresh, so none of them runs with
    // this lock held. A poisoned lock only skips the text; the notices still go out.
    auto last = app.state().last_schedule_result.lock();
    if (!last.poisoned()) *last = schedule_result_text(status, notice.serverName.value_or(std::string()), message);
  }
  std::string payload = json::to_compact(notice);
  app.emit("schedule-status", payload);
  app.emit("schedule-notification", payload);
  app.emit("notification", payload);
  refresh_scheduler_tray(app);
}

}  // namespace scheduler
