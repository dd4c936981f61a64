// The registry's two hottest paths with 100, 1,000 and 10,000 registered servers: the
// `list_servers` command as the page calls it (the registry read and checked against the running
// processes and each server's server.properties, the answer written as JSON) and a status change
// (the registry read, changed and saved whole, and `server-status` sent). There is no anchor: the
// figures show how they grow.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/models/server_instance.h"
#include "commands/server/status.h"
#include "commands/storage/registry.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;

// A data home in memory whose registry holds `count` stopped servers, each with its folder and a
// server.properties of a new server's size that was last changed an hour ago; the registry is
// rewritten when another count is asked for.
struct Home {
  Home() : root(bench_support::scratch_folder("quellorin-registry-bench")), env("LOCALAPPDATA", root.string()) {
    fs::create_directories(root / "Quellorin" / "servers");
    // The one-time import of older registries counts as done.
    std::FILE* marker = std::fopen((root / "Quellorin" / "servers" / ".migration-2.1.0-server-index-v2").c_str(), "w");
    if (marker) std::fclose(marker);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  bool hold(int count) {
    if (count == held) return true;
    std::vector<ServerInstance> servers;
    servers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      ServerInstance s;
      s.id = "server-" + std::to_string(i) + "-1718000000000";
      s.name = "서버 " + std::to_string(i);
      s.path = (root / "Quellorin" / "servers" / ("server-" + std::to_string(i))).string();
      s.minecraftVersion = "1.21.1";
      s.core = "paper";
      s.coreDisplayName = "Paper";
      s.status = ServerStatus::stopped;
      s.port = static_cast<std::uint16_t>(25565 + i % 1000);
      s.createdAt = "2024-06-01T12:00:00+09:00";
      // A folder's file is written once: a listing reads a file again only when it changed, and
      // the sizes' repetitions take turns.
      if (i >= written && !write_properties(s.path, s.port)) return false;
      servers.push_back(std::move(s));
    }
    written = std::max(written, count);
    if (!storage::save_servers(servers)) return false;
    held = count;
    return true;
  }

  static bool write_properties(const fs::path& folder, std::uint16_t port) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / "server.properties";
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return false;
    std::fprintf(out, "#Minecraft server properties\nserver-port=%u\n", static_cast<unsigned>(port));
    for (int line = 0; line < 50; ++line) std::fprintf(out, "setting-%d=value of a usual length %d\n", line, line);
    std::fclose(out);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
    return !ec;
  }

  fs::path root;
  testing_support::ScopedEnv env;
  int held = -1;
  int written = 0;  // the folders whose server.properties stands
};

Home& home() {
  static Home h;
  return h;
}

testing_support::TestApp& app() {
  static testing_support::TestApp a;
  return a;
}

void BM_ListServers(benchmark::State& state) {
  if (!home().hold(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the registry could not be written");
    return;
  }
  for (auto _ : state) {
    auto reply = app().invoke("list_servers");
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ListServers)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_StatusChange(benchmark::State& state) {
  if (!home().hold(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the registry could not be written");
    return;
  }
  // The last server of the file, so the whole list is walked.
  const std::string id = "server-" + std::to_string(state.range(0) - 1) + "-1718000000000";
  bool starting = true;
  for (auto _ : state) {
    auto changed = server::set_status_and_notify(app().app, id, starting ? ServerStatus::starting : ServerStatus::stopped);
    if (!changed) {
      state.SkipWithError(changed.error().c_str());
      break;
    }
    starting = !starting;
    app().shell.clear_events();
  }
}
BENCHMARK(BM_StatusChange)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
