/*
 * Runs an event loop on its own thread and records what the application asks of its shell and
 * tray. Work posted from other threads is queued and run() executes it in order, while one mutex
 * guards the queue, the recordings and the answers a test has prepared. One condition variable
 * serves both the loop waiting for work and tests waiting for an event. TestApp joins this shell
 * to an application state and sends commands through the loop to the dispatcher, blocking the test
 * until the reply arrives.
 */
#include "support/test_shell.h"

#include <future>
#include <nlohmann/json.hpp>

#include "json/record.h"

namespace testing_support {

// loop_thread_ is the last member declared, so the mutex, the queue and the flags already exist
// when the new thread enters run(). It has to stay last.
TestShell::TestShell() : loop_thread_([this] { run(); }) {}

// Joins the loop, so it must not run on the loop thread itself. Work queued before the stop is
// still executed.
TestShell::~TestShell() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  loop_thread_.join();
}

void TestShell::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    // Checked instead of stopping_, so that a stop takes effect only once the queue has been
    // drained.
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // The work runs without the lock because it may call post, record or other methods that take
    // this mutex, which is not recursive.
    lock.unlock();
    work();
    lock.lock();
  }
}

// Calls from the program's detached threads (an exit, a watcher's event) notify under the lock: a
// test that has seen their effect may end and destroy this shell, and the thread must not touch the
// condition variable after that.
void TestShell::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  changed_.notify_all();
}

// The lambda may capture by reference because this call does not return until it has run. Calling
// it from the loop thread would deadlock, since the loop would be waiting for itself.
void TestShell::run_on_loop(std::function<void()> work) {
  std::promise<void> done;
  post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void TestShell::deliver_events(std::vector<platform::ShellEvent> events, std::function<void()> taken) {
  {
    std::lock_guard lock(mutex_);
    for (auto& e : events) events_.push_back(std::move(e));
  }
  changed_.notify_all();
  // Called on the delivering thread after the lock is released, when the events are already
  // visible to tests.
  taken();
}

void TestShell::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

std::expected<void, std::string> TestShell::open(std::string_view target) {
  // record takes the mutex itself, so it has to come before the lock below. The other methods that
  // record and then touch state keep the same order.
  record("open " + std::string(target));
  std::lock_guard lock(mutex_);
  if (open_failure_) return std::unexpected(*open_failure_);
  return {};
}

void TestShell::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void TestShell::set_open_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(text);
}

std::optional<std::string> TestShell::pick_folder(std::string_view title, std::string_view) {
  record("pick " + std::string(title));
  std::lock_guard lock(mutex_);
  return pick_;
}

void TestShell::show_main_window() {
  record("show");
  std::lock_guard lock(mutex_);
  visible_ = true;
}
// A missing window is reported ahead of a prepared failure, and either one leaves the window
// marked visible. The attempt is recorded in all cases.
std::expected<void, std::string> TestShell::hide_main_window() {
  record("hide");
  std::lock_guard lock(mutex_);
  if (!window_present_) return std::unexpected(std::string("the window has been closed"));
  if (hide_failure_) return std::unexpected(*hide_failure_);
  visible_ = false;
  return {};
}
void TestShell::minimize_main_window() { record("minimize"); }
bool TestShell::has_main_window() {
  std::lock_guard lock(mutex_);
  return window_present_;
}
void TestShell::set_main_window_present(bool present) {
  std::lock_guard lock(mutex_);
  window_present_ = present;
}
void TestShell::set_hide_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  hide_failure_ = std::move(text);
}
void TestShell::set_tray_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(text);
}
void TestShell::focus_main_window() { record("focus"); }
bool TestShell::main_window_visible() {
  std::lock_guard lock(mutex_);
  return visible_;
}
// Only recorded: neither exit nor restart stops the loop or the test process.
void TestShell::exit(int code) { record("exit " + std::to_string(code)); }
std::expected<void, std::string> TestShell::restart() {
  record("restart");
  return {};
}

