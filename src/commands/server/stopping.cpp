#include "commands/server/stopping.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "commands/server/console.h"
#include "commands/server/launch.h"
#include "commands/server/status.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stops that never kill look this often.
constexpr auto kPolitePollInterval = 250ms;
constexpr auto kSaveToStopPause = 750ms;
constexpr auto kStopBudget = 8s;
constexpr auto kStopAllBudget = 10s;
// A server that does not read its input must not hold the table for long.
constexpr auto kPoliteStopWriteLimit = 500ms;

std::optional<RunningServer> take_entry(common::Poisonable<std::unordered_map<std::string, RunningServer>>::Guard& servers,
                                        std::string_view id) {
  auto node = servers->extract(std::string(id));
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

// One look at the listed servers under the table's lock, without waiting; the ones whose process
// has ended (with any code) are taken out of the table. A failed status query ends the look there.
struct PollPass {
  std::vector<std::string> ended;      // in the list's order
  std::vector<std::string> remaining;  // every id left in the table
  std::optional<std::error_code> failure;

  bool still_running(std::string_view id) const { return std::ranges::find(remaining, id) != remaining.end(); }
};

PollPass poll_pass(AppState& state, const std::vector<std::string>& ids) {
  PollPass pass;
  auto servers = lock_servers(state);
  for (const auto& id : ids) {
    auto entry = servers->find(id);
    if (entry == servers->end()) continue;
    platform::ProcessPoll poll = entry->second.process->poll();
    if (poll.kind == platform::ProcessPoll::Failed) {
      pass.failure = poll.error;
      break;
    }
    if (poll.kind == platform::ProcessPoll::Exited) pass.ended.push_back(id);
  }
  for (const auto& id : pass.ended) servers->erase(id);
  for (const auto& entry : *servers) pass.remaining.push_back(entry.first);
  return pass;
}

}  // namespace

std::expected<ServerInstance, std::string> stop_server(const AppHandle& app, AppState& state, std::string_view id) {
  // A second stop (or a restart) of the server waits here, so it answers only once the process
  // the first one took out of the table has really ended.
  Claim turn = state.power_turns.take(std::string(id));
  std::optional<RunningServer> entry;
  {
    auto servers = lock_servers(state);
    entry = take_entry(servers, id);
  }
  stop_child_process(std::move(entry), kStopBudget);
  return set_status_and_notify(app, id, ServerStatus::stopped);
}

std::expected<ServerInstance, std::string> restart_server(const AppHandle& app, AppState& state, std::string_view id) {
  Claim turn = state.power_turns.take(std::string(id));
  std::optional<RunningServer> entry;
  {
    // Released before the wait, as for a stop: holding the table through it would make every
    // other user of it (console input, the server list, watchers, counts, starts) wait as well.
    auto servers = lock_servers(state);
    entry = take_entry(servers, id);
  }
  stop_child_process(std::move(entry), kStopBudget);
  TRY(set_status_and_notify(app, id, ServerStatus::stopped));
  return start_server_in_turn(app, state, id, turn);
}

void stop_all_running_servers(const AppHandle& app, AppState& state) {
  // The turns of the servers running now first (a start, stop or restart of one of them under way
  // ends first), then their entries; servers started meanwhile are not stopped by this call.
  std::vector<std::string> ids;
  {
    auto servers = lock_servers(state);
    for (const auto& entry : *servers) ids.push_back(entry.first);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<std::pair<Claim, std::optional<RunningServer>>> taken;
  taken.reserve(ids.size());
  for (const auto& id : ids) taken.emplace_back(state.power_turns.take(id), std::nullopt);
  {
    auto servers = lock_servers(state);
    for (std::size_t i = 0; i < ids.size(); ++i) taken[i].second = take_entry(servers, ids[i]);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!taken[i].second) continue;
    stop_child_process(std::move(taken[i].second), kStopAllBudget);
    (void)set_status_and_notify(app, ids[i], ServerStatus::stopped);
    // Let go at once: a start of this server need not wait for the others to stop.
    Claim done = std::move(taken[i].first);
  }
}

PoliteStop stop_all_servers_politely(const AppHandle& app, AppState& state, std::chrono::seconds timeout) {
  std::vector<std::string> ids;
  {
    auto servers = lock_servers(state);
    for (auto& [id, entry] : *servers) {
      ids.push_back(id);
      // A failed or refused write ends the attempt for that server; it is still waited for.
      if (entry.input) (void)entry.input->write_all("stop\n", kPoliteStopWriteLimit);
    }
  }
  if (ids.empty()) return {PoliteStop::End::none_running, {}, {}};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    PollPass pass = poll_pass(state, ids);
    for (const auto& id : pass.ended) save_status_and_notify(app, id, ServerStatus::stopped);
    if (pass.failure) return {PoliteStop::End::query_failed, std::move(pass.remaining), common::error_text(*pass.failure)};
    if (pass.remaining.empty()) return {PoliteStop::End::all_stopped, {}, {}};
    if (Clock::now() >= deadline) return {PoliteStop::End::timed_out, std::move(pass.remaining), {}};
    std::this_thread::sleep_for(kPolitePollInterval);
  }
}

std::expected<ServerInstance, std::string> stop_server_gracefully(const AppHandle& app, AppState& state,
                                                                  std::string_view id,
                                                                  std::chrono::milliseconds timeout) {
  if (!is_server_running(state, id)) return set_status_and_notify(app, id, ServerStatus::stopped);
  if (auto sent = send_command(state, id, "save-all flush"); !sent) {
    return std::unexpected(fmt::format("서버 저장 명령을 보내지 못했습니다: {}", sent.error()));
  }
  std::this_thread::sleep_for(kSaveToStopPause);
  if (auto sent = send_command(state, id, "stop"); !sent) {
    return std::unexpected(fmt::format("서버 종료 명령을 보내지 못했습니다: {}", sent.error()));
  }
  (void)set_status_and_notify(app, id, ServerStatus::stopping);
  const auto deadline = Clock::now() + timeout;
  const std::vector<std::string> ids{std::string(id)};
  for (;;) {
    PollPass pass = poll_pass(state, ids);
    if (pass.failure) {
      return std::unexpected(fmt::format("서버 종료 상태를 확인하지 못했습니다: {}", common::error_text(*pass.failure)));
    }
    if (!pass.still_running(id)) return set_status_and_notify(app, id, ServerStatus::stopped);
    if (Clock::now() >= deadline) {
      (void)set_status_and_notify(app, id, ServerStatus::running);
      auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
      return std::unexpected(fmt::format(
          "서버가 {}초 안에 종료되지 않았습니다. 안전을 위해 강제 종료하지 않았습니다.", whole_seconds));
    }
    std::this_thread::sleep_for(kPolitePollInterval);
  }
}

void exit_app(const AppHandle& app, AppState& state) {
  stop_all_running_servers(app, state);
  app.shell().exit(0);
}

void exit_after_stopping_servers(const AppHandle& app) {
  app.state().shutting_down.store(true);
  exit_app(app, app.state());
}

}  // namespace server
