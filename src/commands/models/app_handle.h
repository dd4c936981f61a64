#pragma once

// The application handle that commands taking `app` receive: it reaches the shell (window, opener,
// exit), emits events and leads to the one `AppState`. Copies share one event queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "platform/shell.h"

struct AppState;

class AppHandle {
 public:
  // Of one server's console lines, as many wait for the page at most: a server that prints faster
  // than the page takes its lines must not grow the queue without end.
  static constexpr std::size_t kWaitingConsoleLines = 10'000;
  // And as many bytes of their payloads: long lines reach it first (512 lines of 64 KiB), so a
  // flood of them costs tens of megabytes here and as much in the batch the page is handed, never
  // gigabytes.
  static constexpr std::size_t kWaitingConsoleBytes = std::size_t{32} << 20;
  // The event of the console line that stands for `skipped` lines of `server_id` that gave way.
  using SkipNotice = platform::ShellEvent (*)(std::string_view server_id, std::uint64_t skipped);

  AppHandle(platform::Shell& shell, AppState& state);

  platform::Shell& shell() const { return *shell_; }
  AppState& state() const { return *state_; }

  // Queues an event with its compact JSON payload. Callable from any thread, also under a lock:
  // events are delivered on the event-loop thread, several per delivery, and never dropped.
  void emit(std::string name, std::string payload) const;
  // Queues one server's console lines together, in their order among all events. Past
  // kWaitingConsoleLines waiting lines of that server, or kWaitingConsoleBytes of their payloads,
  // its oldest waiting lines are dropped (never its newest), and the first of its lines delivered
  // after them comes after a line made by `skip_notice`.
  void emit_console_lines(std::string_view server_id, std::vector<platform::ShellEvent> lines,
                          SkipNotice skip_notice) const;

  // Runs `work` on the event-loop thread once the page has taken every event queued before it.
  void after_events(std::function<void()> work) const;

  template <class T>
  void emit_record(std::string name, const T& payload) const {
    emit(std::move(name), json::to_compact(payload));
  }

 private:
  struct EventQueue;
  platform::Shell* shell_;
  AppState* state_;
  std::shared_ptr<EventQueue> events_;
};
