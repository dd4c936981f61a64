#pragma once

// Runs a program of the build to its end, feeding standard input and capturing both outputs; and
// what every harness that starts a program shares: the start that names a program it cannot start,
// and the text of how a program ended.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  long peak_kib = 0;  // the program's peak resident memory, in KiB
};

// The test's own environment with `env` added (or replacing), as "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env);

// The standard streams of a started program: each descriptor is dup'ed onto 0, 1 or 2 (-1 keeps
// this process's own).
struct ChildStreams {
  int in = -1, out = -1, err = -1;
};

// Starts `argv` (argv[0] a path) with `env` ("NAME=value" texts) as its whole environment;
// `in_child` runs in the child before the program (only what is safe after a fork). Throws, with
// the program's name and why, when it cannot be started.
pid_t start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, ChildStreams streams,
                    const std::function<void()>& in_child = {});

// A program started with a pipe on each standard stream: this process's ends of them.
struct PipedProgram {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};
PipedProgram start_piped_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::function<void()>& in_child = {});

// A `waitpid` status as an exit code: the program's own, or 128+N after signal N.
int exit_code_of(int wait_status);
// How a program ended, from its `waitpid` status: "exit status 3", "signal 11 (Segmentation fault)".
std::string ended_text(int wait_status);

// The longest a program of `run_program` may run: a test's own limit. One that has not ended by then
// is killed, and the run throws with its name.
inline constexpr std::chrono::seconds kProgramLimit{300};

// `env` entries are added to (or replace those of) the test's own environment. With a
// `file_size_limit` the child runs under that RLIMIT_FSIZE with SIGXFSZ ignored: a write that would
// make a file larger fails with EFBIG part-way, as on a full disk. Throws, naming the program, when
// it cannot be started or does not end within `kProgramLimit`.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::map<std::string, std::string>& env = {},
                          std::optional<std::uint64_t> file_size_limit = std::nullopt);

// Runs one disabled test of this test program (`filter`, a loop that never ends) as a child with
// `env` added, waits until the child creates `ready`, lets it run `delay` more and kills it with
// SIGKILL: a crash at a random moment of what the loop does.
void kill_child_test_when_ready(const std::string& filter, const std::filesystem::path& ready, int delay_ms,
                                const std::map<std::string, std::string>& env);

// The headless driver of this build.
std::string headless_driver();

// A fresh temporary folder, removed by the caller (or left for inspection when a test fails).
std::string make_temp_dir(const std::string& prefix);

// The whole file as bytes (empty when it cannot be read); a file written whole, its folders made.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// One count of this process's /proc/self/io ("rchar:" bytes read, "wchar:" bytes handed to
// write(), files and pipes alike); 0 when the key is missing.
std::uint64_t process_io_count(std::string_view key);

// The resident memory (VmRSS) of a process, this one by default, in KiB; 0 when it cannot be read.
long resident_kib(std::string_view process = "self");

}  // namespace testing_support
