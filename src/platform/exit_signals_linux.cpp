#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/exit_signals.h"

namespace platform {
namespace {

// The handler only writes the signal's number into this pipe; the thread does the work.
int signal_pipe_write = -1;

void on_exit_signal(int sig) {
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(sig);
  (void)!::write(signal_pipe_write, &number, 1);
  errno = saved;
}

}  // namespace

std::expected<void, std::error_code> handle_exit_signals(std::function<void(int)> on_signal) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // A burst of signals must never block the handler.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  signal_pipe_write = fds[1];
  try {
    // Detached and never ended: a later signal still finds its reader while the exit path runs.
    std::thread([read_fd = fds[0], on_signal = std::move(on_signal)] {
      bool handled = false;
      for (;;) {
        unsigned char number = 0;
        ssize_t n = ::read(read_fd, &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (handled) continue;
        handled = true;
        on_signal(number);
      }
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(sig, &action, nullptr) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return {};
}

}  // namespace platform
