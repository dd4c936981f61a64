// The headless driver: the program's dispatcher without a window, for tests and for checking the
// program by hand.
//
//   quellorin-headless invoke COMMAND 'JSON-ARGS'   one call; the reply (or error text) on stdout
//   quellorin-headless serve                        JSON lines on stdin, replies and events on stdout
//
// `serve` also takes the page's shell operations: {"id":3,"op":"updater.check","args":{"timeout":12000}};
// a download's events come as {"id":N,"progress":EVENT} lines before its reply, and "relaunch"
// starts the program file as it was at start-up again (with /dev/null as its streams) and ends.
// {"op":"upload","args":{"base64":TEXT}} is the bridge's upload (the end-to-end harness's): the
// bytes go to an upload file of the program's own, and the reply is its path.
//
// Its shell acts on nothing: window, tray and opener calls become {"shell":…} lines, and the folder
// picker answers from QUELLORIN_TEST_PICK (a path; unset means "cancelled"). {"tray":"ITEM-ID"}
// chooses a tray menu item; {"close":"main"} is the window's close request, answered with
// {"close":"main","held":BOOL}.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/core/jar_upload.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_engine.h"
#include "commands/scheduler/scheduler_tray.h"
#include "commands/server/stopping.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/data_dir.h"
#include "common/env.h"
#include "json/record.h"
#include "json/writer.h"
#include "common/minisign.h"
#include "common/tasks.h"
#include "main/dispatch.h"
#include "main/shell_operations.h"
#include "main/single_instance.h"
#include "main/update_build.h"
#include "platform/exit_signals.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/program_file.h"
#include "platform/shell.h"

namespace {

// Lines of one stream are written whole, one at a time.
class LineOut {
 public:
  explicit LineOut(std::FILE* f) : f_(f) {}
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
  }
  // Several lines, each ended by its line feed, in one write.
  void write_lines(const std::string& lines) {
    std::lock_guard lock(mutex_);
    std::fwrite(lines.data(), 1, lines.size(), f_);
    std::fflush(f_);
  }

 private:
  std::mutex mutex_;
  std::FILE* f_;
};

std::string json_text(std::string_view s) { return json::write_compact(nlohmann::json(std::string(s))); }

// The event loop: one thread running posted work in order.
class Loop {
 public:
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || stopped_; });
      if (queue_.empty() && stopped_) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  // Stops after the work already posted.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
};

class HeadlessTray : public platform::Tray {
 public:
  explicit HeadlessTray(LineOut& out) : out_(out) {}

  std::expected<void, std::string> create(std::string_view id) override {
    out_.write(fmt("tray_create", "id", json_text(id)));
    std::lock_guard lock(mutex_);
    id_ = id;
    return {};
  }
  bool exists(std::string_view id) override {
    std::lock_guard lock(mutex_);
    return !id_.empty() && id_ == id;
  }
  // As on the desktop, only a change reaches the icon (and so becomes a line).
  void set_menu(const std::vector<platform::TrayMenuItem>& items) override {
    std::lock_guard lock(mutex_);
    if (items == items_) return;
    items_ = items;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items) {
      list.push_back({{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}, {"separator", item.separator}});
    }
    out_.write(fmt("tray_menu", "items", json::write_compact(list)));
  }
  void set_tooltip(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (text == tooltip_) return;
    tooltip_ = text;
    out_.write(fmt("tray_tooltip", "text", json_text(text)));
  }
  void set_visible(bool visible) override {
    std::lock_guard lock(mutex_);
    if (visible == visible_) return;
    visible_ = visible;
    out_.write(fmt("tray_visible", "visible", visible ? "true" : "false"));
  }
  void on_menu(std::function<void(const std::string&)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // The driver stands in for a desktop whose host shows the icon; with QUELLORIN_TEST_NO_TRAY_HOST
  // set, for one without (as stock GNOME).
  bool shown_by_host() override { return !common::env_value_even_empty("QUELLORIN_TEST_NO_TRAY_HOST"); }

  void choose(const std::string& id) {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(id);
  }

 private:
  static std::string fmt(std::string_view shell, std::string_view key, const std::string& value) {
    return "{\"shell\":" + json_text(shell) + "," + json_text(key) + ":" + value + "}";
  }
  LineOut& out_;
  std::mutex mutex_;
  std::string id_;
  std::vector<platform::TrayMenuItem> items_;
  std::string tooltip_;
  bool visible_ = true;
  std::function<void(const std::string&)> handler_;
};

