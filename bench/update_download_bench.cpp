// Download and signature check of a 100 MB update package from the local HTTPS server, the
// updater's own path (the feed, the package into memory with its events, the minisign check)
// beside `curl -o f && minisign -Vm f -p key.pub` on the same package from the same server. The
// repetitions of the two are interleaved at random; the medians and their ratio are printed.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/app_update/updater.h"
#include "bench_support.h"
#include "support/run_program.h"
#include "support/update_feed.h"
#include "support/web_server.h"

namespace {

namespace fs = std::filesystem;
using bench_support::median;

// Generates and signs a package, serves it with a matching feed from a local server, and times two
// ways of fetching and verifying it. The single Setup owns the folder, keys and server and gathers
// the seconds of both sides. Its constructor works in a fixed order, because the signature needs
// the package on disk and the feed needs the signature. Once the interleaved runs are over, main
// computes the medians from the gathered seconds.
constexpr std::size_t kSize = 100 * 1000 * 1000;
constexpr int kRepetitions = 7;

struct Setup {
  Setup() {
    folder = bench_support::scratch_folder("quellorin-update-bench");
    keys = testing_support::make_minisign_keys(folder / "keys");
    std::mt19937 random(7);
    // Held by a shared pointer because the route below keeps using the bytes after the constructor
    // has returned.
    auto body = std::make_shared<std::string>(kSize, '\0');
    // Fills four bytes per draw. The size is a multiple of four, so 25,000,000 draws cover it
    // exactly; another size would leave up to three zero bytes at the end.
    for (std::size_t i = 0; i + 4 <= kSize; i += 4) {
      std::uint32_t word = random();
      body->replace(i, 4, reinterpret_cast<const char*>(&word), 4);
    }
    testing_support::write_file(folder / "package", *body);
    // Signs the file written just above, whose bytes are the ones served from memory. The version
    // text agrees with the feed's 2.3.0, which is newer than the 2.2.2 the updater is told it
    // runs.
    std::string signature = testing_support::sign_package(keys, folder / "package", "version:2.3.0");
    server.route("GET", "/updates/stable/latest.json",
                 testing_support::json_reply(testing_support::update_feed_json("2.3.0", server.url("/package"), signature, kSize)));
    server.route("GET", "/package", [body](const testing_support::RecordedRequest&) {
      testing_support::WebReply reply = testing_support::text_reply(*body, "application/octet-stream");
      reply.declared_length = body->size();
      // Pieces of 262,144 bytes split the package into 382, the last one shorter.
      reply.piece_size = 256 * 1024;
      return reply;
    });
    // curl does not create the folder of its output file by default, so it has to exist
    // beforehand.
    fs::create_directories(folder / "curl");
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path folder;
  testing_support::MinisignKeys keys;
  testing_support::WebServer server;
  std::vector<double> program_seconds, curl_seconds;
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_UpdaterDownloadAndVerify(benchmark::State& state) {
  Setup& s = setup();
  app_update::UpdaterSettings settings;
  settings.feed_url = s.server.url("/updates/stable/latest.json");
  settings.public_key = s.keys.public_base64();
  settings.current_version = "2.2.2";
  settings.ca_file = testing_support::WebServer::ca_file();
  auto run = [&]() -> bench_support::RunOutcome {
    // A new updater for each run, so the feed check is repeated and timed along with the download.
    app_update::Updater updater(settings);
    std::size_t events = 0;
    auto offered = updater.check(std::chrono::seconds(30));
    // The download starts only when the check succeeded and holds an offer; otherwise the run ends
    // with the error "no offer".
    auto done = offered && *offered ? updater.download([&](const std::string&) { ++events; }, std::chrono::seconds(300))
                                    : std::expected<void, std::string>(std::unexpected(std::string("no offer")));
    // Assigned and not added up, so it shows the events of the latest run.
    state.counters["events"] = static_cast<double>(events);
    return done;
  };
  bench_support::time_runs(state, {.run = run}, &s.program_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CurlMinisign(benchmark::State& state) {
  Setup& s = setup();
  const fs::path file = s.folder / "curl" / "package";
  // The && chain stops at the first step that fails. The signature is copied next to the download
  // because minisign looks for the file's name plus ".minisig" by default.
  const std::string command = "curl --cacert '" + testing_support::WebServer::ca_file().string() + "' -sS -o '" +
                              file.string() + "' '" + s.server.url("/package") + "' && cp '" +
                              (s.folder / "package.minisig").string() + "' '" + file.string() +
                              ".minisig' && minisign -Vm '" + file.string() + "' -p '" + s.keys.public_file.string() +
                              "' -q";
  bench_support::time_anchor(state, {.command = command, .failure = "curl or minisign -V failed"}, &s.curl_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// One download per repetition, so up to seven times feed the median.
BENCHMARK(BM_UpdaterDownloadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlMinisign)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // The served file is made before any timing.
  if (!bench_support::run_interleaved(argc, argv, [] { setup(); })) return 1;
  const Setup& s = setup();
  double program = median(s.program_seconds), curl = median(s.curl_seconds);
  std::printf("\n100 MB update package: updater median %.0f ms (%zu runs), curl + minisign -V median %.0f ms (%zu runs)",
              program * 1e3, s.program_seconds.size(), curl * 1e3, s.curl_seconds.size());
  // Printed only if both medians are above zero, which also rules out a division by zero.
  if (program > 0 && curl > 0) std::printf(", ratio %.2fx", program / curl);
  std::printf("\n");
  return 0;
}
