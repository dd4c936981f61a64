#pragma once

// What the benchmarks share: the timed runs of the program's own path and of their anchors (shell
// commands timed beside the program), medians, wall-clock seconds, and a scratch folder in memory (/dev/shm where it exists), so the disk does
// not blur the figures.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/server_instance.h"

namespace bench_support {

// A stopped Paper server's record for a bench's registry, its folder at `folder`.
inline ServerInstance stopped_server(std::string id, std::string name, const std::filesystem::path& folder) {
  ServerInstance server;
  server.id = std::move(id);
  server.name = std::move(name);
  server.path = folder.string();
  server.minecraftVersion = "1.21.1";
  server.core = "paper";
  server.coreDisplayName = "Paper";
  server.status = "stopped";
  return server;
}

// A shell command's exit status (-1 when it did not start or was killed) and standard output.
struct CommandRun {
  int status = -1;
  std::string output;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  int raw = ::pclose(pipe);
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// The standard output of a shell command, or nothing when it failed.
inline std::optional<std::string> command_output(const std::string& command) {
  CommandRun run = run_command(command);
  if (run.status != 0) return std::nullopt;
  return std::move(run.output);
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::filesystem::path scratch_folder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  std::string tmpl = (base / (prefix + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

// A benchmark's timed run: nothing, or the text the benchmark stops with.
using RunOutcome = std::expected<void, std::string>;

struct TimedRun {
  std::function<RunOutcome()> run;
  std::function<void()> before = {}, after = {};  // around each run, not timed
};

// Runs `timed.run` once per iteration of `state` and stops at the first failed run, its text the
// skip's; each run's seconds (the run alone) go to `seconds` when given.
inline void time_runs(benchmark::State& state, const TimedRun& timed, std::vector<double>* seconds = nullptr) {
  for (auto _ : state) {
    if (timed.before) {
      state.PauseTiming();
      timed.before();
      state.ResumeTiming();
    }
    auto start = std::chrono::steady_clock::now();
    RunOutcome outcome = timed.run();
    if (!outcome) {
      state.SkipWithError(outcome.error().c_str());
      break;
    }
    if (seconds) seconds->push_back(seconds_since(start));
    if (timed.after) {
      state.PauseTiming();
      timed.after();
      state.ResumeTiming();
    }
  }
}

// The physical anchor of a benchmark: a shell command timed once per iteration. A run fails when
// its exit status is above `last_good_status` (grep answers 1 for "no line matched", which is still
// a run) or, with an `output_prefix`, when its standard output does not begin with that.
struct AnchorCommand {
  std::string command;
  std::string failure;  // the skip's text for a failed run
  int last_good_status = 0;
  std::string output_prefix = {};
  std::string wrong_output = {};  // the skip's text for another output (else `failure`)
  std::function<void()> before = {}, after = {};  // around each run, not timed
};

// Runs the anchor once per iteration of `state` and stops at the first failed run; each run's
// seconds (the command alone) go to `seconds` when given.
inline void time_anchor(benchmark::State& state, const AnchorCommand& anchor, std::vector<double>* seconds = nullptr) {
  auto run = [&]() -> RunOutcome {
    CommandRun run = run_command(anchor.command);
    if (run.status < 0 || run.status > anchor.last_good_status) return std::unexpected(anchor.failure);
    if (!run.output.starts_with(anchor.output_prefix)) {
      return std::unexpected(anchor.wrong_output.empty() ? anchor.failure : anchor.wrong_output);
    }
    return {};
  };
  time_runs(state, {.run = run, .before = anchor.before, .after = anchor.after}, seconds);
}

// Runs the registered benchmarks with their repetitions interleaved at random (unless the command
// line says otherwise), after `prepare`; false for an unknown argument.
inline bool run_interleaved(int argc, char** argv, const std::function<void()>& prepare) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace bench_support
