/*
 * Carries a due schedule from the tick to its stored result. A tick sends announcements, collects
 * the due entries and takes each through the player policy, the action and the completion;
 * run_schedule_now enters the same job path directly. A mark on the schedule keeps one schedule
 * from running twice at once, and a mark on the server does the same for actions on one server.
 * Results that could not be stored wait in a table in memory, which the next ticks consult before
 * doing any work again.
 */
#include "commands/scheduler/schedule_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/online/online_players.h"
#include "commands/scheduler/schedule_commands.h"
#include "commands/scheduler/schedule_runs.h"
#include "commands/scheduler/schedule_selection.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/models/schedule_requests.h"
#include "commands/scheduler/schedule_times.h"
#include "commands/scheduler/scheduler_tray.h"
#include "commands/server/console.h"
#include "commands/server/status.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "common/text.h"
#include "common/try.h"

namespace scheduler {
namespace {

// A run whose job is done but whose completion could not be stored. Until it is stored (or the
// entry's next run changes), ticks retry only the completion: rerunning the action would, for a
// restart, restart the server every second while the disk is full.
struct PendingCompletion {
  UtcTime started_at;
  ScheduleRunStatus status;
  std::string message;
  std::optional<std::string> error;
  bool advance_schedule;
  bool manual;
};

// Guards the table below, which the engine thread and any thread calling run_schedule_now can both
// reach.
std::mutex pending_mutex;
// Keyed by schedule id and the run's scheduled time, so a result is matched to that one
// occurrence. It lives in memory only and is gone when the program ends.
std::map<std::pair<std::string, UtcTime>, PendingCompletion> pending_completions;

void remember_pending(const ScheduleEntry& entry, UtcTime scheduled_for, PendingCompletion pending) {
  std::lock_guard lock(pending_mutex);
  pending_completions.insert_or_assign({entry.id, scheduled_for}, std::move(pending));
}

// Takes every record of this schedule out of the table and returns the one for this occurrence, if
// there is one. The caller must put it back when storing fails again, or the next tick would run
// the action anew.
std::optional<PendingCompletion> take_pending(const std::string& id, UtcTime scheduled_for) {
  std::lock_guard lock(pending_mutex);
  std::optional<PendingCompletion> found;
  for (auto it = pending_completions.begin(); it != pending_completions.end();) {
    if (it->first.first != id) {
      ++it;
      continue;
    }
    if (it->first.second == scheduled_for) found = std::move(it->second);
    it = pending_completions.erase(it);  // a next run that changed drops its old occurrence
  }
  return found;
}

bool stops_the_server(ScheduleAction action) { return action == ScheduleAction::Stop || action == ScheduleAction::Restart; }

// A failed lookup or a missing count leaves `known` false with the reason in `message`, so "nobody
// online" and "cannot tell" stay apart for the policy.
OnlinePlayerFinding find_players(AppState& state, const std::string& server_id) {
  OnlinePlayerFinding finding;
  auto players = online::get_online_players(state, server_id);
  if (!players) {
    finding.message = fmt::format("온라인 플레이어 조회 실패: {}", players.error());
    return finding;
  }
  if (players->known && players->online) {
    finding.known = true;
    finding.online = *players->online;
    for (const auto& p : players->players) finding.names.push_back(p.name);
  } else {
    finding.message = players->message;
  }
  return finding;
}

}  // namespace

// An unknown player count is treated like players being online: unless the mode is Proceed, only a
// known count of zero lets the action through.
PlayerPolicyDecision decide_player_policy(const ScheduleEntry& entry, const OnlinePlayerFinding& finding) {
  using Kind = PlayerPolicyDecision::Kind;
  if (entry.playerPolicy.mode == PlayerPolicyMode::Proceed) return {Kind::Proceed, {}};
  if (finding.known && finding.online == 0) return {Kind::Proceed, {}};
  const std::string names =
      finding.names.empty() ? std::string() : fmt::format(" ({})", common::join_texts(finding.names, ", "));
  std::string reason = finding.known ? fmt::format("현재 {}명이 접속 중입니다{}.", finding.online, names)
                                     : fmt::format("접속 인원을 확인할 수 없습니다. {}", finding.message);
  if (entry.playerPolicy.mode == PlayerPolicyMode::Cancel) {
    return {Kind::Cancel, fmt::format("{} 이번 예약을 취소했습니다.", reason)};
  }
  // Modes other than Proceed and Cancel reach this point. With maxDelays 3, a deferCount of 2
  // still delays, while 3 refuses.
  if (entry.deferCount < entry.playerPolicy.maxDelays) return {Kind::Delay, reason};
  return {Kind::Refuse, fmt::format("{} 최대 연기 횟수 {}회에 도달해 안전을 위해 실행하지 않았습니다.", reason,
                                    entry.playerPolicy.maxDelays)};
}

std::expected<ScheduleRunRecord, std::string> postpone_schedule_run(const AppHandle& app, const ScheduleEntry& entry,
                                                                    UtcTime scheduled_for, UtcTime started_at,
                                                                    const std::string& reason, bool manual) {
  std::uint32_t minutes = entry.playerPolicy.delayMinutes;
  std::uint64_t count = static_cast<std::uint64_t>(entry.deferCount) + 1;
  // Counted from the actual start, not the planned time: a run planned for 03:00 that starts at
  // 03:02 with a ten-minute delay moves to 03:12.
  UtcTime next = started_at + std::chrono::minutes(minutes);
  std::string message =
      fmt::format("{} {}분 뒤로 예약을 연기했습니다. ({}/{})", reason, minutes, count, entry.playerPolicy.maxDelays);
  UtcTime finished = common::clock::now();
  ScheduleRunRecord record = make_schedule_run_record(entry, scheduled_for, started_at, finished,
                                                      ScheduleRunStatus::Delayed, message, std::nullopt, manual);
  TRY(modify_schedule_store<bool>(app.state(), [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    auto it = std::ranges::find_if(store.schedules, [&](const ScheduleEntry& e) { return e.id == entry.id; });
    // The entry may have been deleted since the job began; the history record below is added all
    // the same.
    if (it != store.schedules.end()) {
      it->nextRunAtUtc = next;
      it->deferCount += 1;
      it->lastRunResult = ScheduleRunStatus::Delayed;
      it->lastError.reset();
      it->lastMessage = message;
      it->lastRunAtUtc = finished;
      it->updatedAtUtc = finished;
      // The offsets were sent for the old time. Left in place, due_offsets would skip them and the
      // new time would go unannounced.
      it->sentAnnouncementOffsetsSeconds.clear();
      it->revision += 1;
    }
    store.history.push_back(record);
    return true;
  }));
  app.emit_record("schedule-run-finished", record);
  emit_schedule_events(app, entry, ScheduleRunStatus::Delayed, message, std::nullopt);
  return record;
}

std::expected<ScheduleRunRecord, std::string> run_schedule_job(const AppHandle& app, const ScheduleEntry& entry,
                                                               UtcTime scheduled_for, bool manual, bool advance_schedule) {
  UtcTime started = common::clock::now();
  auto finish = [&](ScheduleRunStatus status, std::string message, std::optional<std::string> error) {
    auto stored = finish_schedule_run(app, entry, scheduled_for, started, status, message, error, advance_schedule, manual);
    // Only a run that moves the schedule on is remembered. An early run-now is filed under the
    // entry's coming run time, so remembering it would make the tick at that time store the old
    // result instead of doing the job.
    if (!stored && advance_schedule) {
      remember_pending(entry, scheduled_for, {started, status, std::move(message), std::move(error), advance_schedule, manual});
    }
    return stored;
  };
  emit_schedule_events(app, entry, ScheduleRunStatus::Running,
                       fmt::format("{} 예약 작업을 시작했습니다.", action_label(entry.action)), std::nullopt);
  if (stops_the_server(entry.action)) {
    // Players are counted even in Proceed mode, since the finding is built before the policy is
    // decided.
    PlayerPolicyDecision decision = decide_player_policy(entry, find_players(app.state(), entry.serverId));
    switch (decision.kind) {
      case PlayerPolicyDecision::Kind::Cancel: return finish(ScheduleRunStatus::Cancelled, decision.text, std::nullopt);
      case PlayerPolicyDecision::Kind::Refuse: return finish(ScheduleRunStatus::Failed, decision.text, decision.text);
      case PlayerPolicyDecision::Kind::Delay:
        return postpone_schedule_run(app, entry, scheduled_for, started, decision.text, manual);
      case PlayerPolicyDecision::Kind::Proceed: break;
    }
  }
  std::expected<std::string, std::string> outcome;
  std::optional<std::string> worker_failure;
  {
    // The server is marked while its action runs only: not while players are counted or the
    // completion is stored.
    std::optional<Claim> busy = mark_server_busy(app.state(), entry.serverId);
    // A busy server does not make the job wait: the run is recorded as failed at once.
    if (!busy) {
      return finish(ScheduleRunStatus::Failed, "같은 서버에서 다른 예약 작업이 실행 중입니다.", "중복 서버 작업이 차단되었습니다.");
    }
    try {
      outcome = execute_schedule_action(app, entry);
    } catch (const std::exception& e) {
      worker_failure = e.what();
    }
  }
  // Must be checked before `outcome`: a default-constructed expected holds an empty string as its
  // value, so an action that threw would otherwise pass for a completed one.
  if (worker_failure) return std::unexpected(fmt::format("예약 작업 스레드를 기다리지 못했습니다: {}", *worker_failure));
  if (outcome) return finish(ScheduleRunStatus::Completed, *outcome, std::nullopt);
  return finish(ScheduleRunStatus::Failed, fmt::format("{} 예약 실행에 실패했습니다.", action_label(entry.action)),
                outcome.error());
}

// Whole minutes are never turned into hours, so 3600 gives "60분"; anything with a remainder stays
// in seconds.
std::string remaining_time_text(std::uint64_t seconds) {
  if (seconds % 60 == 0) return fmt::format("{}분", seconds / 60);
  return fmt::format("{}초", seconds);
}

namespace {

// The __extension__ keyword keeps pedantic builds from warning about the non-standard 128-bit
// type.
__extension__ typedef __int128 Wide;

// The offsets of an entry whose announcement falls due at the tick and has not gone out yet.
std::vector<std::uint64_t> due_offsets(const ScheduleEntry& entry, UtcTime tick_time) {
  std::vector<std::uint64_t> due;
  if (!entry.enabled || !stops_the_server(entry.action) || !entry.announcements.enabled || !entry.nextRunAtUtc) return due;
  for (std::uint64_t offset : entry.announcements.offsetsSeconds) {
    if (std::ranges::find(entry.sentAnnouncementOffsetsSeconds, offset) != entry.sentAnnouncementOffsetsSeconds.end()) {
      continue;
    }
    // Offsets reach 2^64-1 seconds: the arithmetic is wide, and an announcement time the
    // instant type cannot hold is never due.
    constexpr Wide kNanos = 1'000'000'000;
    // The instant's count is taken as nanoseconds, which is what kNanos relies on; a coarser clock
    // type would break the sums below.
    Wide next = entry.nextRunAtUtc->time_since_epoch().count();
    Wide announce_at = next - static_cast<Wide>(offset) * kNanos;
    if (announce_at < std::numeric_limits<std::int64_t>::min()) continue;
    // For a run at 12:00:00 and offset 300, the announcement time is 11:55:00. A tick at 11:55:12
    // gives 12 and is still due; one at 11:55:13 gives 13 and is dropped. The window lets an
    // announcement survive a few slow ticks.
    Wide late = (static_cast<Wide>(tick_time.time_since_epoch().count()) - announce_at) / kNanos;
    if (late < 0 || late > 12) continue;
    due.push_back(offset);
  }
  return due;
}

}  // namespace

std::expected<void, std::string> send_due_announcements(const AppHandle& app, UtcTime tick_time) {
  AppState& state = app.state();
  // A look first: a tick with nothing due writes nothing (the store is rewritten only to mark
  // what it sends, not once a second for nothing).
  {
    auto store = TRY(read_schedule_store(state));
    if (std::ranges::none_of(store->schedules, [&](const ScheduleEntry& e) { return !due_offsets(e, tick_time).empty(); })) {
      return {};
    }
  }
  std::vector<std::pair<ScheduleEntry, std::uint64_t>> due;
  // The due offsets are worked out again on the store being changed, since it may differ from the
  // one just read. The marks are saved before anything is sent: if saving fails, nothing goes out,
  // and a send that fails later is not repeated.
  TRY(modify_schedule_store<bool>(state, [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    for (ScheduleEntry& entry : store.schedules) {
      for (std::uint64_t offset : due_offsets(entry, tick_time)) {
        entry.sentAnnouncementOffsetsSeconds.push_back(offset);
        due.emplace_back(entry, offset);
      }
    }
    return true;
  }));
  for (const auto& [entry, offset] : due) {
    std::string remaining = remaining_time_text(offset);
    auto server = storage::find_server_by_id(entry.serverId);
    std::string name = server ? server->name : "Minecraft 서버";
    std::string text = entry.announcements.messageTemplate;
    auto replace_all = [&](std::string_view from, std::string_view to) {
      std::string out;
      std::size_t start = 0;
      // The result is built in a separate string and the search goes on behind each match, so a
      // replacement containing its own placeholder cannot loop.
      for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
      }
      out.append(text, start);
      text = std::move(out);
    };
    replace_all("{remaining}", remaining);
    replace_all("{time}", remaining);
    replace_all("{action}", action_label(entry.action));
    // The server name goes in last, so a name that contains "{time}" or "{action}" is left as
    // written.
    replace_all("{server}", name);
    // Runs after the replacements so that the inserted server name is covered as well as the
    // template.
    text = sanitize_announcement_text(text);
    ScheduleAnnouncement announcement{entry.id, entry.serverId, offset, text, true, std::nullopt};
    if (server::is_server_running(state, entry.serverId)) {
      if (auto sent = server::send_command(state, entry.serverId, fmt::format("say {}", text)); !sent) {
        announcement.sent = false;
        announcement.error = sent.error();
      }
    }
    app.emit_record("schedule-announcement", announcement);
  }
  return {};
}

