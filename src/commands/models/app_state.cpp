#include "commands/models/app_state.h"

AppState::~AppState() { shutting_down.store(true); }
