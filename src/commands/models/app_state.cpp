#include "commands/models/app_state.h"

#include "commands/server/stopping.h"

AppState::~AppState() { server::tear_down_app_state(*this); }
