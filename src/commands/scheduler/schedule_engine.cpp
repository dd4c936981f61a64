/*
 * Prepares the schedule store and then drives the scheduler from one background thread. The check
 * comes first, and its failure keeps the thread from being started. The thread and the rest of the
 * program share AppState: its flags decide whether the loop goes on and whether a tick runs. Jobs
 * run inside the tick, so a long one holds back the ticks after it.
 */
#include "commands/scheduler/schedule_engine.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_jobs.h"
#include "commands/scheduler/schedule_runs.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/thread_name.h"

namespace scheduler {
namespace fs = std::filesystem;
namespace {

// Under the store lock: the notice to show when the store had to be set aside, if any.
std::expected<std::optional<std::string>, std::string> check_store(AppState& state) {
  // The guard lives until the function returns, so loading, renaming and saving form one step for
  // whoever takes this lock.
  auto guard = TRY(common::lock_error_text(state.schedule_store_lock.lock()));
  fs::path path = TRY(schedule_store_path());
  fs::path previous = storage::previous_copy_path(path);
  if (!storage::exists_not_following_links(path) && !storage::exists_not_following_links(previous)) return std::optional<std::string>();
  auto loaded = load_schedule_store(path);
  if (loaded) {
    TRY(save_schedule_store(path, *loaded));
    return std::optional<std::string>();
  }
  const std::string& load_error = loaded.error();
  // With no main file, the previous copy is what failed to load, so that is what gets moved.
  fs::path damaged = storage::exists_not_following_links(path) ? path : previous;
  fs::path aside = path.parent_path() / fmt::format("schedules.invalid-{}.json", storage::make_timestamped_id("startup"));
  // The rename must succeed before the empty store is saved to the same path; otherwise the save
  // could replace the only copy of the unreadable data.
  if (auto moved = storage::rename_path(damaged, aside); !moved) {
    return std::unexpected(fmt::format("손상된 예약 파일을 보존하지 못했습니다: {} (원래 오류: {})", moved.error(), load_error));
  }
  TRY(save_schedule_store(path, ScheduleStore{}));
  return fmt::format("예약 파일 형식 오류로 새 예약 목록을 시작했습니다. 기존 파일은 {}에 보존했습니다. ({})",
                     aside.string(), load_error);
}

}  // namespace

std::expected<void, std::string> check_schedule_store_at_start(const AppHandle& app) {
  AppState& state = app.state();
  // The loop ends as soon as it sees this flag set, so it is cleared before the thread exists.
  state.shutting_down.exchange(false);
  std::optional<std::string> notice = TRY(check_store(state));
  // After a restart the tray shows the last run the history holds, not "없음".
  if (!notice) {
    if (auto store = read_schedule_store(state)) {
      if (auto last_result = last_result_of_history((*store)->history)) {
        auto last = state.last_schedule_result.lock();
        if (!last.poisoned() && !last->has_value()) *last = std::move(*last_result);
      }
    }
  }
  if (notice) {
    {
      // The inner block releases the lock before the event is emitted. Unlike the history text
      // above, the notice replaces a result that is already there.
      auto last = state.last_schedule_result.lock();
      if (!last.poisoned()) *last = *notice;
    }
    app.emit("schedule-engine-error", json::write_compact(nlohmann::json{{"error", *notice}}));
  }
  return {};
}

std::expected<void, std::string> start_schedule_engine(const AppHandle& app) {
  TRY(check_schedule_store_at_start(app));
  try {
    // The handle is captured by value because the detached thread outlives this call and its
    // reference parameter.
    std::thread worker([app] {
      platform::set_current_thread_name("quellorin-sched");
      run_scheduler_loop(app);
    });
    worker.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("예약 엔진을 시작하지 못했습니다: {}", common::error_text(e.code())));
  }
  return {};
}

void run_scheduler_loop(const AppHandle& app) {
  AppState& state = app.state();
  while (!state.shutting_down.load()) {
    // The result is dropped on purpose of the loop going on: a failed tick is simply followed by
    // the next. The sleep comes after the work, so ticks lie a second plus their own duration
    // apart.
    if (state.update_phase.load() == 0) (void)run_engine_step(app, common::clock::now());
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace scheduler
