#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "common/env.h"
#include "common/tasks.h"
#include "platform/posix_fd.h"
#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A write to a pipe whose reader has gone must fail with EPIPE, not end this program.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// This program's environment with the request's variables set over it.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : changes) vars.insert_or_assign(name, value);
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Own process group, default signal dispositions (this program ignores SIGPIPE), empty mask.
  int attributes() {
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    int rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr_, &empty);
    return rc;
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

  std::expected<int, std::error_code> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                            std::vector<std::string> environment) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto argv_ptrs = pointers(argv);
    auto env_ptrs = pointers(environment);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv_ptrs.data(), env_ptrs.data());
    if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

struct OutputPipes {
  Pipe output, error;
};

std::expected<OutputPipes, std::error_code> output_pipes() {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  // A child's output waits in its pipe while the reader is busy or not scheduled: a larger pipe (as
  // large as the system allows, up to 1 MiB) keeps a flooding child from blocking on its next line.
  for (int fd : {out->write.get(), err->write.get()}) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  return OutputPipes{std::move(*out), std::move(*err)};
}

// Starts the child with `input` (-1: /dev/null) as its standard input and the write ends of the
// pipes as its outputs; those ends are closed here once the child has them.
std::expected<int, std::error_code> start_child(const SpawnRequest& request, int input, OutputPipes& pipes) {
  ignore_sigpipe_once();
  SpawnSetup setup;
  int rc = setup.attributes();
  auto* actions = setup.actions();
  if (rc == 0) {
    rc = input >= 0 ? ::posix_spawn_file_actions_adddup2(actions, input, 0)
                    : ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions, pipes.output.write.get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions, pipes.error.write.get(), 2);
  if (rc == 0 && !request.working_folder.empty()) {
    rc = ::posix_spawn_file_actions_addchdir_np(actions, request.working_folder.c_str());
  }
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
  auto pid = setup.spawn(request.program, request.arguments, child_environment(request.environment));
  pipes.output.write.reset();
  pipes.error.write.reset();
  return pid;
}


// The parent-death signal fires when the thread that forked the child ends, not the process: every
// managed child is forked by one thread that lives as long as the program.
std::expected<void, std::error_code> on_spawning_thread(const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  try {
    tasks::spawn_on_lasting_thread([&] {
      work();
      done.set_value();
    });
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
  finished.wait();
  return {};
}

// Everything the forked child needs, made before the fork: after it only async-signal-safe calls
// are allowed in the child of a threaded program.
struct ForkPlan {
  std::vector<std::string> candidates;  // where the program is looked for, in order
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;
  std::string working_folder;
};

// The PATH search of execvp, done here so the child only has to try the paths.
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string_view rest = common::env_value_even_empty("PATH").value_or("/bin:/usr/bin");
  std::vector<std::string> out;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

// Moves `from` onto `to` in the child; `from` is above the standard streams.
bool move_fd(int from, int to) { return ::dup2(from, to) == to; }

[[noreturn]] void child_fails(int report_fd, int error) {
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The forked child up to its exec. Signals are blocked on entry.
[[noreturn]] void run_child(const ForkPlan& plan, pid_t parent, int in, int out, int err, int report_fd) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
  }
  if (::setpgid(0, 0) != 0) child_fails(report_fd, errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) child_fails(report_fd, errno);
  // The parent may have died before the signal was asked for: then nobody manages this child.
  if (::getppid() != parent) ::_exit(127);
  // Above the standard streams first, so no move overwrites a source still needed.
  int high[3] = {::fcntl(in, F_DUPFD_CLOEXEC, 3), ::fcntl(out, F_DUPFD_CLOEXEC, 3), ::fcntl(err, F_DUPFD_CLOEXEC, 3)};
  for (int i = 0; i < 3; ++i) {
    if (high[i] < 0 || !move_fd(high[i], i)) child_fails(report_fd, errno);
  }
  if (!plan.working_folder.empty() && ::chdir(plan.working_folder.c_str()) != 0) child_fails(report_fd, errno);
  // Descriptors that a library opened without close-on-exec stay out of the server too.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = ENOENT;
  for (const auto& candidate : plan.candidates) {
    ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
    if (errno == EACCES) {
      error = EACCES;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
      error = errno;
      break;
    }
  }
  child_fails(report_fd, error);
}

