#include "commands/server/status.h"

#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "commands/models/app_state.h"
#include "commands/models/reply_records.h"
#include "commands/server/console.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_port.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/process.h"

namespace server {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchInterval = 700ms;
constexpr auto kStreamsEndLimit = 2s;

constexpr std::string_view kPollFailed = "Quellorin: 서버 프로세스 상태 확인에 실패했습니다.";
constexpr std::string_view kEnded = "Quellorin: 서버 프로세스가 종료되었습니다.";
constexpr std::string_view kEndedWithCode = "Quellorin: 서버 프로세스가 오류 코드 {}로 종료되었습니다.";

void notify_status(const AppHandle& app, std::string_view id, std::string_view status) {
  app.emit_record("server-status", ServerStatusEvent{std::string(id), std::string(status), storage::now_rfc3339()});
}

}  // namespace

std::expected<ServerInstance, std::string> set_status_and_notify(const AppHandle& app, std::string_view id,
                                                                 std::string_view status) {
  ServerInstance server = TRY(storage::set_server_status(id, status));
  notify_status(app, id, status);
  return server;
}

void save_status_and_notify(const AppHandle& app, std::string_view id, std::string_view status) {
  (void)storage::set_server_status(id, status);
  notify_status(app, id, status);
}

void watch_server_process(const AppHandle& app, const std::string& id, const ConsoleLog& log,
                          const std::weak_ptr<platform::ChildProcess>& process, ConsoleStreams& streams) {
  AppState& state = app.state();
  for (;;) {
    // The teardown wakes the watchers early; it stops the processes itself.
    if (!state.server_threads.sleep_for(kWatchInterval)) return;
    auto servers = state.servers.lock();
    auto entry = servers->find(id);
    if (entry == servers->end()) return;
    // Another start's process: its own watcher waits for its streams before the end notice.
    if (entry->second.process != process.lock()) return;
    platform::ProcessPoll poll = entry->second.process->poll();
    if (poll.kind == platform::ProcessPoll::Running) continue;
    // The end notice goes into the console log before the status says the run is over, so a page
    // that reads the log when it hears the status finds how the run ended.
    if (poll.kind == platform::ProcessPoll::Failed) {
      servers->erase(entry);
      append_console_line(app, id, log, kPollFailed);
      (void)set_status_and_notify(app, id, ServerStatus::error);
      return;
    }
    servers->erase(entry);
    servers.unlock();
    // Bounded: something the server started may hold its streams open.
    (void)streams.wait_ended(kStreamsEndLimit);
    int code = poll.exit_code;
    append_console_line(app, id, log, code == 0 ? std::string(kEnded) : fmt::format(kEndedWithCode, code));
    (void)set_status_and_notify(app, id, code == 0 ? ServerStatus::stopped : ServerStatus::error);
    return;
  }
}

std::expected<void, std::string> spawn_process_watcher(const AppHandle& app, std::string id,
                                                       std::shared_ptr<const ConsoleLog> log,
                                                       std::weak_ptr<platform::ChildProcess> process,
                                                       std::shared_ptr<ConsoleStreams> streams) {
  return app.state().server_threads.start([app, id = std::move(id), log = std::move(log), process = std::move(process),
                                           streams = std::move(streams)] {
    watch_server_process(app, id, *log, process, *streams);
  });
}

std::expected<std::vector<ListedServer>, std::string> list_servers(AppState& state) {
  // The table and the registry held together, the table first as a watcher takes them: a start or
  // a watcher's end cannot fall between the look at the table and the saved correction, which
  // would save a status the server no longer has until the next listing. One registry cycle, so a
  // status saved meanwhile is not overwritten.
  auto servers = state.servers.lock();
  auto registry = storage::lock_registry();
  std::vector<ServerInstance> list = TRY(storage::load_servers());
  bool changed = false;
  for (auto& server : list) {
    // The port the server will bind is the one every screen shows, whoever changed the file: a
    // valid one that differs is kept in the record, as a save of the properties keeps it (a
    // proxy's own file for a proxy).
    if (auto port = storage::server_file_port(server.path, server.core); port && *port != server.port) {
      server.port = *port;
      changed = true;
    }
    bool running = servers->contains(server.id);
    if (running && server.status != ServerStatus::running) {
      server.status = ServerStatus::running;
      changed = true;
    } else if (!running && (server.status == ServerStatus::running || server.status == ServerStatus::starting ||
                            server.status == ServerStatus::stopping)) {
      server.status = ServerStatus::stopped;
      changed = true;
    }
  }
  if (changed) TRY(storage::save_servers(list));
  std::vector<ListedServer> listed;
  listed.reserve(list.size());
  for (auto& server : list) {
    auto running = servers->find(server.id);
    const std::uint16_t port = running != servers->end() ? running->second.port : 0;
    listed.push_back({std::move(server), port});
  }
  return listed;
}

std::size_t running_server_count(AppState& state) { return state.servers.lock()->size(); }

bool is_server_running(AppState& state, std::string_view id) {
  return state.servers.lock()->contains(std::string(id));
}

std::expected<void, std::string> refuse_while_running(AppState& state, std::string_view id, std::string_view refusal) {
  auto servers = TRY(common::lock_error_text(state.servers.lock()));
  if (servers->contains(std::string(id))) return std::unexpected(std::string(refusal));
  return {};
}

}  // namespace server
