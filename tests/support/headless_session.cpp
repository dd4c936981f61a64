#include "support/headless_session.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the driver wrote before it ended is read; a process it left behind holding its output is
// not waited for longer than this.
constexpr auto kOutputGrace = 5s;
// A killed driver ends within this.
constexpr auto kKilledLimit = 10s;

}  // namespace

// What the session shares with its two threads (the pump of the driver's output, the reaper of its
// end), which hold it too: a thread left behind on a failure path never outlives it.
struct HeadlessSession::State {
  std::string program;
  pid_t pid = -1;
  int wake[2] = {-1, -1};  // the reaper tells the pump the driver has ended
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::string errors;
  std::optional<int> status;  // the driver's waitpid status once it has ended
  bool output_ended = false;  // no more output comes
  std::function<bool(std::string_view)> taken;  // lines it takes are not kept
  bool paused = false;  // the output is not read meanwhile

  ~State() {
    for (int fd : wake) {
      if (fd >= 0) close(fd);
    }
  }

  void pump(int out, int err);
  void reap();
  // Why a wait ends before its line: the program, how it ended, its error output. Under `mutex`.
  std::string end_report() const {
    return fmt::format("{} ended ({}) before it answered; its error output: {}", program,
                       status ? ended_text(*status) : "its output closed", errors.empty() ? "(none)" : errors);
  }
};

void HeadlessSession::State::pump(int out, int err) {
  std::string pending;
  bool out_open = true, err_open = true;
  std::optional<Clock::time_point> grace_end;
  char buf[65536];
  while (out_open || err_open) {
    bool out_paused;
    {
      std::lock_guard lock(mutex);
      out_paused = paused;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open && !out_paused) fds[n++] = {out, POLLIN, 0};
    if (err_open) fds[n++] = {err, POLLIN, 0};
    if (!grace_end) fds[n++] = {wake[0], POLLIN, 0};
    int timeout =
        grace_end ? static_cast<int>(std::max<std::int64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(*grace_end - Clock::now()).count(), 0))
                  : -1;
    // While paused, the pump looks now and then whether it may read again.
    if (out_paused) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    const int ready = poll(fds, n, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && out_paused && !(grace_end && Clock::now() >= *grace_end)) continue;
    if (ready <= 0) break;  // the grace after the driver's end has passed
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == wake[0]) {
        grace_end = Clock::now() + kOutputGrace;
        continue;
      }
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        (fds[i].fd == out ? out_open : err_open) = false;
        continue;
      }
      std::lock_guard lock(mutex);
      if (fds[i].fd == err) {
        errors.append(buf, static_cast<std::size_t>(r));
        continue;
      }
      pending.append(buf, static_cast<std::size_t>(r));
      std::size_t start = 0, end;
      while ((end = pending.find('\n', start)) != std::string::npos) {
        const std::string_view line(pending.data() + start, end - start);
        if (!taken || !taken(line)) lines.emplace_back(line);
        start = end + 1;
      }
      pending.erase(0, start);
      changed.notify_all();
    }
  }
  close(out);
  close(err);
  std::lock_guard lock(mutex);
  output_ended = true;
  changed.notify_all();
}

void HeadlessSession::State::reap() {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mutex);
    status = raw;
    changed.notify_all();
  }
  (void)!write(wake[1], "x", 1);
}

HeadlessSession::HeadlessSession(const std::map<std::string, std::string>& env)
    : HeadlessSession(env, headless_driver()) {}

