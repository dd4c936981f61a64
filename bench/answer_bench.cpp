// An answer of the headless driver (whose loop stands for the window's) while a 600 MB world backup
// runs in it, beside the same answer with nothing else running: `list_servers`, sent once the
// backup has begun copying, timed from the call to its reply line.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/models/server_instance.h"
#include "json/record.h"
#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWorldFiles = 20;
constexpr std::size_t kWorldFileSize = 30u << 20;  // 20 × 30 MB

// A data home with one stopped server whose world holds 600 MB; made once, removed at exit.
class AnswerHome {
 public:
  AnswerHome() : root_(testing_support::make_temp_dir("quellorin-answer-bench")) {
    server_ = root_ / "server";
    std::mt19937 random(600);
    std::string block(1u << 20, '\0');
    for (auto& c : block) c = static_cast<char>(random());
    std::string file;
    file.reserve(kWorldFileSize);
    while (file.size() < kWorldFileSize) file += block;
    for (int i = 0; i < kWorldFiles; ++i) {
      testing_support::write_file(server_ / "world" / "region" / ("r." + std::to_string(i) + ".mca"), file);
    }
    testing_support::write_file(server_ / "world" / "level.dat", "level");
    ServerInstance server = bench_support::stopped_server("bench", "Bench", server_);
    fs::path registry = root_ / "home" / "Quellorin" / "servers";
    testing_support::write_file(registry / ".migration-2.1.0-server-index-v2", "");
    testing_support::write_file(registry / "servers.json", json::to_pretty(std::vector<ServerInstance>{server}));
  }
  ~AnswerHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path data_home() const { return root_ / "home"; }
  const fs::path& server() const { return server_; }

 private:
  fs::path root_;
  fs::path server_;
};

AnswerHome& home() {
  static AnswerHome instance;
  return instance;
}

double answer_seconds(testing_support::HeadlessSession& driver) {
  auto start = Clock::now();
  auto reply = driver.wait_for_reply(driver.call("list_servers"));
  auto took = std::chrono::duration<double>(Clock::now() - start).count();
  return reply ? took : -1;
}

void BM_AnswerIdle(benchmark::State& state) {
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home().data_home().string()}});
  for (auto _ : state) {
    double took = answer_seconds(driver);
    if (took < 0) {
      state.SkipWithError("no answer");
      break;
    }
    state.SetIterationTime(took);
  }
}
BENCHMARK(BM_AnswerIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_AnswerDuringBackup(benchmark::State& state) {
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home().data_home().string()}});
  const fs::path backups = home().server() / "backups";
  for (auto _ : state) {
    int backup = driver.call("create_backup", R"({"serverId":"bench","kind":"world"})");
    // The copy has begun once its folder is there (a bench may look every millisecond).
    std::error_code ec;
    while (!fs::exists(backups, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double took = answer_seconds(driver);
    bool still_copying = !driver.wait_for_reply(backup, std::chrono::milliseconds(0));
    auto made = driver.wait_for_reply(backup);
    if (took < 0 || !made || made->find("\"reply\"") == std::string::npos) {
      state.SkipWithError("the backup or the answer failed");
      break;
    }
    if (!still_copying) state.counters["answered_after_backup"] += 1;
    state.SetIterationTime(took);
    fs::remove_all(backups, ec);
  }
}
BENCHMARK(BM_AnswerDuringBackup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
