#pragma once

// The scheduler engine: at start the store is checked and written back in its normalised form (a
// damaged one is set aside and the schedules start empty); then a detached thread runs one tick a
// second until the program ends.

#include <expected>
#include <string>

class AppHandle;

namespace scheduler {

// Clears `shutting_down`, checks "schedules.json" under the store lock and, when it had to be set
// aside, records and emits the notice. Fails with the start-up texts.
std::expected<void, std::string> check_schedule_store_at_start(const AppHandle& app);

// The check above, then the thread "quellorin-sched". The state must outlive the thread: it is
// never released while the program runs (the exit paths end the process).
std::expected<void, std::string> start_schedule_engine(const AppHandle& app);

// The thread's body: a tick (unless an app update is under way), a second's sleep, until
// `shutting_down` is set.
void run_scheduler_loop(const AppHandle& app);

}  // namespace scheduler