// The guard of a child's group: it waits on its pipe and, when the stream ends without the
// all-clear byte, this program is gone and the group gets SIGTERM. It only reads, signals and
// exits, as a forked copy of a threaded program may.
[[noreturn]] void run_guard(int pipe_fd, pid_t group) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // A Ctrl+C reaches this program's group, the guard included: only the pipe decides here.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  if (::dup2(pipe_fd, 0) != 0) ::_exit(1);
  // Nothing else may stay open here: a copy of another child's input would keep it from its end.
  if (::close_range(1, ~0U, 0) != 0) {
    for (int fd = 1; fd < 65536; ++fd) ::close(fd);
  }
  (void)::chdir("/");
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char byte = 0;
  ssize_t n;
  do {
    n = ::read(0, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 0) ::kill(-group, SIGTERM);
  ::_exit(0);
}

// Forks with every signal blocked in this thread, so no handler of this program runs in the
// child before it has set its own dispositions.
template <class Child>
pid_t fork_blocked(Child child) {
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) child();
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

std::expected<GroupGuard, std::error_code> start_guard(pid_t group) {
  auto pipe = make_pipe();
  if (!pipe) return std::unexpected(pipe.error());
  int read_fd = pipe->read.get();
  pid_t pid = fork_blocked([&] { run_guard(read_fd, group); });
  if (pid < 0) return std::unexpected(last_error());
  return GroupGuard{pid, pipe->write.release()};
}

struct ForkedChild {
  pid_t pid = -1;
  GroupGuard guard;
};

// On the spawning thread: the child with the given standard streams, and its guard when asked.
std::expected<ForkedChild, std::error_code> fork_child(const ForkPlan& plan, bool guard_group, int in, int out,
                                                       int err) {
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  pid_t parent = ::getpid();
  int report_fd = report->write.get();
  pid_t pid = fork_blocked([&] { run_child(plan, parent, in, out, err, report_fd); });
  if (pid < 0) return std::unexpected(last_error());
  report->write.reset();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report->read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  ForkedChild child{pid, {}};
  if (guard_group) {
    auto guard = start_guard(pid);
    if (!guard) {
      // Without its guard the group could outlive this program: it is not started.
      ::kill(-pid, SIGKILL);
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(guard.error());
    }
    child.guard = *guard;
  }
  return child;
}

ForkPlan fork_plan(const SpawnRequest& request) {
  ForkPlan plan;
  plan.candidates = program_candidates(request.program);
  plan.argv_text.push_back(request.program);
  plan.argv_text.insert(plan.argv_text.end(), request.arguments.begin(), request.arguments.end());
  plan.env_text = child_environment(request.environment);
  plan.argv = pointers(plan.argv_text);
  plan.envp = pointers(plan.env_text);
  plan.working_folder = request.working_folder.string();
  return plan;
}

}  // namespace

ReadPipe::~ReadPipe() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::error_code> ReadPipe::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

WritePipe::~WritePipe() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> WritePipe::write_all(std::string_view bytes, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
    pollfd pfd{fd_, POLLOUT, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

ProcessPoll ChildProcess::poll() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return {ProcessPoll::Exited, *exit_code_, {}};
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return {ProcessPoll::Failed, 0, last_error()};
  if (rc == 0) return {ProcessPoll::Running, 0, {}};
  collected(status);
  return {ProcessPoll::Exited, *exit_code_, {}};
}

std::expected<int, std::error_code> ChildProcess::wait() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return *exit_code_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(last_error());
  collected(status);
  return *exit_code_;
}