std::expected<ScheduleRunRecord, std::string> run_schedule_now(const AppHandle& app, std::string_view schedule_id) {
  AppState& state = app.state();
  ScheduleStore store = TRY(lock_schedule_store(state));
  auto it = std::ranges::find_if(store.schedules, [&](const ScheduleEntry& e) { return e.id == schedule_id; });
  if (it == store.schedules.end()) return std::unexpected("실행할 예약을 찾을 수 없습니다.");
  ScheduleEntry entry = *it;
  // The claim is a local, so the mark lasts until the job has returned, its completion included.
  std::optional<Claim> running = mark_schedule_running(state, entry.id);
  if (!running) return std::unexpected("같은 예약이 이미 실행 중입니다.");
  UtcTime now = common::clock::now();
  // An entry without a next run is filed under the present moment.
  UtcTime scheduled_for = entry.nextRunAtUtc.value_or(now);
  // With the next run at 15:00, a run at 14:00 leaves the 15:00 run in place; a run at 15:00 or
  // later takes its place and moves the schedule on.
  bool advance = entry.nextRunAtUtc && *entry.nextRunAtUtc <= now;
  return run_schedule_job(app, entry, scheduled_for, true, advance);
}

std::expected<void, std::string> run_engine_step(const AppHandle& app, UtcTime tick_time) {
  AppState& state = app.state();
  // A failure here ends the tick before any job is started.
  TRY(send_due_announcements(app, tick_time));
  auto store = TRY(read_schedule_store(state));
  auto due = collect_due_schedules(store->schedules, tick_time);
  // Lets go of the loaded store before the jobs, which may take long. `due` is used afterwards, so
  // it must own its entries.
  store.reset();
  for (const ScheduleEntry& snapshot : due) {
    // Marked before the entry is read again: once the mark is held, no other run of this schedule
    // can change its next run between the check and the job. An entry already marked is left for a
    // later tick.
    std::optional<Claim> running = mark_schedule_running(state, snapshot.id);
    if (!running) continue;
    // The due list is a snapshot: an earlier job of this tick, a run-now or an edit may have
    // changed the entry, so it runs only as it is stored now, still enabled and still due then.
    std::optional<ScheduleEntry> entry;
    if (auto now_stored = read_schedule_store(state)) {
      for (const auto& e : (*now_stored)->schedules) {
        if (e.id == snapshot.id) {
          entry = e;
          break;
        }
      }
    }
    // A failed read leaves `entry` empty and skips the schedule for this tick. The comparison also
    // covers the dereference below, as long as collected entries have a next run.
    if (!entry || !entry->enabled || entry->nextRunAtUtc != snapshot.nextRunAtUtc) continue;
    UtcTime scheduled_for = *entry->nextRunAtUtc;
    // Measured from the tick's time, not the present, so a long job earlier in the list does not
    // make the later ones count as missed.
    std::int64_t lateness = std::chrono::duration_cast<std::chrono::seconds>(tick_time - scheduled_for).count();
    // A grace of 10 minutes gives 600: a lateness of 600 seconds still runs, 601 is recorded as
    // missed.
    std::int64_t grace = static_cast<std::int64_t>(entry->missedGraceMinutes) * 60;
    std::expected<ScheduleRunRecord, std::string> result;
    // Comes before the grace check, so a job that was done but stayed unsaved past its grace keeps
    // its real status instead of becoming missed.
    if (auto pending = take_pending(entry->id, scheduled_for)) {
      result = finish_schedule_run(app, *entry, scheduled_for, pending->started_at, pending->status, pending->message,
                                   pending->error, pending->advance_schedule, pending->manual);
      if (!result) remember_pending(*entry, scheduled_for, std::move(*pending));
    } else if (lateness > grace) {
      // No action ran, so a failed save needs no pending record: the entry stays due and a later
      // tick comes back to this branch.
      result = finish_schedule_run(app, *entry, scheduled_for, tick_time, ScheduleRunStatus::Missed,
                                   fmt::format("예약 시간이 {}분 지나 허용 시간 {}분을 초과했습니다.", lateness / 60,
                                               entry->missedGraceMinutes),
                                   std::nullopt, true, false);
    } else {
      result = run_schedule_job(app, *entry, scheduled_for, false, true);
    }
    // The failure is reported and the loop goes on, so one schedule does not hold up the rest of
    // the due list.
    if (!result) {
      emit_schedule_events(app, *entry, ScheduleRunStatus::Failed, "예약 엔진이 작업 결과를 저장하지 못했습니다.",
                           result.error());
      app.emit("schedule-engine-error",
               json::write_compact(nlohmann::json{{"scheduleId", entry->id}, {"error", result.error()}}));
    }
  }
  // An idle tick leaves the tray alone unless what it shows has changed.
  refresh_scheduler_tray_if_changed(app);
  return {};
}

}  // namespace scheduler
