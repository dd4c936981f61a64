#pragma once

// The scheduler engine's start: the store is checked and written back in its normalised form, a
// damaged one is set aside and the schedules start empty. (The engine's thread and ticks are not
// built yet.)

#include <expected>
#include <string>

class AppHandle;

namespace scheduler {

// Clears `shutting_down`, checks "schedules.json" under the store lock and, when it had to be set
// aside, records and emits the notice. Fails with the start-up texts.
std::expected<void, std::string> check_schedule_store_at_start(const AppHandle& app);

}  // namespace scheduler
