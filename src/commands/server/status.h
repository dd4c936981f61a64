#pragma once

// A server's status: saved into the registry and announced with `server-status`; watched on a
// thread per started process; reconciled with the running-process table when the servers are
// listed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/app_handle.h"
#include "commands/models/server_instance.h"
#include "commands/server/console.h"

namespace platform {
class ChildProcess;
}

namespace server {

// Saves the status (one whole registry cycle) and emits `server-status`.
std::expected<ServerInstance, std::string> set_status_and_notify(const AppHandle& app, std::string_view id,
                                                                 std::string_view status);
// The same, but `server-status` goes out even when the status could not be saved.
void save_status_and_notify(const AppHandle& app, std::string_view id, std::string_view status);

// Starts the watcher thread of one start: `process` is the process it follows and `streams` that
// process's output. The thread is never joined; the error is the system's text when it cannot be
// started.
std::expected<void, std::string> spawn_process_watcher(const AppHandle& app, std::string id,
                                                       std::shared_ptr<const ConsoleLog> log,
                                                       std::weak_ptr<platform::ChildProcess> process,
                                                       std::shared_ptr<ConsoleStreams> streams);

// The watcher's body: every 700 ms it looks whether its process has ended. It ends quietly once
// the table holds no process for the id or another one (the server was stopped, or restarted
// within one look).
void watch_server_process(const AppHandle& app, const std::string& id, const ConsoleLog& log,
                          const std::weak_ptr<platform::ChildProcess>& process, ConsoleStreams& streams);

// A server of the list and, while it runs, the port it was started on (0 otherwise): the file's
// port, which the record follows, takes effect only at the next start.
struct ListedServer {
  ServerInstance server;
  std::uint16_t runningPort = 0;
};

// The registry with stale statuses corrected against the running-process table, and each record's
// port as its server.properties holds it (storage/server_port.h); a correction is saved.
std::expected<std::vector<ListedServer>, std::string> list_servers(AppState& state);

std::size_t running_server_count(AppState& state);
bool is_server_running(AppState& state, std::string_view id);
// Fails with `refusal` (the caller's own text) while the running-process table holds `id` (or with
// the poisoned-lock text); the table's lock is held for the look-up only.
std::expected<void, std::string> refuse_while_running(AppState& state, std::string_view id, std::string_view refusal);

}  // namespace server
