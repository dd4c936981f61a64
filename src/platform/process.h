#pragma once

// Child processes with piped standard streams. A child gets its own process group, so a kill
// reaches whatever it started itself (a launcher script's Java). The one owner of a
// `ChildProcess` collects its exit; a death by signal N is reported as exit code 128+N.
//
// A child of `spawn_process` never outlives this program unmanaged: it gets SIGTERM when this
// program dies, however it dies (a server then saves and stops in its own shutdown path).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

struct SpawnRequest {
  std::string program;  // a path, or a bare name looked up through this program's PATH
  std::vector<std::string> arguments;
  std::filesystem::path working_folder;  // empty: this program's own
  // Set for the child only, over this program's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's own children get the SIGTERM too (its whole process group): a launcher script's
  // Java is the shell's child and would otherwise run on.
  bool terminate_group_with_parent = false;
};

// The reading end of a child's output or error pipe.
class ReadPipe {
 public:
  explicit ReadPipe(int fd) : fd_(fd) {}
  ReadPipe(const ReadPipe&) = delete;
  ReadPipe& operator=(const ReadPipe&) = delete;
  ~ReadPipe();

  // Blocks until bytes arrive; 0 at the end of the stream.
  std::expected<std::size_t, std::error_code> read(char* buffer, std::size_t size);

 private:
  int fd_;
};

// The writing end of a child's input pipe.
class WritePipe {
 public:
  explicit WritePipe(int fd) : fd_(fd) {}
  WritePipe(const WritePipe&) = delete;
  WritePipe& operator=(const WritePipe&) = delete;
  ~WritePipe();

  // Writes all bytes, waiting at most `limit` for a child that does not read; a write that takes
  // longer fails with std::errc::timed_out (part of the bytes may have gone).
  std::expected<void, std::error_code> write_all(std::string_view bytes, std::chrono::milliseconds limit);

 private:
  int fd_;
};

struct ProcessPoll {
  enum Kind { Running, Exited, Failed } kind = Running;
  int exit_code = 0;      // Exited
  std::error_code error;  // Failed
};

// The helper process that sends SIGTERM to a child's group once this program has died.
struct GroupGuard {
  int pid = -1;
  int fd = -1;  // this side of its pipe: its end of the stream means this program is gone
};

class ChildProcess {
 public:
  explicit ChildProcess(int pid, GroupGuard guard = {}) : pid_(pid), guard_(guard) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Releasing the handle leaves the process running (and its guard in place).
  ~ChildProcess() = default;

  int pid() const { return pid_; }
  // Looks without waiting.
  ProcessPoll poll();
  // Waits for the end; the exit code, or the error of the wait.
  std::expected<int, std::error_code> wait();
  // SIGKILL to the child's process group; nothing once the child has been collected.
  std::expected<void, std::error_code> kill();

 private:
  void collected(int status);

  std::mutex mutex_;
  int pid_;
  GroupGuard guard_;
  std::optional<int> exit_code_;
};

struct SpawnedProcess {
  std::shared_ptr<ChildProcess> process;
  std::unique_ptr<WritePipe> input;
  std::unique_ptr<ReadPipe> output;
  std::unique_ptr<ReadPipe> error;
};

// Starts the child with three new pipes; the error is the system's reason (a program that cannot
// be found or run included).
std::expected<SpawnedProcess, std::error_code> spawn_process(const SpawnRequest& request);

// A run to the end with empty standard input and both outputs captured.
struct CapturedRun {
  std::optional<int> exit_code;  // none when the time limit ended it
  std::string output;
  std::string error;
};

// Waits at most `limit`; then the child's group is killed and collected, and what it wrote so far
// is kept. The error is the system's reason when the child cannot be started.
std::expected<CapturedRun, std::error_code> run_captured(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         std::chrono::milliseconds limit);

// Starts `program` in a session of its own and lets it go: nobody waits for it, and it outlives
// this program. `quiet` gives it /dev/null as its standard streams instead of this program's.
std::expected<void, std::error_code> launch_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments, bool quiet);

}  // namespace platform
