#pragma once

// The scheduler's tray icon and what closing the window does: while schedules are active the
// program lives on in the tray, and exiting completely asks first and switches them off.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/schedule_requests.h"
#include "platform/shell.h"

class AppHandle;
struct AppState;

namespace scheduler {

inline constexpr std::string_view kTrayIconId = "quellorin-scheduler-tray";
// Sent with the `ClosePolicy` when the window was minimised because no tray icon can be shown.
inline constexpr std::string_view kWindowMinimizedEvent = "scheduler-window-minimized";

// Creates the tray icon with its menu, its first tooltip and its menu handler, then refreshes it.
// Fails with the shell's text.
std::expected<void, std::string> build_scheduler_tray(const AppHandle& app);

// Rebuilds the menu, shows the icon and sets the tooltip from one summary; nothing before the icon
// exists. Callable from any thread; it never fails.
void refresh_scheduler_tray(const AppHandle& app);
// The same, only when what the tray would show (running servers, the next schedule, the last
// result, the active count) differs from what the last refresh showed: the engine's idle ticks.
void refresh_scheduler_tray_if_changed(const AppHandle& app);

// The eight menu items, in order.
std::vector<platform::TrayMenuItem> build_tray_menu(const AppHandle& app);

// The last-result line: the first 80 Unicode scalar values, and "..." when the text is longer.
std::string shorten_tray_text(std::string_view text);

// Shows, un-minimises and focuses the window "main" when it still exists; then a refresh.
void show_main_window(const AppHandle& app);

// A tray icon event as a tray with pointer events reports it.
struct TrayClick {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  enum class Button { Left, Right, Middle } button = Button::Left;
  enum class State { Up, Down } state = State::Up;
};

// A left click as the button comes up, or a left double click, shows the window. The indicator
// here raises no such events: its "Quellorin 열기" item stands in for the click.
void handle_tray_click(const AppHandle& app, const TrayClick& click);

void handle_tray_menu_event(const AppHandle& app, std::string_view item_id);

// The close request of a window; true holds it back (the window "main" went to the tray, or was
// minimised where the desktop shows no tray icon).
bool handle_main_window_close(const AppHandle& app, std::string_view window_label);

// An unreadable store counts as having none.
bool has_active_schedules(AppState& state);

ClosePolicy get_close_policy(AppState& state);

// The commands.
std::expected<void, std::string> hide_main_window_to_tray(const AppHandle& app);
std::expected<void, std::string> exit_app_completely(const AppHandle& app, bool confirm_active_schedules);

}  // namespace scheduler