class HeadlessShell : public platform::Shell {
 public:
  HeadlessShell(Loop& loop, LineOut& shell_out, LineOut& event_out)
      : loop_(loop), out_(shell_out), events_(event_out), tray_(shell_out) {}

  void post(std::function<void()> work) override { loop_.post(std::move(work)); }

  // A batch in one write: a flood's batches then cost the loop a few writes each, not one a line,
  // and the call that waits for the loop meanwhile waits for no more than that.
  void deliver_events(std::vector<platform::ShellEvent> events, std::function<void()> taken) override {
    std::string lines;
    std::size_t length = 0;
    for (const auto& e : events) length += e.name.size() + e.payload.size() + 32;
    lines.reserve(length);
    for (const auto& e : events) {
      lines += "{\"event\":";
      json::append_string(lines, e.name);
      lines += ",\"payload\":";
      lines += e.payload;
      lines += "}\n";
    }
    events_.write_lines(lines);
    taken();
  }

  std::expected<void, std::string> open(std::string_view target) override {
    out_.write("{\"shell\":\"open\",\"target\":" + json_text(target) + "}");
    return {};
  }

  std::optional<std::string> pick_folder(std::string_view title, std::string_view start_folder) override {
    out_.write("{\"shell\":\"pick_folder\",\"title\":" + json_text(title) + ",\"start\":" + json_text(start_folder) + "}");
    auto pick = common::env_value_even_empty("QUELLORIN_TEST_PICK");
    if (!pick) return std::nullopt;
    return std::string(*pick);
  }

  void show_main_window() override { window("show", true); }
  void focus_main_window() override { window("focus", true); }
  bool main_window_visible() override { return visible_.load(); }
  bool has_main_window() override { return true; }
  std::expected<void, std::string> hide_main_window() override {
    window("hide", false);
    return {};
  }
  void minimize_main_window() override { window("minimize", true); }

  void exit(int code) override {
    out_.write("{\"shell\":\"exit\",\"code\":" + std::to_string(code) + "}");
    exit_code_ = code;
    exit_requested_.store(true);
    on_exit_();
  }
  std::expected<void, std::string> restart() override {
    out_.write("{\"shell\":\"restart\",\"program\":" + json_text(program_file_.string()) + "}");
    if (program_file_.empty()) return std::unexpected(std::string("the program file is unknown"));
    // The new program takes the data folder over: the lock goes first, and comes back on a failure.
    bool held = instance_lock_ != nullptr;
    instance_lock_.reset();
    if (auto started = platform::launch_detached(program_file_, arguments_, true); !started) {
      if (held) {
        if (auto lock = platform::try_lock_file(lock_file_)) instance_lock_ = std::move(*lock);
      }
      return std::unexpected(fmt::format("{}: {}", program_file_.string(), started.error().message()));
    }
    return {};
  }
  // The data folder's lock, held until the program ends or restarts.
  void hold_instance(std::unique_ptr<platform::FileLock> lock, std::filesystem::path file) {
    instance_lock_ = std::move(lock);
    lock_file_ = std::move(file);
  }
  // What a restart starts: the program file taken at start-up, with this run's arguments.
  void set_program(std::filesystem::path file, std::vector<std::string> arguments) {
    program_file_ = std::move(file);
    arguments_ = std::move(arguments);
  }

