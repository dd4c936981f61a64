/*
 * Starts child programs with fork and execve, moves data through their pipes under a deadline, and
 * turns the wait status into a result or an exception. run_program gets its pipes from
 * start_piped_program, which leaves the fork and the report of a failed exec to start_program. It
 * then polls the pipes until both outputs have ended, and only after that reaps the child. The
 * remaining functions serve tests around such runs: temporary folders, whole-file access, a child
 * killed in the middle of its work, and counters read from /proc.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/program_file.h"

extern char** environ;

namespace testing_support {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // The split is at the first '=', so a value may contain more of them: "A=b=c" gives the name A
    // and the value "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // These go in after the inherited variables, so a name present in both keeps the value from
  // `env` and appears once in the result.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, ChildStreams streams,
                    const std::function<void()>& in_child) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  // execve takes arrays of mutable pointers ending in null. The copies own the text behind those
  // pointers, so they must not be changed or resized from here on. All of it is built before the
  // fork, which leaves the child nothing to allocate.
  std::vector<std::string> argv_copy = argv, env_copy = env;
  std::vector<char*> args, envp;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  for (auto& s : env_copy) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The child reports a failed exec (its errno) on this pipe; a started program closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(fmt::format("cannot start {}: pipe: {}", argv[0], std::strerror(errno)));
  pid_t pid = fork();
  if (pid == 0) {
    // The pipe ends made by start_piped_program are close-on-exec; the duplicates on 0, 1 and 2
    // are not, so they outlive the exec while the originals close.
    if (streams.in >= 0) dup2(streams.in, 0);
    if (streams.out >= 0) dup2(streams.out, 1);
    if (streams.err >= 0) dup2(streams.err, 2);
    // The streams are already redirected here, so anything the hook writes goes where the
    // program's own output will go.
    if (in_child) in_child();
    execve(args[0], args.data(), envp.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    // _exit skips the exit handlers and the flushing of stdio buffers, both of which the child
    // inherited from the test process and would otherwise run a second time.
    _exit(127);
  }
  // Saved at once, because the close and read below may overwrite errno.
  const int fork_error = errno;
  // The parent must give up its write end before reading; while it is open the read would never
  // see the end of the pipe.
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    // Blocks until the child has either started the program (0 bytes) or reported an errno. A
    // child that exits inside `in_child` also yields 0 bytes, so it counts as started and shows up
    // only in its wait status.
    got = pid > 0 ? read(report[0], &error, sizeof error) : 0;
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (pid < 0) throw std::runtime_error(fmt::format("cannot start {}: {}", argv[0], std::strerror(fork_error)));
  if (got == static_cast<ssize_t>(sizeof error)) {
    waitpid(pid, nullptr, 0);  // it ends right after the report
    throw std::runtime_error(fmt::format("cannot start {}: {}", argv[0], std::strerror(error)));
  }
  return pid;
}

PipedProgram start_piped_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::function<void()>& in_child) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the program. If it inherited in[1], it would hold
  // its own input open and never read an end of file.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error(fmt::format("cannot start {}: pipe: {}", argv.at(0), std::strerror(errno)));
  }
  PipedProgram program;
  try {
    program.pid = start_program(argv, env, {in[0], out[1], err[1]}, in_child);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    throw;
  }
  // The child has its own copies of these ends. Keeping out[1] or err[1] open here would stop the
  // matching read end from ever reporting that the output has ended.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  program.in = in[1];
  program.out = out[0];
  program.err = err[0];
  return program;
}

int exit_code_of(int wait_status) {
  // For example, a program killed by SIGKILL (9) gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::string ended_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit status {}", WEXITSTATUS(wait_status));
  return fmt::format("signal {} ({})", WTERMSIG(wait_status), strsignal(WTERMSIG(wait_status)));
}

namespace {

// The time left as a poll timeout. It is held at 0 once the deadline has passed, because a
// negative timeout makes poll wait forever.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::string>& env, std::optional<std::uint64_t> file_size_limit) {
  auto limit_file_size = [&] {
    if (!file_size_limit) return;
    // An ignored signal stays ignored across exec; the limit is inherited.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are equal. If the limit cannot be set, the child ends with 126
    // instead of running the program without it.
    const rlimit limit{*file_size_limit, *file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  };
  const PipedProgram program = start_piped_program(argv, environment_with(env), limit_file_size);
  const pid_t pid = program.pid;
  int in = program.in;
  ProgramResult result;
  std::size_t written = 0;
  if (input.empty()) {
    // With nothing to send, the program sees the end of its input immediately.
    close(in);
    in = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
  bool killed = false;
  // Once killed, what holds its outputs (a process it left) is read a little longer, then no more.
  auto stop_after_kill = [&] {
    killed = true;
    kill(pid, SIGKILL);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  };
  bool out_open = true, err_open = true;
  // Input is fed and both outputs are drained in the same loop. Writing all the input first could
  // block both sides: the program stuck on a full output pipe, this process on a full input pipe.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {program.out, POLLIN, 0};
    if (err_open) fds[n++] = {program.err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    const int ready = poll(fds, static_cast<nfds_t>(n), milliseconds_until(deadline));
    // An interrupted poll is simply repeated; the deadline is an absolute time, so the retry does
    // not extend the limit.
    if (ready < 0) continue;
    if (ready == 0) {
      // The first timeout kills the program and grants ten more seconds; a second one gives up on
      // outputs that are still held open.
      if (killed) break;
      stop_after_kill();
      continue;
    }
    for (int i = 0; i < n; ++i) {
      // A hang-up or error also sets revents without being asked for, so a closed output still
      // reaches the read below, which then marks it as ended.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in) {
        ssize_t w = write(in, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Closing the pipe after the last byte is what tells the program that its input is
        // complete.
        if (w < 0 || written == input.size()) {
          close(in);
          in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == program.out ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else {
        (fds[i].fd == program.out ? out_open : err_open) = false;
      }
    }
  }
  // Still open when the program ended its outputs without taking all of its input.
  if (in >= 0) close(in);
  close(program.out);
  close(program.err);
  // Both outputs have ended: the program ends now, unless it closed them and ran on.
  int status = 0;
  rusage usage{};
  // Waits without blocking so that the deadline still applies to a program that closed its outputs
  // and runs on. wait4 also fills in the resource usage of this one child, the source of the peak
  // memory figure.
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (!killed && std::chrono::steady_clock::now() >= deadline) stop_after_kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (killed) {
    throw std::runtime_error(fmt::format("{} did not end within {} s and was killed; its error output: {}", argv[0],
                                         kProgramLimit.count(), result.err));
  }
  result.exit_code = exit_code_of(status);
  result.peak_kib = usage.ru_maxrss;
  return result;
}

std::string headless_driver() { return std::string(QUELLORIN_BUILD_DIR) + "/quellorin-headless"; }

std::string make_temp_dir(const std::string& prefix) {
  // mkdtemp replaces the X characters in place, so the same string then holds the path of the new
  // folder.
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void kill_child_test_when_ready(const std::string& filter, const std::filesystem::path& ready, int delay_ms,
                                const std::map<std::string, std::string>& env) {
  auto program = platform::program_file_path();
  if (!program) throw std::runtime_error("the test program's own path is unknown");
  // A file left from an earlier run would end the shell's wait before the loop had started.
  std::filesystem::remove(ready);
  char delay[16];
  // Whole seconds and padded milliseconds: 1500 becomes "1.500" and 50 becomes "0.050".
  std::snprintf(delay, sizeof delay, "%d.%03d", delay_ms / 1000, delay_ms % 1000);
  // The shell waits (at most ten seconds) for the loop to run, however long the start took on a
  // busy machine.
  const std::string script =
      "\"$0\" --gtest_also_run_disabled_tests --gtest_filter=" + filter +
      " >/dev/null 2>&1 & child=$!; n=0; while [ ! -e \"$1\" ] && [ $n -lt 2000 ]; do sleep 0.005; n=$((n+1)); done; "
      "sleep " + delay + "; kill -9 $child; wait $child";
  // The shell receives the last two arguments as $0 and $1, so neither path needs quoting in the
  // script. Its final `wait` means this call returns after the killed child is gone.
  run_program({"/bin/sh", "-c", script, program->string(), ready.string()}, "", env);
}

std::uint64_t process_io_count(std::string_view key) {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

long resident_kib(std::string_view process) {
  std::ifstream status("/proc/" + std::string(process) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so that the next word read is the label of the following one.
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

}  // namespace testing_support
