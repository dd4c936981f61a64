// The diagnosis of a 100 MB "latest.log" with few matches (reading and checking it as UTF-8, the
// masks, the seven rules and the fallback scan, as `analyze_latest_log` does) beside `grep -E -i -c`
// with the seven rule patterns on the same file.
// The "max_rss_mb" counter is the process's peak resident memory after the runs.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <random>
#include <string>

#include "bench_support.h"
#include "commands/diagnostics/log_diagnosis.h"
#include "platform/folder_handle.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogBytes = 100u << 20;

// Made once per run in a temporary folder, removed at exit.
class LargeLog {
 public:
  LargeLog() {
    folder_ = testing_support::make_temp_dir("quellorin-log-bench");
    path_ = folder_ / "latest.log";
    std::mt19937 random(100);
    const char* lines[] = {
        "[{:02}:{:02}:{:02}] [Server thread/INFO]: Player{} issued server command: /home",
        "[{:02}:{:02}:{:02}] [Server thread/INFO]: Player{} joined the game",
        "[{:02}:{:02}:{:02}] [Server thread/INFO]: Saving chunks for level 'ServerLevel[world]'/minecraft:overworld {}",
        "[{:02}:{:02}:{:02}] [User Authenticator #{}/INFO]: UUID of player Steve is 069a79f4-44e9-4726-a5be-fca90e38aaf5",
        "[{:02}:{:02}:{:02}] [Server thread/INFO]: <Player{}> anyone up for the nether? coords 120 64 -300",
    };
    std::string text;
    text.reserve(kLogBytes + 4096);
    for (std::size_t n = 0; text.size() < kLogBytes; ++n) {
      int h = static_cast<int>(n / 3600 % 24), m = static_cast<int>(n / 60 % 60), s = static_cast<int>(n % 60);
      if (n % 5000 == 17) {
        text += fmt::format("[{:02}:{:02}:{:02}] [Server thread/INFO]: Player{}[/192.168.{}.{}:5{}] logged in\n", h, m, s,
                            n % 97, n % 250, n % 200, n % 9999);
      } else if (n % 400000 == 1234) {
        text += fmt::format("[{:02}:{:02}:{:02}] [Server thread/WARN]: Can't keep up! Is the server overloaded?\n", h, m, s);
      } else {
        text += fmt::format(fmt::runtime(lines[random() % std::size(lines)]), h, m, s, random() % 1000);
        text += '\n';
      }
    }
    testing_support::write_file(path_, text);
    size_ = fs::file_size(path_);
    if (auto held = platform::FolderHandle::open(folder_)) held_.emplace(std::move(*held));
  }
  ~LargeLog() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const fs::path& path() const { return path_; }
  std::uintmax_t size() const { return size_; }
  const platform::FolderHandle& folder() const { return held_.value(); }

 private:
  fs::path folder_;
  std::optional<platform::FolderHandle> held_;
  fs::path path_;
  std::uintmax_t size_ = 0;
};

const LargeLog& large_log() {
  static const LargeLog log;
  return log;
}

double max_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DiagnoseLatestLog(benchmark::State& state) {
  const LargeLog& log = large_log();
  std::size_t findings = 0;
  for (auto _ : state) {
    // Opened as the commands open it, beneath its held folder.
    auto file = log.folder().open_file(log.path().filename());
    if (!file) {
      state.SkipWithError(file.error().message().c_str());
      break;
    }
    auto found = diagnostics::analyze_log_file(*file, log.path());
    if (!found) {
      state.SkipWithError(found.error().c_str());
      break;
    }
    findings = found->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["file_mb"] = static_cast<double>(log.size()) / (1 << 20);
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_DiagnoseLatestLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// A word for the POSIX shell: inside single quotes every byte stands for itself, so only a quote
// leaves them, as '\''.
std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The yardstick: a child process, so only wall time means anything. It greps the rules' own
// patterns, which grep -E reads as the diagnosis does.
void BM_GrepSevenPatterns(benchmark::State& state) {
  const LargeLog& log = large_log();
  std::string patterns;
  for (const auto& rule : diagnostics::diagnostic_rules()) {
    if (!patterns.empty()) patterns += '|';
    patterns += rule.pattern;
  }
  const std::string command =
      "grep -E -i -c " + shell_quoted(patterns) + " " + shell_quoted(log.path().string()) +
      " >/dev/null";
  // grep answers 1 when no line matched; only 2 is a failure.
  bench_support::time_anchor(state, {.command = command, .failure = "grep failed", .last_good_status = 1});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_GrepSevenPatterns)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
