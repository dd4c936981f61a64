#include "child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

#include "support/run_program.h"

extern char** environ;

namespace gui_support {

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      merged.erase(key);
    } else {
      merged[key] = value;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [key, value] : merged) env_text.push_back(key + "=" + value);

  // Its own process group, so the web view's processes end with it. Its input is at its end.
  const testing_support::PipedProgram started =
      testing_support::start_piped_program(argv, env_text, [] { setpgid(0, 0); });
  close(started.in);
  pid_ = started.pid;
  program_ = argv[0];
  readers_.emplace_back([this, fd = started.out] { read_stream(fd); });
  readers_.emplace_back([this, fd = started.err] { read_stream(fd); });
}

Child::~Child() {
  if (!wait_exit(std::chrono::milliseconds(0))) {
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  // The web view's processes end on their own once the program is gone (saving the page's data
  // as they go), and their end closes the output; what is left after a while is stopped.
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(15), [&] { return streams_open_ == 0; })) {
      kill(-pid_, SIGKILL);
    }
  }
  for (auto& r : readers_) r.join();
}

void Child::read_stream(int fd) {
  std::string partial;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t at;
    while ((at = partial.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(partial.substr(0, at));
      partial.erase(0, at + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  --streams_open_;
  changed_.notify_all();
}

std::optional<std::string> Child::wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) {
        found = line;
        return true;
      }
    }
    return streams_open_ == 0;
  });
  if (found || streams_open_ > 0 || status_) return found;
  // The program has gone without the line (and the test has not had its end): waiting out
  // `timeout` would only hide why.
  lock.unlock();
  const std::optional<int> code = wait_exit(std::chrono::seconds(10));
  throw std::runtime_error(fmt::format("{} ended ({}) before it wrote a line with \"{}\"; its output:\n{}", program_,
                                       code ? fmt::format("exit code {}", *code) : "its output closed", text, output()));
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = testing_support::exit_code_of(status);
      // What the program wrote before it ended is read before its end is told: the readers can lag
      // behind its exit. Its web view's processes may hold the output a while longer.
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(15), [&] { return streams_open_ == 0; });
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> Child::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string Child::output() {
  std::string text;
  for (const auto& line : lines()) text += line + "\n";
  return text;
}

}  // namespace gui_support
