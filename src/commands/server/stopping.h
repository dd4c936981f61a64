#pragma once

// Stopping what this program started: one server, a restart, every server, the polite stop of
// every server and the scheduler's gentle stop of one (both never kill), and the exits. The stop of
// one child and the teardown of the application state are the state's own
// (commands/models/running_server.h, app_state.h).

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/server_instance.h"

namespace server {

// Takes the server out of the table, stops it (8 s, then kill) and saves "stopped", also for a
// server that was not running.
std::expected<ServerInstance, std::string> stop_server(const AppHandle& app, AppState& state, std::string_view id);

// Stops the server while holding the table, saves "stopped", then starts it again.
std::expected<ServerInstance, std::string> restart_server(const AppHandle& app, AppState& state, std::string_view id);

// Empties the table, then stops each server in turn (10 s each, then kill) and saves "stopped".
void stop_all_running_servers(const AppHandle& app, AppState& state);

// How a polite stop of every server ended.
struct PoliteStop {
  enum class End {
    none_running,  // the table was empty: nothing was asked
    all_stopped,   // every server has ended
    query_failed,  // a process status query failed (`failure`)
    timed_out,     // servers still run at the deadline
  };
  End end;
  std::vector<std::string> remaining;  // the ids still in the table (query_failed, timed_out)
  std::string failure;                 // the status query's error text
};

// Writes "stop" to every server in the table, then looks every 250 ms (the table's lock held for
// each look only) until each of them has ended, a status query fails or `timeout` has passed.
// Never kills: a server still running is left running. Each one that ended is taken out of the
// table, saved "stopped" and announced (even when the save fails). Takes no power turn.
PoliteStop stop_all_servers_politely(const AppHandle& app, AppState& state, std::chrono::seconds timeout);

// "save-all flush", 750 ms, "stop", "stopping"; then waits up to `timeout` for the end. A server
// still running then is left running, saved "running" again, and the answer is an error.
std::expected<ServerInstance, std::string> stop_server_gracefully(const AppHandle& app, AppState& state,
                                                                  std::string_view id,
                                                                  std::chrono::milliseconds timeout);

// Stops every server, then asks the shell to end the program with exit code 0.
void exit_app(const AppHandle& app, AppState& state);
// The tray's exit: the same, with the shutting-down flag set first.
void exit_after_stopping_servers(const AppHandle& app);

}  // namespace server
