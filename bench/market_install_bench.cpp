// The market's install of a 100 MB project from the local Modrinth stand-in, the program's own
// path (downloaded into memory while hashed, checked as a JAR and against the published SHA-512,
// written into the content folder, one progress event a chunk, the lock written) beside
// `curl -o f && sha512sum f && unzip -tq f` on the same file from the same server. Repetitions of
// the two are interleaved at random; the medians and their ratio are printed at the end. Beside it,
// a project with 19 required dependencies (20 files of about 1 MB) installed by id through the
// whole path, resolution included, with the API and the CDN answering each request 40 ms late as
// a real network does, beside `curl --parallel --parallel-max 8` fetching the same 20 files and
// `sha512sum` of them.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/market/content_target.h"
#include "commands/market/market_install.h"
#include "commands/models/server_instance.h"
#include "common/digest.h"
#include "common/try.h"
#include "support/fake_server.h"
#include "support/modrinth_services.h"
#include "support/test_shell.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using bench_support::median;

constexpr const char* kRoute = "/data/big/v1/big.jar";
constexpr int kRepetitions = 9;
constexpr int kDependencyFiles = 20;
constexpr std::chrono::milliseconds kReplyDelay{40};

// About 100 MB of stored, incompressible library entries and one class: a large mod's shape.
std::string build_project_jar() {
  std::mt19937 random(28);
  testing_support::ZipBuilder builder;
  builder.file("plugin.yml", "name: Big\nmain: big.Main\nversion: 1\n");
  builder.file("big/Main.class", "\xca\xfe\xba\xbe", testing_support::ZipMethod::stored);
  for (int i = 0; i < 1'000; ++i) {
    std::string data(100'000, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    builder.file("lib/l" + std::to_string(i) + ".bin", std::move(data), testing_support::ZipMethod::stored);
  }
  return builder.bytes();
}

// A plugin JAR of about 1 MB whose content differs by `name`.
std::string dependency_jar(const std::string& name, std::mt19937& random) {
  std::string data(1'000'000, '\0');
  for (auto& c : data) c = static_cast<char>(random());
  return testing_support::ZipBuilder()
      .file("plugin.yml", "name: " + name + "\nmain: dep." + name + "\nversion: 1\n")
      .file("dep/" + name + ".class", "\xca\xfe\xba\xbe" + name, testing_support::ZipMethod::stored)
      .file("dep/data.bin", std::move(data), testing_support::ZipMethod::stored)
      .bytes();
}

struct Setup {
  Setup() {
    publish_dependency_tree();
    folder = bench_support::scratch_folder("quellorin-market-bench");
    server.id = "srv-1";
    server.path = (folder / "server").string();
    server.core = "paper";
    server.coreDisplayName = "Paper";
    server.minecraftVersion = "1.20.1";
    fs::create_directories(folder / "curl");
    // The install acts beneath the server's folder and never makes it.
    fs::create_directories(server.path);
    std::string jar = build_project_jar();
    size = jar.size();
    sha512 = common::digest_hex(common::DigestKind::Sha512, jar);
    auto body = std::make_shared<const std::string>(std::move(jar));
    modrinth.cdn.route("GET", kRoute, [body](const testing_support::RecordedRequest&) {
      testing_support::WebReply reply = testing_support::text_reply(*body, "application/java-archive");
      reply.declared_length = body->size();
      reply.piece_size = 256 * 1024;
      return reply;
    });
    target = *market::resolve_market_target(server);
    market::ResolvedMarketItem resolved;
    resolved.item = {"big", "Big", "v1", "1.0", "big.jar", sha512, "paper", "plugin", false, "2024-01-01T00:00:00+00:00"};
    resolved.downloadUrl = modrinth.cdn.url(kRoute);
    plan.push_back(resolved);
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // "dep0" requires dep1 … dep19, each with one file on the CDN; installed into a registered server.
  void publish_dependency_tree() {
    testing_support::ServerOptions paper;
    paper.minecraft_version = "1.20.1";
    registered = home.add_server("paper1", "done\n", paper);
    std::mt19937 random(20);
    for (int i = kDependencyFiles - 1; i >= 0; --i) {
      const std::string id = "dep" + std::to_string(i);
      auto file = modrinth.serve_file("/data/" + id + "/v1/" + id + ".jar", dependency_jar(id, random));
      dependency_urls.push_back(file.url);
      dependency_bytes += file.size;
      nlohmann::json dependencies = nlohmann::json::array();
      if (i == 0) {
        for (int d = 1; d < kDependencyFiles; ++d) {
          dependencies.push_back(testing_support::modrinth_dependency("dep" + std::to_string(d), nullptr));
        }
      }
      nlohmann::json version = testing_support::modrinth_version(
          id + "-v1", id, nlohmann::json::array({testing_support::modrinth_file(file, id + ".jar")}), dependencies);
      modrinth.publish(testing_support::modrinth_project(id, "Dep " + id), nlohmann::json::array({version}));
    }
  }

  // What an install leaves, so each run starts as the first install does (the answers of the
  // market's cache too).
  void clear_registered() const {
    std::error_code ec;
    for (const char* name : {"plugins", "backups", "quellorin-market-lock.json", "quellorin-market-lock.json.previous"}) {
      fs::remove_all(fs::path(registered.path) / name, ec);
    }
    fs::remove_all(home.root() / "home" / "Quellorin" / ".quellorin-cache", ec);
  }

  testing_support::RuntimeHome home;
  ServerInstance registered;
  std::vector<std::string> dependency_urls;
  std::size_t dependency_bytes = 0;
  fs::path folder;
  ServerInstance server;
  market::MarketTarget target;
  std::vector<market::ResolvedMarketItem> plan;
  std::size_t size = 0;
  std::string sha512;
  testing_support::ModrinthServices modrinth;
  testing_support::TestApp app;

  void reply_delay(std::chrono::milliseconds delay) {
    modrinth.api.set_reply_delay(delay);
    modrinth.cdn.set_reply_delay(delay);
  }
  std::vector<double> program_seconds, curl_seconds, tree_seconds, tree_curl_seconds;
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ProgramMarketInstall(benchmark::State& state) {
  Setup& s = setup();
  s.reply_delay(std::chrono::milliseconds(0));
  auto run = [&]() -> bench_support::RunOutcome {
    TRY(market::apply_market_install(s.app.app, *s.app.state, s.server, s.target, s.plan));
    return {};
  };
  auto clear = [&] {
    s.app.shell.run_on_loop([] {});
    state.counters["events"] = static_cast<double>(s.app.shell.events().size());
    s.app.shell.clear_events();
    // Each run starts from an empty server folder, as the first install does.
    std::error_code ec;
    fs::remove_all(fs::path(s.server.path), ec);
    fs::create_directories(fs::path(s.server.path), ec);
  };
  bench_support::time_runs(state, {.run = run, .after = clear}, &s.program_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void BM_CurlSha512sumUnzip(benchmark::State& state) {
  Setup& s = setup();
  s.reply_delay(std::chrono::milliseconds(0));
  const fs::path file = s.folder / "curl" / "big.jar";
  const std::string command = "curl --cacert '" + testing_support::WebServer::ca_file().string() + "' -sS -o '" +
                              file.string() + "' '" + s.modrinth.cdn.url(kRoute) + "' && sha512sum '" + file.string() +
                              "' && unzip -tq '" + file.string() + "' >/dev/null";
  bench_support::time_anchor(
      state, {.command = command, .failure = "curl, sha512sum or unzip -tq failed", .output_prefix = s.sha512}, &s.curl_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

void BM_ProgramInstallWithDependencies(benchmark::State& state) {
  Setup& s = setup();
  s.reply_delay(kReplyDelay);
  auto run = [&]() -> bench_support::RunOutcome {
    auto done = TRY(market::install_market_project(s.app.app, *s.app.state, "paper1", "dep0"));
    if (done.installed.size() != kDependencyFiles) return std::unexpected(std::string("not every dependency was installed"));
    return {};
  };
  auto clear = [&] {
    s.app.shell.run_on_loop([] {});
    s.app.shell.clear_events();
    s.clear_registered();
  };
  bench_support::time_runs(state, {.run = run, .after = clear}, &s.tree_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.dependency_bytes));
}

void BM_CurlFilesParallelSha512sum(benchmark::State& state) {
  Setup& s = setup();
  s.reply_delay(kReplyDelay);
  const fs::path folder = s.folder / "curl" / "tree";
  fs::create_directories(folder);
  std::string command = "curl --parallel --parallel-max 8 --no-progress-meter --cacert '" + testing_support::WebServer::ca_file().string() + "' -sS";
  for (std::size_t i = 0; i < s.dependency_urls.size(); ++i) {
    command += " -o '" + (folder / ("dep" + std::to_string(i) + ".jar")).string() + "' '" + s.dependency_urls[i] + "'";
  }
  command += " && cd '" + folder.string() + "' && sha512sum * >/dev/null";
  bench_support::time_anchor(state, {.command = command, .failure = "curl or sha512sum failed"}, &s.tree_curl_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.dependency_bytes));
}

BENCHMARK(BM_ProgramInstallWithDependencies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlFilesParallelSha512sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_ProgramMarketInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlSha512sumUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // The data home and the servers' folders in memory too, as the scratch folder is.
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) ::setenv("TMPDIR", "/dev/shm", 1);
  if (!bench_support::run_interleaved(argc, argv, [] { setup(); })) return 1;
  const Setup& s = setup();
  double program = median(s.program_seconds);
  double curl = median(s.curl_seconds);
  std::printf("\n%.1f MB project: program median %.0f ms (%zu runs), curl + sha512sum + unzip -tq median %.0f ms (%zu runs)",
              s.size / 1e6, program * 1e3, s.program_seconds.size(), curl * 1e3, s.curl_seconds.size());
  if (program > 0 && curl > 0) std::printf(", ratio %.2fx", program / curl);
  double tree = median(s.tree_seconds), tree_curl = median(s.tree_curl_seconds);
  std::printf("\n%d files with dependencies (%.1f MB) at 40 ms a reply: program median %.0f ms, curl --parallel + sha512sum median %.0f ms",
              kDependencyFiles, s.dependency_bytes / 1e6, tree * 1e3, tree_curl * 1e3);
  if (tree > 0 && tree_curl > 0) std::printf(", ratio %.2fx", tree / tree_curl);
  std::printf("\n");
  return 0;
}
