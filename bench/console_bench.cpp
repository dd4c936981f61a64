// Console capture under a flood: the fake server prints 200,000 lines as fast as it can, flushing
// each as a server's logger does; once into /dev/null, once captured by the program (log file and
// `server-log` events). The fake server times its own flood, so the figures compare how fast it
// could print in each case. Captured, it must keep at least half its free rate, lose no line, and
// the program's memory must stay flat.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/server/launch.h"
#include "platform/process.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kLines = 200'000;
// The JVM's own flood time varies by a fifth from run to run, free or captured alike: nine runs a
// side, as the download benchmarks take, steady the medians the ratio is made of.
constexpr int kRepetitions = 9;
const std::string kScript = "flood " + std::to_string(kLines) + " flood-ns.txt\nexit 0\n";

// The test shell, but its page only counts what it is handed (keeping every event would grow).
class CountingShell : public testing_support::TestShell {
 public:
  void deliver_events(std::vector<platform::ShellEvent> events, std::function<void()> taken) override {
    for (const auto& e : events) {
      if (e.name == "server-log") lines.fetch_add(1);
      if (e.name == "server-status" && e.payload.find("\"stopped\"") != std::string::npos) stopped.store(true);
    }
    taken();
  }

  std::atomic<long> lines{0};
  std::atomic<bool> stopped{false};
};

double flood_seconds(const fs::path& folder) {
  return std::stod(testing_support::read_file(folder / "flood-ns.txt")) / 1e9;
}

void BM_FloodFree(benchmark::State& state) {
  for (auto _ : state) {
    testing_support::RuntimeHome home;
    auto server = home.add_server("free", kScript);
    std::string command = "exec java -Xms128M -Xmx128M -jar server.jar nogui >/dev/null 2>&1";
    auto run = platform::run_captured("/bin/sh", {"-c", "cd '" + server.path + "' && " + command}, 300s);
    if (!run || run->exit_code != 0) state.SkipWithError("the free run failed");
    double seconds = flood_seconds(server.path);
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = kLines / seconds;
  }
}

void BM_FloodCaptured(benchmark::State& state) {
  for (auto _ : state) {
    testing_support::RuntimeHome home;
    auto server = home.add_server(
        "captured", kScript,
        {.runtime_json = testing_support::runtime_json()});
    long peak = 0, before = 0;
    {
      CountingShell shell;
      AppState app_state;
      AppHandle app(shell, app_state);
      before = testing_support::resident_kib();
      auto started = server::start_server(app, app_state, "captured");
      if (!started) {
        state.SkipWithError(started.error().c_str());
        break;
      }
      while (!shell.stopped.load()) {
        peak = std::max(peak, testing_support::resident_kib());
        std::this_thread::sleep_for(20ms);
      }
      testing_support::wait_until([&] { return shell.lines.load() >= kLines + 2; }, 30s);
      state.counters["events_lost"] = static_cast<double>(kLines + 2 - shell.lines.load());
    }
    double seconds = flood_seconds(server.path);
    state.SetIterationTime(seconds);
    auto log = testing_support::console_log_lines(server.path);
    long flood = 0, in_order = 0;
    for (const auto& line : log) {
      if (!line.starts_with("flood line ")) continue;
      ++flood;
      if (line == "flood line " + std::to_string(flood)) ++in_order;
    }
    state.counters["lines_per_s"] = kLines / seconds;
    state.counters["log_lines_lost"] = static_cast<double>(kLines - flood);
    state.counters["log_lines_out_of_order"] = static_cast<double>(flood - in_order);
    state.counters["rss_growth_mib"] = static_cast<double>(peak - before) / 1024.0;
  }
}

BENCHMARK(BM_FloodFree)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodCaptured)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