HeadlessSession::HeadlessSession(const std::map<std::string, std::string>& env, const std::string& driver)
    : state_(std::make_shared<State>()) {
  state_->program = driver;
  if (pipe2(state_->wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // A driver that ended early must not kill the test with SIGPIPE on the next call.
  signal(SIGPIPE, SIG_IGN);
  const PipedProgram started = start_piped_program({driver, "serve"}, environment_with(env));
  state_->pid = started.pid;
  input_ = started.in;
  pump_ = std::thread([state = state_, out = started.out, err = started.err] { state->pump(out, err); });
  reaper_ = std::thread([state = state_] { state->reap(); });
}

HeadlessSession::~HeadlessSession() { finish(); }

int HeadlessSession::call(const std::string& command, const std::string& args_json) {
  return send("cmd", command, args_json);
}

int HeadlessSession::operation(const std::string& op, const std::string& args_json) {
  return send("op", op, args_json);
}

int HeadlessSession::send(const std::string& kind, const std::string& name, const std::string& args_json) {
  int id = next_id_++;
  send_line("{\"id\":" + std::to_string(id) + ",\"" + kind + "\":\"" + name + "\",\"args\":" + args_json + "}");
  return id;
}

void HeadlessSession::send_line(const std::string& text) {
  std::string line = text + "\n";
  std::size_t written = 0;
  while (input_ >= 0 && written < line.size()) {
    ssize_t w = write(input_, line.data() + written, line.size() - written);
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

std::optional<std::string> HeadlessSession::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                          std::chrono::milliseconds timeout) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  const auto deadline = Clock::now() + timeout;
  for (std::size_t seen = 0;;) {
    for (; seen < state.lines.size(); ++seen) {
      if (match(state.lines[seen])) return state.lines[seen];
    }
    if (state.output_ended) {
      if (exit_code_) return std::nullopt;
      // The driver has gone and no line comes: waiting out `timeout` would only hide why.
      state.changed.wait_for(lock, kKilledLimit, [&] { return state.status.has_value(); });
      throw std::runtime_error(state.end_report());
    }
    if (Clock::now() >= deadline) return std::nullopt;
    state.changed.wait_until(lock, deadline);
  }
}

std::optional<std::string> HeadlessSession::wait_for_reply(int id, std::chrono::milliseconds timeout) {
  const std::string head = "{\"id\":" + std::to_string(id) + ",";
  // An operation's progress lines carry its id too, but are no answer.
  const std::string progress = head + "\"progress\":";
  return wait_for_line([&](const std::string& line) { return line.starts_with(head) && !line.starts_with(progress); },
                       timeout);
}

std::string HeadlessSession::error_output() {
  std::lock_guard lock(state_->mutex);
  return state_->errors;
}

int HeadlessSession::pid() const { return state_->pid; }

void HeadlessSession::take_lines(std::function<bool(std::string_view line)> taken) {
  std::lock_guard lock(state_->mutex);
  state_->taken = std::move(taken);
}

void HeadlessSession::pause_reading() {
  std::lock_guard lock(state_->mutex);
  state_->paused = true;
}

void HeadlessSession::resume_reading() {
  std::lock_guard lock(state_->mutex);
  state_->paused = false;
}

int HeadlessSession::finish() {
  if (exit_code_) return *exit_code_;
  // A driver whose output is not read cannot end.
  resume_reading();
  if (input_ >= 0) close(input_);
  input_ = -1;
  std::optional<int> status = wait_status(kFinishLimit);
  if (!status) {
    ADD_FAILURE() << state_->program << " did not end within " << kFinishLimit.count()
                  << " s of the end of its input and is killed; its error output: " << error_output();
    kill(state_->pid, SIGKILL);
    status = wait_status(kKilledLimit);
  }
  if (!status) {
    // Not even killed: its threads are left with the state they share.
    pump_.detach();
    reaper_.detach();
    exit_code_ = 128 + SIGKILL;
    return *exit_code_;
  }
  return collect(*status);
}

std::optional<int> HeadlessSession::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  std::optional<int> status = wait_status(timeout);
  if (!status) return std::nullopt;
  return collect(*status);
}

std::optional<int> HeadlessSession::wait_status(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, timeout, [&] { return state_->status.has_value(); })) return std::nullopt;
  return state_->status;
}

int HeadlessSession::collect(int status) {
  if (input_ >= 0) close(input_);
  input_ = -1;
  reaper_.join();
  // The output ends once the driver and everything holding its streams have gone, or after the
  // grace that follows the driver's end.
  bool ended;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->changed.wait_for(lock, kOutputGrace + kKilledLimit, [&] { return state_->output_ended; });
  }
  if (ended) {
    pump_.join();
  } else {
    pump_.detach();
  }
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

}  // namespace testing_support
