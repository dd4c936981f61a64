#pragma once

// A shell for tests: its own event-loop thread, events and shell calls recorded, and a synchronous
// way to call commands through the real dispatcher.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "main/dispatch.h"
#include "platform/shell.h"

namespace testing_support {

class TestShell : public platform::Shell, public platform::Tray {
 public:
  TestShell();
  ~TestShell() override;

  void post(std::function<void()> work) override;
  void deliver_events(std::vector<platform::ShellEvent> events, std::function<void()> taken) override;
  std::expected<void, std::string> open(std::string_view target) override;
  std::optional<std::string> pick_folder(std::string_view title, std::string_view start_folder) override;
  void show_main_window() override;
  void focus_main_window() override;
  bool main_window_visible() override;
  bool has_main_window() override;
  std::expected<void, std::string> hide_main_window() override;
  void minimize_main_window() override;
  void exit(int code) override;
  std::expected<void, std::string> restart() override;
  platform::Tray& tray() override { return *this; }

  std::expected<void, std::string> create(std::string_view id) override;
  bool exists(std::string_view id) override;
  void set_menu(const std::vector<platform::TrayMenuItem>& items) override;
  void set_tooltip(std::string_view text) override;
  void set_visible(bool visible) override;
  bool shown_by_host() override;
  void on_menu(std::function<void(const std::string& id)> handler) override;

  // Everything delivered so far, in order.
  std::vector<platform::ShellEvent> events();
  // Waits until an event satisfies `match`; returns it, or nullopt after `timeout`. The default
  // covers an event that a watcher or the scheduler raises on its own thread on a loaded machine.
  std::optional<platform::ShellEvent> wait_for_event(std::function<bool(const platform::ShellEvent&)> match,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::optional<platform::ShellEvent> wait_for_event(const std::string& name,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void clear_events();
  // Shell calls ("open <target>", "exit 0", "hide", "tray-menu" ...), in order.
  std::vector<std::string> calls();
  void clear_calls();
  // The folder the picker answers with (nullopt: cancelled).
  void set_pick(std::optional<std::string> folder);
  // The error text every later open fails with (nullopt: opens succeed); failed opens are recorded too.
  void set_open_failure(std::optional<std::string> text);
  // The window "main" gone (closed for good), or its hide failing with a text.
  void set_main_window_present(bool present);
  void set_hide_failure(std::optional<std::string> text);
  // The error text the tray's creation fails with (nullopt: it succeeds).
  void set_tray_failure(std::optional<std::string> text);
  // Whether a status-notifier host shows the tray icon (it does unless told otherwise).
  void set_tray_host(bool present);
  std::vector<platform::TrayMenuItem> tray_menu();
  std::string tray_tooltip();
  void choose_tray_item(const std::string& id);
  // True when the current thread is the loop thread.
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_.get_id(); }
  // Runs `work` on the loop thread and waits for it.
  void run_on_loop(std::function<void()> work);

 private:
  void run();
  void record(std::string call);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<platform::ShellEvent> events_;
  std::vector<std::string> calls_;
  std::optional<std::string> pick_;
  std::optional<std::string> open_failure_;
  std::vector<platform::TrayMenuItem> menu_;
  std::string tooltip_;
  bool visible_ = true;
  bool window_present_ = true;
  std::optional<std::string> hide_failure_;
  std::optional<std::string> tray_failure_;
  bool tray_host_ = true;
  std::string tray_id_;
  std::function<void(const std::string&)> menu_handler_;
  std::thread loop_thread_;
};

// A whole application for tests: state, shell and handle, with a synchronous command call.
struct TestApp {
  TestApp();
  ~TestApp();
  // Calls a command through the dispatcher from the loop thread and waits for its answer. The
  // default outlasts the program's own 180 s limit for a transfer.
  dispatch::Reply invoke(const std::string& command, const std::string& args_json = "{}",
                         std::chrono::milliseconds timeout = std::chrono::seconds(240));

  std::unique_ptr<AppState> state;
  TestShell shell;
  AppHandle app;
};

}  // namespace testing_support
