#pragma once

// The desktop shell as the back end sees it: the event loop, the page, the window, the opener, the
// folder picker and the tray. The GTK shell (src/platform/gtk/) and the headless driver implement it.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ShellEvent {
  std::string name;     // "server-log", "server-status" ...
  std::string payload;  // compact JSON text
};

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;

  bool operator==(const TrayMenuItem&) const = default;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Builds the icon (once); fails with the platform's text.
  virtual std::expected<void, std::string> create(std::string_view id) = 0;
  // True once the icon with this id has been created.
  virtual bool exists(std::string_view id) = 0;
  // Callable from any thread; an unchanged menu, text or visibility leaves the icon untouched.
  virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
  // The tooltip text; shown as the indicator's title where the tray has no tooltips.
  virtual void set_tooltip(std::string_view text) = 0;
  virtual void set_visible(bool visible) = 0;
  // True when the desktop shows the icon: a status-notifier watcher with a registered host is on
  // the session bus. Without one (as on stock GNOME) there is no icon and no way back from it.
  virtual bool shown_by_host() = 0;
  // Called on the event-loop thread with the id of the chosen menu item.
  virtual void on_menu(std::function<void(const std::string& id)> handler) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `work` on the event-loop thread; callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  // Hands a batch of events to the page; called on the event-loop thread only. `taken` runs once
  // the page has taken them (or there is no page to take them), within this call or later on the
  // event-loop thread; no batch comes before it has run.
  virtual void deliver_events(std::vector<ShellEvent> events, std::function<void()> taken) = 0;

  // Opens a folder, file or web address with the system's default program.
  virtual std::expected<void, std::string> open(std::string_view target) = 0;
  // A modal folder picker on the event-loop thread; nullopt when the user cancels.
  virtual std::optional<std::string> pick_folder(std::string_view title, std::string_view start_folder) = 0;

  // The window "main". Showing it also brings it back from being minimised.
  virtual void show_main_window() = 0;
  virtual void focus_main_window() = 0;
  virtual bool main_window_visible() = 0;
  // False once the window has been closed for good.
  virtual bool has_main_window() = 0;
  // Fails with the shell's text, e.g. when the window is gone.
  virtual std::expected<void, std::string> hide_main_window() = 0;
  // Minimises it (to the taskbar or dock), from where the desktop itself brings it back.
  virtual void minimize_main_window() = 0;

  // Ends the event loop; the program then exits with `code`.
  virtual void exit(int code) = 0;
  // Starts the program file as it was at start-up anew; the caller then ends this process. The
  // error is the system's text, and this program goes on.
  virtual std::expected<void, std::string> restart() = 0;

  virtual Tray& tray() = 0;
};

}  // namespace platform
