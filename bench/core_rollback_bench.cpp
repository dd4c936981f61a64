// A core rollback of a 100 MB JAR (the copy of the JAR it replaces into a "jar" backup, and the
// kept copy put back through a temporary file and a rename) beside `cp -p` making the same two
// copies of the same files.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_support.h"
#include "commands/core/core_maintenance.h"
#include "commands/models/app_state.h"
#include "support/fake_server.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kJarBytes = 100u << 20;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t word = random();
    bytes.replace(i, 8, reinterpret_cast<const char*>(&word), 8);
  }
  return bytes;
}

// One registered server with a 100 MB "server.jar" and one 100 MB kept copy.
struct RollbackHome {
  RollbackHome() {
    server = home.add_server("bench", "done\n", [] {
      testing_support::ServerOptions options;
      options.jar_file = std::nullopt;
      return options;
    }());
    folder = server.path;
    testing_support::write_file(folder / "server.jar", random_bytes(kJarBytes, 1));
    kept = folder / "backups" / "jars" / "20240101-000000-server.jar";
    testing_support::write_file(kept, random_bytes(kJarBytes, 2));
  }

  // Everything but the kept copy goes, so each round starts alike.
  void clear_safety_copies() const {
    for (const auto& e : fs::directory_iterator(folder / "backups" / "jars")) {
      if (e.is_directory()) fs::remove_all(e.path());
    }
  }

  testing_support::RuntimeHome home;
  ServerInstance server;
  fs::path folder;
  fs::path kept;
};

RollbackHome& rollback_home() {
  static RollbackHome home;
  return home;
}

void BM_RollbackCore(benchmark::State& state) {
  RollbackHome& home = rollback_home();
  AppState app_state;
  for (auto _ : state) {
    auto done = core::rollback_core(app_state, "bench");
    if (!done) state.SkipWithError(done.error().c_str());
    state.PauseTiming();
    home.clear_safety_copies();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kJarBytes));
}
BENCHMARK(BM_RollbackCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The yardstick: the same two copies by `cp -p`, in one child shell.
void BM_CpTwice(benchmark::State& state) {
  RollbackHome& home = rollback_home();
  const fs::path safety = home.folder / "backups" / "jars" / "cp-copy";
  const std::string command = "mkdir -p '" + safety.string() + "' && cp -p '" + (home.folder / "server.jar").string() +
                              "' '" + (safety / "server.jar").string() + "' && cp -p '" + home.kept.string() + "' '" +
                              (home.folder / "server.jar").string() + "'";
  bench_support::time_anchor(state, {.command = command, .failure = "cp -p failed", .after = [&] { home.clear_safety_copies(); }});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kJarBytes));
}
BENCHMARK(BM_CpTwice)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
