#include "support/headless_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/run_program.h"

namespace testing_support {

HeadlessSession::HeadlessSession(const std::map<std::string, std::string>& env)
    : HeadlessSession(env, headless_driver()) {}

HeadlessSession::HeadlessSession(const std::map<std::string, std::string>& env, const std::string& driver) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  std::vector<std::string> env_strings = environment_with(env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = driver;
  std::string serve = "serve";
  char* args[] = {program.data(), serve.data(), nullptr};

  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(args[0], args, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A driver that ended early must not kill the test with SIGPIPE on the next call.
  signal(SIGPIPE, SIG_IGN);
  input_ = in[1];
  out_reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
  err_reader_ = std::thread([this, fd = err[0]] { read_errors(fd); });
}

HeadlessSession::~HeadlessSession() { finish(); }

void HeadlessSession::read_lines(int fd) {
  std::string pending;
  char buf[65536];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !paused_; });
    }
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    pending.append(buf, static_cast<std::size_t>(r));
    std::size_t start = 0, end;
    std::lock_guard lock(mutex_);
    while ((end = pending.find('\n', start)) != std::string::npos) {
      const std::string_view line(pending.data() + start, end - start);
      if (!taken_ || !taken_(line)) lines_.emplace_back(line);
      start = end + 1;
    }
    pending.erase(0, start);
    changed_.notify_all();
  }
  close(fd);
}

void HeadlessSession::take_lines(std::function<bool(std::string_view line)> taken) {
  std::lock_guard lock(mutex_);
  taken_ = std::move(taken);
}

void HeadlessSession::pause_reading() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void HeadlessSession::resume_reading() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

void HeadlessSession::read_errors(int fd) {
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    std::lock_guard lock(mutex_);
    errors_.append(buf, static_cast<std::size_t>(r));
  }
  close(fd);
}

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
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; seen < lines_.size(); ++seen) {
      if (match(lines_[seen])) return lines_[seen];
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == lines_.size()) return std::nullopt;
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
  std::lock_guard lock(mutex_);
  return errors_;
}

int HeadlessSession::finish() {
  if (exit_code_) return *exit_code_;
  // A driver whose output is not read cannot end.
  resume_reading();
  if (input_ >= 0) close(input_);
  input_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  collected(status);
  return *exit_code_;
}

std::optional<int> HeadlessSession::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  collected(status);
  return exit_code_;
}

void HeadlessSession::collected(int status) {
  if (input_ >= 0) close(input_);
  input_ = -1;
  // The output ends once the driver and everything holding its streams have gone.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
