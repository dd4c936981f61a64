#pragma once

// Runs a program of the build to its end, feeding standard input and capturing both outputs.

#include <filesystem>
#include <cstdint>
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
};

// The test's own environment with `env` added (or replacing), as "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env);

// `env` entries are added to (or replace those of) the test's own environment. With a
// `file_size_limit` the child runs under that RLIMIT_FSIZE with SIGXFSZ ignored: a write that would
// make a file larger fails with EFBIG part-way, as on a full disk.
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