  platform::Tray& tray() override { return tray_; }
  HeadlessTray& headless_tray() { return tray_; }

  bool exit_requested() const { return exit_requested_.load(); }
  int exit_code() const { return exit_code_; }
  std::function<void()> on_exit_ = [] {};

 private:
  void window(std::string_view action, bool visible) {
    visible_.store(visible);
    out_.write("{\"shell\":\"window\",\"action\":" + json_text(action) + "}");
  }

  Loop& loop_;
  LineOut& out_;
  LineOut& events_;
  HeadlessTray tray_;
  std::atomic<bool> visible_{true};
  std::atomic<bool> exit_requested_{false};
  int exit_code_ = 0;
  std::filesystem::path program_file_;
  std::vector<std::string> arguments_;
  std::unique_ptr<platform::FileLock> instance_lock_;
  std::filesystem::path lock_file_;
};

// The bridge's upload as the end-to-end harness makes it: the whole file in one piece.
dispatch::Reply upload_base64(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("base64") || !args["base64"].is_string()) {
    return std::unexpected(std::string("an upload needs its \"base64\" text"));
  }
  auto text = common::base64_decode(args["base64"].get<std::string>());
  if (!text) return std::unexpected(text.error());
  auto upload = core::JarUpload::begin(text->size(), std::max<std::size_t>(text->size(), 1));
  if (!upload) return std::unexpected(upload.error());
  if (!text->empty()) {
    if (auto written = (*upload)->write(0, *text); !written) return std::unexpected(written.error());
  }
  auto path = (*upload)->finish();
  if (!path) return std::unexpected(path.error());
  return json_text(*path);
}

int usage() {
  std::fputs(
      "usage: quellorin-headless invoke COMMAND 'JSON-ARGS'\n"
      "       quellorin-headless serve   (JSON lines on standard input)\n",
      stderr);
  return 2;
}

// One program per data folder, as the window has it: `serve` and a one-shot `invoke` alike (a call
// beside a running program would act on its servers as if none ran, and save that). Without a data
// folder there is nothing to hold, and the call or set-up step fails later with its text. The
// refusal is the text a second window gets when another program holds the folder.
std::expected<void, std::string> hold_data_folder(HeadlessShell& shell) {
  auto data = storage::app_data_dir();
  if (!data) return {};
  auto lock = platform::try_lock_file(single_instance::lock_file(*data));
  if (!lock) return std::unexpected(single_instance::refusal_text(*data, lock.error()));
  shell.hold_instance(std::move(*lock), single_instance::lock_file(*data));
  core::clear_left_uploads();
  return {};
}

// One call; prints the reply and leaves by the exit path.
int run_invoke(const std::string& command, const std::string& args_text) {
  auto args = json::parse(args_text);
  if (!args) {
    std::fprintf(stderr, "invalid JSON arguments: %s\n", args.error().c_str());
    return 2;
  }
  LineOut out(stdout), err(stderr);
  Loop loop;
  int status = 0;
  {
    auto state = std::make_unique<AppState>();
    HeadlessShell shell(loop, err, err);
    if (auto held = hold_data_folder(shell); !held) {
      out.write(held.error());
      return 1;
    }
    AppHandle app(shell, *state);
    std::thread loop_thread([&] { loop.run(); });

    std::promise<dispatch::Reply> done;
    auto reply = done.get_future();
    loop.post([&] {
      dispatch::invoke_handler(app, command, *args, false, [&done](dispatch::Reply r) { done.set_value(std::move(r)); });
    });
    dispatch::Reply r = reply.get();
    if (r) {
      out.write(*r);
    } else {
      out.write(r.error());
      status = 1;
    }
    // Events already queued are delivered before the loop ends.
    loop.post([&] { loop.stop(); });
    loop_thread.join();
    state.reset();  // the exit path: stops what this run started
  }
  return status;
}

