/*
 * Keeps the tray icon, its menu and its tooltip in step with the scheduler, and decides what
 * closing the window or exiting does while schedules are active. A scheduler summary is turned
 * into a view, which is compared with the last one applied under the `tray_shown` lock and then
 * pushed to the platform tray. Menu choices and clicks lead back to the main window or to the exit
 * path. With active schedules, closing hides or minimises the window, and exiting needs
 * confirmation first.
 */
#include "commands/scheduler/scheduler_tray.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_commands.h"
#include "commands/scheduler/schedule_selection.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/server/stopping.h"
#include "commands/storage/timestamps.h"
#include "common/text.h"
#include "common/try.h"

namespace scheduler {
namespace {

constexpr const char* kOpenItem = "quellorin-tray-open";
constexpr const char* kRunningItem = "quellorin-tray-running";
constexpr const char* kNextItem = "quellorin-tray-next";
constexpr const char* kLastItem = "quellorin-tray-last";
constexpr const char* kStatusItem = "quellorin-tray-status";
constexpr const char* kExitItem = "quellorin-tray-exit";
constexpr const char* kPlainTooltip = "Quellorin 예약 상태";
constexpr std::size_t kLastResultScalars = 80;

using Summary = std::expected<SchedulerSummary, std::string>;

// A poisoned table counts as empty here, unlike the runtime's own count.
std::uint64_t running_servers(AppState& state) {
  auto servers = state.servers.lock();
  return servers.poisoned() ? 0 : servers->size();
}

// A summary that could not be read counts as zero active schedules, so the policy then neither
// asks for the tray nor carries a warning.
ClosePolicy close_policy_of(AppState& state, const Summary& summary) {
  ClosePolicy policy;
  policy.activeScheduleCount = summary ? summary->activeCount : 0;
  policy.runningServerCount = running_servers(state);
  policy.shouldMinimizeToTray = policy.activeScheduleCount > 0;
  if (policy.shouldMinimizeToTray) {
    policy.warning = fmt::format("활성 예약 {}개가 있습니다. 창을 닫으면 Quellorin이 트레이에서 계속 실행됩니다.",
                                 policy.activeScheduleCount);
  }
  return policy;
}

// Falls back to the "none" text when the summary failed, no schedule is next, or the next one has
// no run time.
std::string next_run_line(const Summary& summary) {
  if (summary && summary->nextSchedule && summary->nextSchedule->nextRunAt) {
    return fmt::format("다음 예약: {} ({})", storage::month_day_minute_local(*summary->nextSchedule->nextRunAt),
                       action_label(summary->nextSchedule->action));
  }
  return "다음 예약: 없음";
}

std::string last_result_line(AppState& state) {
  // The guard is held until the text has been shortened into a new string. `*last` is the
  // optional, `**last` the text inside it.
  auto last = state.last_schedule_result.lock();
  if (last.poisoned() || !last->has_value()) return "최근 예약 결과: 없음";
  return shorten_tray_text(**last);
}

std::vector<platform::TrayMenuItem> menu_of(const AppHandle& app, const Summary& summary) {
  AppState& state = app.state();
  ClosePolicy policy = close_policy_of(state, summary);
  // The last two fields are enabled and separator. The three information rows below are disabled;
  // the open, status and exit ids are the ones `handle_tray_menu_event` acts on.
  platform::TrayMenuItem separator{"", "", true, true};
  return {
      {kOpenItem, "Quellorin 열기", true, false},
      separator,
      {kRunningItem, fmt::format("실행 중인 서버: {}개", policy.runningServerCount), false, false},
      {kNextItem, next_run_line(summary), false, false},
      {kLastItem, last_result_line(state), false, false},
      {kStatusItem, "예약 상태 보기", true, false},
      separator,
      {kExitItem, "Quellorin 완전 종료", true, false},
  };
}

// Where the desktop shows no tray icon, a hidden window could never be brought back: it is
// minimised instead, and the page says so.
void minimize_instead_of_hiding(const AppHandle& app) {
  app.shell().minimize_main_window();
  app.emit_record(std::string(kWindowMinimizedEvent), get_close_policy(app.state()));
}

}  // namespace

// The prefix size is in bytes but limited by whole characters, so the cut never splits a UTF-8
// sequence. A text of 80 scalars is returned unchanged; one of 81 keeps the first 80 and gains
// "...", which is not counted in the limit.
std::string shorten_tray_text(std::string_view text) {
  std::size_t kept = common::utf8_prefix_size(text, kLastResultScalars);
  if (kept == text.size()) return std::string(text);
  return std::string(text.substr(0, kept)) + "...";
}

std::vector<platform::TrayMenuItem> build_tray_menu(const AppHandle& app) {
  return menu_of(app, get_scheduler_summary(app.state()));
}

// The menu, tooltip and handler are set before the icon is created, and the refresh comes after,
// because it returns at once while the icon does not exist. The handler captures `app` by value
// since it outlives this call. If creation fails, the error is returned and no refresh happens.
std::expected<void, std::string> build_scheduler_tray(const AppHandle& app) {
  platform::Tray& tray = app.shell().tray();
  tray.set_menu(build_tray_menu(app));
  tray.set_tooltip(kPlainTooltip);
  tray.on_menu([app](const std::string& id) { handle_tray_menu_event(app, id); });
  TRY(tray.create(kTrayIconId));
  refresh_scheduler_tray(app);
  return {};
}

namespace {

struct TrayView {
  std::vector<platform::TrayMenuItem> menu;
  std::string tooltip;
};

// One summary serves the menu and the tooltip.
TrayView tray_view(const AppHandle& app) {
  Summary summary = get_scheduler_summary(app.state());
  return {menu_of(app, summary), summary ? fmt::format("Quellorin - 활성 예약 {}개", summary->activeCount) : kPlainTooltip};
}

// Flattens everything visible into one string for comparison. A new item field must be added here
// too, or a change in it alone would not update the tray.
std::string shown_text(const TrayView& view) {
  std::string text = view.tooltip;
  for (const auto& item : view.menu) text += fmt::format("\n{}\t{}\t{}\t{}", item.id, item.label, item.enabled, item.separator);
  return text;
}

// Applies the view; tells whether it differed from the last one applied. The record and the tray
// change together, so two refreshes at once cannot leave the tray behind its record.
bool show_view(const AppHandle& app, const TrayView& view, bool only_changed) {
  auto shown = app.state().tray_shown.lock();
  std::string text = shown_text(view);
  // A forced refresh passes `only_changed` as false and applies the view even when the text is
  // equal.
  if (only_changed && *shown == text) return false;
  *shown = std::move(text);
  platform::Tray& tray = app.shell().tray();
  tray.set_menu(view.menu);
  tray.set_visible(true);
  tray.set_tooltip(view.tooltip);
  return true;
}

}  // namespace

void refresh_scheduler_tray(const AppHandle& app) {
  if (!app.shell().tray().exists(kTrayIconId)) return;
  show_view(app, tray_view(app), false);
}

// Still builds the full view, reading the summary each time; what it saves is the calls to the
// platform tray.
void refresh_scheduler_tray_if_changed(const AppHandle& app) {
  if (!app.shell().tray().exists(kTrayIconId)) return;
  show_view(app, tray_view(app), true);
}

void show_main_window(const AppHandle& app) {
  platform::Shell& shell = app.shell();
  if (shell.has_main_window()) {
    shell.show_main_window();
    shell.focus_main_window();
  }
  refresh_scheduler_tray(app);
}

void handle_tray_click(const AppHandle& app, const TrayClick& click) {
  if (click.button != TrayClick::Button::Left) return;
  // One left click is acted on at the button's release, not its press, so it opens the window
  // once. A double click opens it as well.
  bool released = click.kind == TrayClick::Kind::Click && click.state == TrayClick::State::Up;
  if (released || click.kind == TrayClick::Kind::DoubleClick) show_main_window(app);
}

void handle_tray_menu_event(const AppHandle& app, std::string_view item_id) {
  AppState& state = app.state();
  if (item_id == kOpenItem) {
    show_main_window(app);
  } else if (item_id == kStatusItem) {
    show_main_window(app);
    // If the summary cannot be read, the window still opens but the page gets no event.
    if (auto summary = get_scheduler_summary(state)) app.emit_record("scheduler-status-requested", *summary);
  } else if (item_id == kExitItem) {
    // With active schedules nothing is stopped here: the window is brought up and the page is
    // asked to confirm.
    if (has_active_schedules(state)) {
      show_main_window(app);
      app.emit_record("scheduler-exit-confirmation-required", get_close_policy(state));
      return;
    }
    // The window's thread keeps running while the servers stop.
    std::thread([app] { server::exit_after_stopping_servers(app); }).detach();
  }
}

// Returns true when the close was turned into hiding or minimising, and false when the window
// should close as usual. Another window's label, an update in progress or no active schedule each
// give false.
bool handle_main_window_close(const AppHandle& app, std::string_view window_label) {
  AppState& state = app.state();
  if (window_label != "main") return false;
  // During an app update the window closes as usual; the page's own close flow handles it.
  if (state.update_phase.load() != 0) return false;
  if (!has_active_schedules(state)) return false;
  if (app.shell().tray().shown_by_host()) {
    (void)app.shell().hide_main_window();
    app.emit_record("scheduler-minimized-to-tray", get_close_policy(state));
  } else {
    minimize_instead_of_hiding(app);
  }
  refresh_scheduler_tray(app);
  return true;
}

// A store that cannot be read counts as having no active schedules.
bool has_active_schedules(AppState& state) {
  auto store = read_schedule_store(state);
  return store && !collect_active_schedules((*store)->schedules).empty();
}

ClosePolicy get_close_policy(AppState& state) { return close_policy_of(state, get_scheduler_summary(state)); }

// Checks run from the schedules to the window to the tray, so a refusal leaves the window as it
// was. Without a tray icon shown by the desktop, minimising counts as success.
std::expected<void, std::string> hide_main_window_to_tray(const AppHandle& app) {
  if (!has_active_schedules(app.state())) {
    return std::unexpected("활성 예약이 없어 트레이에서 유지할 작업이 없습니다.");
  }
  platform::Shell& shell = app.shell();
  if (!shell.has_main_window()) return std::unexpected("Quellorin 창을 찾을 수 없습니다.");
  if (!shell.tray().shown_by_host()) {
    minimize_instead_of_hiding(app);
  } else if (auto hidden = shell.hide_main_window(); !hidden) {
    return std::unexpected(fmt::format("Quellorin 창을 숨기지 못했습니다: {}", hidden.error()));
  }
  refresh_scheduler_tray(app);
  return {};
}

// Order matters: without confirmation, or when disabling the schedules fails, it returns before
// the shutdown flag is set and before any server is stopped. The servers are stopped before the
// shell is told to exit.
std::expected<void, std::string> exit_app_completely(const AppHandle& app, bool confirm_active_schedules) {
  AppState& state = app.state();
  if (has_active_schedules(state)) {
    if (!confirm_active_schedules) {
      return std::unexpected("활성 예약이 있습니다. 예약을 해제하고 완전히 종료할지 먼저 확인해 주세요.");
    }
    TRY(disable_all_schedules(state));
  }
  state.shutting_down.store(true);
  server::stop_all_running_servers(app, state);
  app.shell().exit(0);
  return {};
}

}  // namespace scheduler