void ChildProcess::collected(int status) {
  exit_code_ = exit_code_of(status);
  if (guard_.pid < 0) return;
  // The all-clear byte: the guard leaves without a signal, and is collected here.
  char byte = 1;
  while (::write(guard_.fd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(guard_.fd);
  int guard_status;
  while (::waitpid(guard_.pid, &guard_status, 0) < 0 && errno == EINTR) {
  }
  guard_ = {};
}

std::expected<void, std::error_code> ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  // A collected child's id may already belong to another process.
  if (exit_code_) return {};
  if (::kill(-pid_, SIGKILL) != 0 && ::kill(pid_, SIGKILL) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<SpawnedProcess, std::error_code> spawn_process(const SpawnRequest& request) {
  ignore_sigpipe_once();
  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto streams = output_pipes();
  if (!streams) return std::unexpected(streams.error());
  ForkPlan plan = fork_plan(request);
  std::expected<ForkedChild, std::error_code> forked = std::unexpected(std::error_code());
  auto ran = on_spawning_thread([&] {
    forked = fork_child(plan, request.terminate_group_with_parent, in->read.get(), streams->output.write.get(),
                        streams->error.write.get());
  });
  if (!ran) return std::unexpected(ran.error());
  if (!forked) return std::unexpected(forked.error());
  in->read.reset();
  streams->output.write.reset();
  streams->error.write.reset();
  // Only this end is non-blocking: the write to a child that stops reading can then be bounded.
  ::fcntl(in->write.get(), F_SETFL, ::fcntl(in->write.get(), F_GETFL) | O_NONBLOCK);

  SpawnedProcess spawned;
  spawned.process = std::make_shared<ChildProcess>(forked->pid, forked->guard);
  spawned.input = std::make_unique<WritePipe>(in->write.release());
  spawned.output = std::make_unique<ReadPipe>(streams->output.read.release());
  spawned.error = std::make_unique<ReadPipe>(streams->error.read.release());
  return spawned;
}

std::expected<CapturedRun, std::error_code> run_captured(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         std::chrono::milliseconds limit) {
  auto streams = output_pipes();
  if (!streams) return std::unexpected(streams.error());
  auto pid = start_child(SpawnRequest{program, arguments, {}, {}}, -1, *streams);
  if (!pid) return std::unexpected(pid.error());
  Pipe* out = &streams->output;
  Pipe* err = &streams->error;
  ChildProcess child(*pid);

  // Both pipes are read in one loop, so a child that fills one while this side waits on the
  // other cannot stall either.
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  CapturedRun run;
  Fd* fds[2] = {&out->read, &err->read};
  std::string* sinks[2] = {&run.output, &run.error};
  bool timed_out = false;
  while (fds[0]->ok() || fds[1]->ok()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfds[2];
    int map[2];
    nfds_t n = 0;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i]->ok()) continue;
      map[n] = i;
      pfds[n++] = {fds[i]->get(), POLLIN, 0};
    }
    int ready = ::poll(pfds, n, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; k < n && ready > 0; ++k) {
      if (pfds[k].revents == 0) continue;
      char buffer[8192];
      ssize_t got = ::read(pfds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[map[k]]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[map[k]]->reset();
      }
    }
  }
  if (timed_out) {
    (void)child.kill();
    (void)child.wait();
    return run;
  }
  // The streams ended; a child that closed them and lives on is held to the same limit.
  for (;;) {
    ProcessPoll state = child.poll();
    if (state.kind == ProcessPoll::Exited) {
      run.exit_code = state.exit_code;
      return run;
    }
    if (state.kind == ProcessPoll::Failed || clock::now() >= deadline) break;
    ::usleep(5000);
  }
  (void)child.kill();
  (void)child.wait();
  return run;
}

std::expected<void, std::error_code> launch_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments, bool quiet) {
  SpawnSetup setup;
  int rc = setup.attributes();
  // A session of its own: the new program outlives this one and no signal to our group reaches it.
  short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (rc == 0) rc = ::posix_spawnattr_setflags(setup.attr(), flags);
  for (int fd = 0; rc == 0 && quiet && fd < 3; ++fd) {
    rc = ::posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
  auto pid = setup.spawn(program.string(), arguments, child_environment({}));
  if (!pid) return std::unexpected(pid.error());
  return {};
}

}  // namespace platform
