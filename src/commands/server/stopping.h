#pragma once

// Stopping what this program started.

#include "commands/models/app_state.h"

namespace server {

// Runs when the application state is released: every started server is asked to "stop" and killed
// when it has not ended after 4 s; no status is saved and no event emitted. Then the console
// readers and watchers are let go, so none outlives the state.
void tear_down_app_state(AppState& state);

}  // namespace server
