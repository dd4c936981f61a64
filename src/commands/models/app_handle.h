#pragma once

// The application handle that commands taking `app` receive: it reaches the shell (window, opener,
// exit), emits events and leads to the one `AppState`. Copies share one event queue.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "platform/shell.h"

struct AppState;

class AppHandle {
 public:
  AppHandle(platform::Shell& shell, AppState& state);

  platform::Shell& shell() const { return *shell_; }
  AppState& state() const { return *state_; }

  // Queues an event with its compact JSON payload. Callable from any thread, also under a lock:
  // events are delivered on the event-loop thread, several per delivery.
  void emit(std::string name, std::string payload) const;
  // The same for several events, queued together in their order.
  void emit_all(std::vector<platform::ShellEvent> events) const;

  template <class T>
  void emit_record(std::string name, const T& payload) const {
    emit(std::move(name), json::to_compact(payload));
  }

 private:
  struct EventQueue;
  void post_flush() const;
  platform::Shell* shell_;
  AppState* state_;
  std::shared_ptr<EventQueue> events_;
};
