#include "commands/models/app_state.h"

#include <chrono>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kTeardownBudget = 4s;
// Readers end once their processes are gone; this only bounds a pipe held open by something else.
constexpr auto kThreadsLimit = 10s;

std::vector<std::pair<std::string, RunningServer>> take_all_entries(AppState& state) {
  std::vector<std::pair<std::string, RunningServer>> entries;
  auto servers = state.servers.lock();
  for (auto& entry : *servers) entries.emplace_back(entry.first, std::move(entry.second));
  servers->clear();
  return entries;
}

}  // namespace

AppState::~AppState() { tear_down_app_state(*this); }

void tear_down_app_state(AppState& state) {
  state.shutting_down.store(true);
  // Watchers may still be looking, so the table is taken under its lock all the same.
  auto entries = take_all_entries(state);
  state.server_threads.wake_all();
  for (auto& [id, entry] : entries) stop_child_process(std::move(entry), kTeardownBudget);
  (void)state.server_threads.wait_until_none(kThreadsLimit);
}
