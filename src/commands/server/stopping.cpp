#include "commands/server/stopping.h"

#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace server {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 200ms;
constexpr auto kTeardownBudget = 4s;
constexpr auto kStopWriteLimit = 1s;
// Readers end once their processes are gone; this only bounds a pipe held open by something else.
constexpr auto kThreadsLimit = 10s;

// Asks the process to stop, waits until `budget` has passed, then kills it; always collects it.
void stop_child_process(RunningServer& entry, std::chrono::milliseconds budget) {
  if (!entry.process) return;
  if (entry.input) (void)entry.input->write_all("stop\n", kStopWriteLimit);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (;;) {
    platform::ProcessPoll poll = entry.process->poll();
    if (poll.kind == platform::ProcessPoll::Exited) break;
    if (poll.kind == platform::ProcessPoll::Failed || std::chrono::steady_clock::now() >= deadline) {
      (void)entry.process->kill();
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  (void)entry.process->wait();
  entry.input.reset();
  entry.process.reset();
}

}  // namespace

void tear_down_app_state(AppState& state) {
  state.shutting_down.store(true);
  std::vector<std::pair<std::string, RunningServer>> entries;
  {
    // Watchers may still be looking, so the table is taken under its lock all the same.
    auto servers = state.servers.lock();
    for (auto& entry : *servers) entries.emplace_back(entry.first, std::move(entry.second));
    servers->clear();
  }
  state.server_threads.wake_all();
  for (auto& [id, entry] : entries) stop_child_process(entry, kTeardownBudget);
  (void)state.server_threads.wait_until_none(kThreadsLimit);
}

}  // namespace server