std::expected<void, std::string> TestShell::create(std::string_view id) {
  record("tray-create " + std::string(id));
  std::lock_guard lock(mutex_);
  if (tray_failure_) return std::unexpected(*tray_failure_);
  // Set only on success, so after a failed first creation exists() still answers false for every
  // id.
  tray_id_ = id;
  return {};
}
bool TestShell::exists(std::string_view id) {
  std::lock_guard lock(mutex_);
  return !tray_id_.empty() && tray_id_ == id;
}
void TestShell::set_menu(const std::vector<platform::TrayMenuItem>& items) {
  record("tray-menu");
  std::lock_guard lock(mutex_);
  menu_ = items;
}
void TestShell::set_tooltip(std::string_view text) {
  std::lock_guard lock(mutex_);
  tooltip_ = text;
}
void TestShell::set_visible(bool visible) { record(visible ? "tray-visible" : "tray-hidden"); }
bool TestShell::shown_by_host() {
  std::lock_guard lock(mutex_);
  return tray_host_;
}
void TestShell::set_tray_host(bool present) {
  std::lock_guard lock(mutex_);
  tray_host_ = present;
}
void TestShell::on_menu(std::function<void(const std::string& id)> handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

std::vector<platform::ShellEvent> TestShell::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

// Also finds events delivered before the call. `match` runs with the mutex held, so it must not
// call back into this shell.
std::optional<platform::ShellEvent> TestShell::wait_for_event(std::function<bool(const platform::ShellEvent&)> match,
                                                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // `seen` carries over between wake-ups, so each pass tests only events added since the last
    // one. Posted work and recorded calls wake this wait too, without adding an event.
    for (; seen < events_.size(); ++seen) {
      if (match(events_[seen])) return events_[seen];
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // An event may have arrived just as the time ran out, so the new ones are examined once more
      // before giving up.
      for (; seen < events_.size(); ++seen) {
        if (match(events_[seen])) return events_[seen];
      }
      return std::nullopt;
    }
  }
}

std::optional<platform::ShellEvent> TestShell::wait_for_event(const std::string& name,
                                                              std::chrono::milliseconds timeout) {
  return wait_for_event([&](const platform::ShellEvent& e) { return e.name == name; }, timeout);
}

void TestShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<std::string> TestShell::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestShell::set_pick(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  pick_ = std::move(folder);
}

std::vector<platform::TrayMenuItem> TestShell::tray_menu() {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::string TestShell::tray_tooltip() {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

void TestShell::choose_tray_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called without it, so the handler is free to use the shell. It
    // runs on the loop thread, after this call may have returned, which is why the lambda holds
    // its own copy of the id.
    handler = menu_handler_;
  }
  if (handler) post([handler, id] { handler(id); });
}

TestApp::TestApp() : state(std::make_unique<AppState>()), app(shell, *state) {}

// Members are destroyed in reverse order of declaration, which would take the shell down before
// the state; hence the explicit reset.
TestApp::~TestApp() {
  // The exit path runs while the shell still exists.
  state.reset();
}

// Must be called from a thread other than the loop's, which would otherwise block the very work it
// waits for until the timeout.
dispatch::Reply TestApp::invoke(const std::string& command, const std::string& args_json,
                                std::chrono::milliseconds timeout) {
  auto args = std::make_shared<nlohmann::json>();
  auto parsed = json::parse(args_json);
  if (!parsed) return std::unexpected("test: bad JSON arguments: " + parsed.error());
  *args = std::move(*parsed);
  // Shared with the posted work because a command may answer after the timeout, when this function
  // has already returned. The reply callback holds the arguments as well, keeping them alive until
  // it is released.
  auto done = std::make_shared<std::promise<dispatch::Reply>>();
  auto answer = done->get_future();
  shell.post([this, command, args, done] {
    dispatch::invoke_handler(app, command, *args, false, [args, done](dispatch::Reply r) { done->set_value(std::move(r)); });
  });
  if (answer.wait_for(timeout) != std::future_status::ready) return std::unexpected("test: no answer in time");
  return answer.get();
}

}  // namespace testing_support
