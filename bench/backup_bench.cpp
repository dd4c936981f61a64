// The copy path that backups, restores and world imports share, beside `cp -a && sync -f` of the
// same tree in the same run: a world backup (one copy), a world import into a server without a
// world (one copy, a rename), a world restore (one copy into the sibling, then an exchange and the
// old world moved into the safety copy, beside two copies), and the tail of a 100 MB latest.log
// beside `iconv -f UTF-8 -t UTF-8` of it (the same whole-file check), each with its peak memory as
// a program of its own.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "commands/files/logs.h"
#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "commands/models/server_instance.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "json/record.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 20'000;
constexpr int kLargeFiles = 4;
constexpr std::size_t kLargeSize = 32u << 20;
constexpr std::size_t kLogSize = 100u << 20;

// A data home with one server whose world holds 20,000 small files in 200 folders and a few large
// ones, and a 100 MB latest.log; made once per run on the temporary folder's disk, removed at exit.
class BenchHome {
 public:
  BenchHome() : root_(testing_support::make_temp_dir("quellorin-backup-bench")), env_("LOCALAPPDATA", (root_ / "home").string()) {
    server_ = root_ / "server";
    std::mt19937 random(20'000);
    auto bytes = [&](std::size_t n) {
      std::string out(n, '\0');
      for (auto& c : out) c = static_cast<char>(random());
      return out;
    };
    for (int i = 0; i < kSmallFiles; ++i) {
      testing_support::write_file(server_ / "world" / "region" / std::to_string(i % 200) / (std::to_string(i) + ".dat"),
                                  bytes(512 + random() % 4096));
    }
    testing_support::write_file(server_ / "world" / "level.dat", bytes(2'560));
    const std::string large = bytes(kLargeSize);
    for (int i = 0; i < kLargeFiles; ++i) testing_support::write_file(server_ / "world" / ("r.large." + std::to_string(i) + ".mca"), large);

    std::string log;
    log.reserve(kLogSize + 200);
    for (int i = 0; log.size() < kLogSize; ++i) {
      log += "[12:00:00] [Server thread/INFO]: 플레이어 Steve" + std::to_string(i) + " joined the game\r\n";
    }
    testing_support::write_file(server_ / "logs" / "latest.log", log);

    ServerInstance server = bench_support::stopped_server("bench", "Bench", server_);
    testing_support::write_file(root_ / "home" / "Quellorin" / "servers" / ".migration-2.1.0-server-index-v2", "");
    ServerInstance empty = server;  // a server without a world, for the import
    empty.id = "empty";
    empty.path = (root_ / "empty").string();
    fs::create_directories(empty.path);
    testing_support::write_file(root_ / "home" / "Quellorin" / "servers" / "servers.json",
                                json::to_pretty(std::vector<ServerInstance>{server, empty}));
  }
  ~BenchHome() {
    if (std::getenv("BENCH_KEEP")) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& root() const { return root_; }
  const fs::path& server() const { return server_; }
  std::uint64_t world_bytes() const { return (kSmallFiles + 1) * 2'560ull + kLargeFiles * kLargeSize; }

 private:
  fs::path root_;
  testing_support::ScopedEnv env_;
  fs::path server_;
};

BenchHome& home() {
  static BenchHome instance;
  return instance;
}

std::string quoted(const fs::path& path) {
  std::string out(1, '\'');
  out += path.string();
  out += '\'';
  return out;
}

void BM_WorldBackup(benchmark::State& state) {
  home();  // the data home first: the backup looks its server up there
  AppState app_state;
  common::clock::ScopedFixed clock(common::clock::now());
  for (auto _ : state) {
    auto made = backup::create_backup(app_state, "bench", "world", false);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(home().server() / "backups");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().world_bytes()));
}
BENCHMARK(BM_WorldBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_CpA(benchmark::State& state) {
  const fs::path target = home().root() / "cp-target";
  // With the flush the program's own copies make, so both sides end equally durable.
  const std::string command =
      "cp -a " + quoted(home().server() / "world") + " " + quoted(target) + " && sync -f " + quoted(target);
  bench_support::time_anchor(state, {.command = command, .failure = "failed: " + command, .after = [&] { fs::remove_all(target); }});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().world_bytes()));
}
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_WorldRestore(benchmark::State& state) {
  home();
  AppState app_state;
  auto made = backup::create_backup(app_state, "bench", "world", false);
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto restored = backup::restore_backup(app_state, "bench", made->id);
    if (!restored) {
      state.SkipWithError(restored.error().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(home().server() / "backups" / "pre-restore");
    state.ResumeTiming();
  }
  fs::remove_all(home().server() / "backups");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().world_bytes()));
}
BENCHMARK(BM_WorldRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_TwoCpA(benchmark::State& state) {
  const fs::path first = home().root() / "cp-first", second = home().root() / "cp-second";
  const std::string command = "cp -a " + quoted(home().server() / "world") + " " + quoted(first) + " && sync -f " +
                              quoted(first) + " && cp -a " + quoted(home().server() / "world") + " " + quoted(second) +
                              " && sync -f " + quoted(second);
  bench_support::time_anchor(state, {.command = command, .failure = "failed: " + command, .after = [&] {
                                       fs::remove_all(first);
                                       fs::remove_all(second);
                                     }});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().world_bytes()));
}
BENCHMARK(BM_TwoCpA)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The import into a server without a world: one copy into its staging folder, then a rename.
void BM_WorldImport(benchmark::State& state) {
  home();
  AppState app_state;
  const fs::path world = home().root() / "empty" / "world";
  for (auto _ : state) {
    auto imported = files::import_world(app_state, "empty", (home().server() / "world").string());
    if (!imported) {
      state.SkipWithError(imported.error().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove_all(world);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().world_bytes()));
}
BENCHMARK(BM_WorldImport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_LatestLogTail(benchmark::State& state) {
  home();
  for (auto _ : state) {
    auto text = files::read_latest_log_text("bench", 1'000);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLogSize));
}
BENCHMARK(BM_LatestLogTail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_IconvCheck(benchmark::State& state) {
  const std::string command = "iconv -f UTF-8 -t UTF-8 " + quoted(home().server() / "logs" / "latest.log") + " >/dev/null";
  bench_support::time_anchor(state, {.command = command, .failure = "failed: " + command});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLogSize));
}
BENCHMARK(BM_IconvCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The peak resident memory of one program run to its end, in KiB; the skip's text when it failed.
std::expected<long, std::string> peak_kib(const std::vector<std::string>& argv) {
  const testing_support::ProgramResult run = testing_support::run_program(argv);
  if (run.exit_code != 0) return std::unexpected(argv[0] + " ended with " + std::to_string(run.exit_code) + ": " + run.err);
  return run.peak_kib;
}

// Once: the headless driver reading the tail and iconv checking the file, as programs of their own.
void BM_PeakMemory(benchmark::State& state) {
  home();
  const std::string log = (home().server() / "logs" / "latest.log").string();
  long tail = 0, iconv = 0, idle = 0;
  std::string failure;
  auto peak = [&](const std::vector<std::string>& argv) {
    auto kib = peak_kib(argv);
    if (!kib && failure.empty()) failure = kib.error();
    return kib.value_or(0);
  };
  for (auto _ : state) {
    tail = peak({testing_support::headless_driver(), "invoke", "read_latest_log_text",
                 R"({"serverId":"bench","maxLines":1000})"});
    idle = peak({testing_support::headless_driver(), "invoke", "list_backups", R"({"serverId":"bench"})"});
    // The checked text goes nowhere, as in the anchor (the shell's exec leaves iconv the process).
    iconv = peak({"/bin/sh", "-c", "exec iconv -f UTF-8 -t UTF-8 \"$0\" >/dev/null", log});
  }
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  state.counters["tail_peak_kib"] = static_cast<double>(tail);
  state.counters["driver_idle_peak_kib"] = static_cast<double>(idle);
  state.counters["iconv_peak_kib"] = static_cast<double>(iconv);
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