// The calls and operations in flight; the exits wait for them to have answered.
class PendingCalls {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --count_;
    done_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return count_ == 0; });
  }
  void wait_at_most(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
};

// What the steps of `serve` share; it lives until the process ends.
struct Serve {
  LineOut& out;
  Loop& loop;
  HeadlessShell& shell;
  const AppHandle& app;
  std::shared_ptr<app_update::Updater> updater;
  PendingCalls& pending;
};

// The desktop program's set-up step, on the loop: the engine, then the tray. A failure ends the
// process.
void set_up_or_end(Loop& loop, const AppHandle& app) {
  std::promise<std::expected<void, std::string>> set_up;
  loop.post([&] {
    auto started = scheduler::start_schedule_engine(app);
    if (started) started = scheduler::build_scheduler_tray(app);
    set_up.set_value(std::move(started));
  });
  if (auto started = set_up.get_future().get(); !started) {
    std::fprintf(stderr, "Quellorin set-up failed: %s\n", started.error().c_str());
    std::fflush(stderr);
    // The engine's thread may hold the state: the process ends without releasing it.
    std::_Exit(1);
  }
}

// exit_app and the tray's exit item end the program once the calls in flight have answered (30 s
// at most); their bodies have done the stop work already. The code is taken when the exit is
// asked for; the end of input may also lead out, and `serve` never returns once an exit was
// asked for, so what the thread reaches stays alive.
void end_on_exit_request(HeadlessShell& shell, PendingCalls& pending) {
  shell.on_exit_ = [&shell, &pending] {
    int code = shell.exit_code();
    std::thread([&pending, code] {
      pending.wait_at_most(std::chrono::seconds(30));
      core::discard_jar_uploads();
      std::fflush(stdout);
      std::_Exit(code);
    }).detach();
  };
}

// The answer of one call or operation: made when the call goes in flight, it ends that time.
dispatch::Responder answer(const Serve& serve, std::string id_text) {
  serve.pending.begin();
  return [&out = serve.out, &pending = serve.pending, id_text](dispatch::Reply r) {
    if (r) {
      out.write("{\"id\":" + id_text + ",\"reply\":" + *r + "}");
    } else {
      out.write("{\"id\":" + id_text + ",\"error\":" + json_text(r.error()) + "}");
    }
    pending.end();
  };
}

// A command ({"cmd":…}) or a shell operation ({"op":…}) put in flight; its answer comes when it ends.
// `msg` is not const: asking for a missing "cmd" gives null there, and so the refusal.
void put_in_flight(nlohmann::json& msg, const Serve& serve) {
  nlohmann::json id = msg.contains("id") ? msg["id"] : nlohmann::json();
  std::string id_text = json::write_compact(id);
  bool is_operation = msg.contains("op");
  const char* key = is_operation ? "op" : "cmd";
  if (!msg[key].is_string()) {
    std::string text = "{\"id\":" + id_text + ",\"error\":" +
                       json_text(is_operation ? "an operation needs an \"op\" text" : "a request needs a \"cmd\" text") + "}";
    serve.loop.post([&out = serve.out, text] { out.write(text); });
    return;
  }
  std::string name = msg[key].get<std::string>();
  auto args = std::make_shared<nlohmann::json>(msg.contains("args") ? msg["args"] : nlohmann::json::object());
  const AppHandle& app = serve.app;
  if (is_operation && name == "upload") {
    tasks::spawn([args, finish = answer(serve, id_text)] { finish(upload_base64(*args)); });
  } else if (is_operation) {
    auto on_event = [&out = serve.out, id_text](std::string event) {
      out.write("{\"id\":" + id_text + ",\"progress\":" + event + "}");
    };
    serve.loop.post([&app, updater = serve.updater, name, args, on_event, finish = answer(serve, id_text)] {
      shell_operations::handle(app, updater, name, *args, on_event, finish);
    });
  } else {
    bool raw = msg.value("raw", false);
    serve.loop.post([&app, name, args, raw, finish = answer(serve, id_text)] {
      dispatch::invoke_handler(app, name, *args, raw, finish);
    });
  }
}

