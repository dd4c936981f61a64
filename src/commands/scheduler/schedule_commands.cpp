/*
 * Carries out the schedule commands: listing, creating, changing, switching and deleting
 * schedules, and reading the history and the summary. Reads take a ScheduleStore of their own when
 * they filter or reorder its lists, or look at the kept one in place when they only count or
 * summarise. Changes run as a callback of modify_schedule_store, which looks the entry up by id in
 * the store it is given and refuses by returning an error. The claims in AppState tell which
 * schedules are running, and updating and deleting consult them first.
 */
#include "commands/scheduler/schedule_commands.h"

#include <algorithm>

#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_selection.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/scheduler/schedule_times.h"
#include "commands/scheduler/schedule_validation.h"
#include "commands/scheduler/schedule_views.h"
#include "common/clock.h"
#include "common/try.h"

namespace scheduler {
namespace {

constexpr std::uint64_t kDefaultHistoryLimit = 100;
constexpr std::uint64_t kMaxHistoryLimit = 1000;

// The pointer leads into the vector, so it holds only until schedules are added or removed, and no
// longer than the store itself. It is null for an unknown id.
ScheduleEntry* find_entry(ScheduleStore& store, std::string_view id) {
  auto it = std::ranges::find_if(store.schedules, [&](const ScheduleEntry& e) { return e.id == id; });
  return it == store.schedules.end() ? nullptr : &*it;
}

// A held claim, or none while another holds the key (or the set is poisoned).
std::optional<Claim> held_or_none(std::expected<Claim, std::string> claim) {
  if (!claim) return std::nullopt;
  return std::move(*claim);
}

}  // namespace

std::expected<std::vector<ScheduleView>, std::string> list_schedules(AppState& state,
                                                                     const std::optional<ScheduleFilter>& filter) {
  ScheduleStore store = TRY(lock_schedule_store(state));
  // The store is a local value, so its entries can be moved out. No filter means a
  // default-constructed one.
  auto entries = filter_schedules(std::move(store.schedules), filter.value_or(ScheduleFilter{}));
  sort_schedules_by_next_run(entries);
  return collect_schedule_views(std::move(entries), ServerNames::load());
}

std::expected<ScheduleView, std::string> create_schedule(AppState& state, const ScheduleRequest& request) {
  UtcTime now = common::clock::now();
  // Validation comes before the store is opened for change, so a bad request never gets that far.
  // The null says that there is no earlier entry to build on.
  ScheduleEntry entry = TRY(validate_schedule_request(request, now, nullptr));
  TRY(modify_schedule_store<bool>(state, [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    if (find_entry(store, entry.id) != nullptr) return std::unexpected("예약 ID가 겹쳤습니다. 다시 시도해 주세요.");
    // Copied, not moved, because the view returned below is built from the same entry.
    store.schedules.push_back(entry);
    return true;
  }));
  return build_schedule_view(entry);
}

std::expected<ScheduleView, std::string> update_schedule(AppState& state, std::string_view schedule_id,
                                                         const ScheduleRequest& request) {
  constexpr const char* kNotFound = "수정할 예약을 찾을 수 없습니다.";
  ScheduleStore current = TRY(lock_schedule_store(state));
  const ScheduleEntry* found = find_entry(current, schedule_id);
  if (found == nullptr) return std::unexpected(kNotFound);
  if (is_schedule_running(state, schedule_id)) return std::unexpected("현재 실행 중인 예약은 수정할 수 없습니다.");
  UtcTime now = common::clock::now();
  // `found` points into `current`, which must stay alive and unchanged up to this call. The
  // callback below may be given a newer store, so it searches again and does not use `found`.
  ScheduleEntry entry = TRY(validate_schedule_request(request, now, found));
  TRY(modify_schedule_store<bool>(state, [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    ScheduleEntry* stored = find_entry(store, schedule_id);
    if (stored == nullptr) return std::unexpected(kNotFound);
    // A run recorded since the first read must not be lost: its results and revision are taken
    // from the entry as it is stored now.
    entry.lastRunResult = stored->lastRunResult;
    entry.lastRunAtUtc = stored->lastRunAtUtc;
    entry.lastMessage = stored->lastMessage;
    entry.lastError = stored->lastError;
    // If the stored revision went from 4 to 5 after the first read, this saves 6; counting from
    // the entry read first would give 5 a second time.
    entry.revision = stored->revision + 1;
    *stored = entry;
    return true;
  }));
  return build_schedule_view(entry);
}

std::expected<void, std::string> delete_schedule(AppState& state, std::string_view schedule_id) {
  if (is_schedule_running(state, schedule_id)) return std::unexpected("현재 실행 중인 예약은 삭제할 수 없습니다.");
  TRY(modify_schedule_store<bool>(state, [&](ScheduleStore& store) -> std::expected<bool, std::string> {
    // Checked here so that an unknown id is answered with an error and not with a silent success.
    if (find_entry(store, schedule_id) == nullptr) return std::unexpected("삭제할 예약을 찾을 수 없습니다.");
    remove_schedule_by_id(store.schedules, schedule_id);
    return true;
  }));
  return {};
}

std::expected<ScheduleView, std::string> set_schedule_enabled(AppState& state, std::string_view schedule_id, bool enabled) {
  ScheduleEntry changed = TRY(modify_schedule_store<ScheduleEntry>(state, [&](ScheduleStore& store) -> std::expected<ScheduleEntry, std::string> {
    ScheduleEntry* entry = find_entry(store, schedule_id);
    if (entry == nullptr) return std::unexpected("예약을 찾을 수 없습니다.");
    UtcTime now = common::clock::now();
    // Switching off leaves nextRunAtUtc alone, so an entry that still has one resumes with it. A
    // new time is worked out only when none is stored, and never when switching off.
    if (enabled && !entry->nextRunAtUtc) {
      if (entry->repeat.kind == RepeatKind::Once) {
        // A time equal to now already counts as past.
        if (entry->scheduledAtUtc <= now) {
          return std::unexpected(
              "완료되었거나 시간이 지난 일회성 예약은 다시 활성화할 수 없습니다. 새 예약을 만들어 주세요.");
        }
        entry->nextRunAtUtc = entry->scheduledAtUtc;
      } else {
        entry->nextRunAtUtc = TRY(compute_next_run(*entry, now));
      }
    }
    entry->enabled = enabled;
    entry->updatedAtUtc = now;
    entry->revision += 1;
    // The record of sent announcements is emptied on every switch, on or off, so offsets announced
    // before it no longer count as sent.
    entry->sentAnnouncementOffsetsSeconds.clear();
    // A copy leaves the callback, since `entry` points into a store that belongs to
    // modify_schedule_store.
    return *entry;
  }));
  return build_schedule_view(changed);
}

std::expected<std::uint64_t, std::string> active_schedule_count(AppState& state) {
  auto store = TRY(read_schedule_store(state));
  return collect_active_schedules(store->schedules).size();
}

std::expected<std::vector<ScheduleRunView>, std::string> list_schedule_history(
    AppState& state, const std::optional<ScheduleHistoryFilter>& filter) {
  ScheduleStore store = TRY(lock_schedule_store(state));
  ScheduleHistoryFilter f = filter.value_or(ScheduleHistoryFilter{});
  auto records = filter_schedule_history(std::move(store.history), f);
  // Reversed before the cut below, so the limit keeps the records stored last and drops the
  // earlier ones.
  std::ranges::reverse(records);
  // No limit gives 100, a limit of 0 gives 1 and one of 5000 gives 1000.
  std::uint64_t limit = std::clamp<std::uint64_t>(f.limit.value_or(kDefaultHistoryLimit), 1, kMaxHistoryLimit);
  if (records.size() > limit) records.resize(limit);
  return collect_history_views(std::move(records), ServerNames::load());
}

std::expected<SchedulerSummary, std::string> get_scheduler_summary(AppState& state) {
  // Read about once a second (the engine's tick, the tray): looked at in place, not copied.
  auto kept = TRY(read_schedule_store(state));
  const ScheduleStore& store = *kept;
  auto active = collect_active_schedules(store.schedules);
  // Sorted so that the front entry is the one to show as next.
  sort_schedules_by_next_run(active);
  SchedulerSummary summary;
  // The count can fail, and then the whole summary fails with it.
  summary.runningJobCount = TRY(state.running_schedules.count());
  if (!active.empty()) summary.nextSchedule = build_schedule_view(active.front());
  // Counts over the whole stored history, with no limit as in list_schedule_history.
  summary.missedCount = static_cast<std::uint64_t>(std::ranges::count_if(
      store.history, [](const ScheduleRunRecord& r) { return r.status == ScheduleRunStatus::Missed; }));
  summary.activeCount = active.size();
  return summary;
}

// Entries already off keep their revision and update time, so the answer is the number this call
// switched off; a second call right after it gives 0. The next run times stay, which lets
// set_schedule_enabled resume them.
std::expected<std::uint64_t, std::string> disable_all_schedules(AppState& state) {
  return modify_schedule_store<std::uint64_t>(state, [&](ScheduleStore& store) -> std::expected<std::uint64_t, std::string> {
    std::uint64_t count = 0;
    for (ScheduleEntry& entry : store.schedules) {
      if (!entry.enabled) continue;
      entry.enabled = false;
      entry.updatedAtUtc = common::clock::now();
      entry.revision += 1;
      ++count;
    }
    return count;
  });
}

bool is_schedule_running(AppState& state, std::string_view id) { return state.running_schedules.holds(id); }
// None means that the id could not be claimed, so the caller must not start the run. The claim
// sits in the set that is_schedule_running asks, which is how a running schedule blocks its own
// update and deletion.
std::optional<Claim> mark_schedule_running(AppState& state, std::string_view id) {
  return held_or_none(state.running_schedules.try_take(std::string(id), {}));
}
// Keyed by the server and not by the schedule, so two schedules of one server compete for the same
// claim.
std::optional<Claim> mark_server_busy(AppState& state, std::string_view id) {
  return held_or_none(state.busy_servers.try_take(std::string(id), {}));
}

}  // namespace scheduler
