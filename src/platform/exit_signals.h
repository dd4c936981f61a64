#pragma once

// SIGTERM, SIGINT and SIGHUP (a log-out, a closed terminal, Ctrl+C) end this program by its own
// exit path instead of killing it where it stands.

#include <expected>
#include <functional>
#include <system_error>

namespace platform {

// From now on the first of these signals runs `on_signal` (with the signal's number) on a thread
// of its own; every later one changes nothing. Call once.
std::expected<void, std::error_code> handle_exit_signals(std::function<void(int signal)> on_signal);

}  // namespace platform