// One input line: a window close, a tray choice, or a call. Everything is answered through the
// loop, so answers keep the order of their lines.
void take_line(const std::string& line, const Serve& serve) {
  auto msg = json::parse(line);
  if (!msg || !msg->is_object()) {
    std::string text = "{\"id\":null,\"error\":" + json_text(msg ? "a request line must be a JSON object" : msg.error()) + "}";
    serve.loop.post([&out = serve.out, text] { out.write(text); });
    return;
  }
  if (msg->contains("close")) {
    // The window's close request: whether the close handler held it back.
    std::string window = (*msg)["close"].is_string() ? (*msg)["close"].get<std::string>() : "";
    serve.loop.post([&app = serve.app, &out = serve.out, window] {
      bool held = scheduler::handle_main_window_close(app, window);
      out.write("{\"close\":" + json_text(window) + ",\"held\":" + (held ? "true" : "false") + "}");
    });
    return;
  }
  if (msg->contains("tray")) {
    std::string id = (*msg)["tray"].is_string() ? (*msg)["tray"].get<std::string>() : "";
    serve.loop.post([&shell = serve.shell, id] { shell.headless_tray().choose(id); });
    return;
  }
  put_in_flight(*msg, serve);
}

// The end of input: once the calls in flight have answered and the loop has run dry, the exit
// path as the desktop program has it. The scheduler thread still reaches the state, so the
// started servers are stopped and the process ends without releasing it.
[[noreturn]] void end_after_input(const Serve& serve, std::thread& loop_thread, AppState& state) {
  serve.pending.wait();
  serve.loop.post([&loop = serve.loop] { loop.stop(); });
  loop_thread.join();
  state.shutting_down.store(true);
  tear_down_app_state(state);
  core::discard_jar_uploads();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(serve.shell.exit_requested() ? serve.shell.exit_code() : 0);
}

// JSON lines in, JSON lines out, until the end of input; then the exit path.
int run_serve(const std::filesystem::path& program_file) {
  LineOut out(stdout);
  Loop loop;
  auto state = std::make_unique<AppState>();
  HeadlessShell shell(loop, out, out);
  storage::file_faults::latch_first_step_from_env();
  shell.set_program(program_file, {"serve"});
  if (auto held = hold_data_folder(shell); !held) {
    std::fprintf(stderr, "%s\n", held.error().c_str());
    return 1;
  }
  AppHandle app(shell, *state);
  PendingCalls pending;
  const Serve serve{out, loop, shell, app,
                    std::make_shared<app_update::Updater>(shell_operations::updater_settings(program_file)), pending};
  std::thread loop_thread([&] { loop.run(); });
  set_up_or_end(loop, app);
  end_on_exit_request(shell, pending);
  // SIGTERM, SIGINT and SIGHUP leave as the tray's exit does: the servers are stopped first.
  (void)platform::handle_exit_signals([&app](int) { server::exit_after_stopping_servers(app); });

  std::string line;
  while (!shell.exit_requested() && std::getline(std::cin, line)) {
    if (!line.empty()) take_line(line, serve);
  }
  end_after_input(serve, loop_thread, *state);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  install_build_update_settings();
  // Taken now: once an update has replaced the file, the system names the deleted old one.
  std::filesystem::path program_file = platform::program_file_path().value_or(std::filesystem::path());
  if (argc < 2) return usage();
  std::string mode = argv[1];
  if (mode == "invoke") {
    if (argc != 4) return usage();
    return run_invoke(argv[2], argv[3]);
  }
  if (mode == "serve") {
    if (argc != 2) return usage();
    return run_serve(program_file);
  }
  return usage();
}
