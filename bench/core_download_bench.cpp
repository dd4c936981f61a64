// Download and verification of a 100 MB server JAR from the local HTTPS server, the program's own
// path (streamed to a temporary file while hashed, checked as a JAR and against the published
// SHA-256, then swapped in) beside `curl -o f && sha256sum f && unzip -tq f` on the same file from
// the same server. The repetitions of the two are interleaved at random, so a change in machine
// load falls on both; the medians and their ratio are printed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/core/core_download.h"
#include "commands/core/core_http.h"
#include "commands/models/server_instance.h"
#include "common/digest.h"
#include "common/try.h"
#include "bench_support.h"
#include "support/core_services.h"
#include "support/test_shell.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using bench_support::median;

constexpr const char* kRoute = "/v3/projects/paper/versions/1.21.4/builds/100/downloads/server:default";
constexpr int kRepetitions = 9;

// Bytes that do not pack: the bulk of a server JAR is bundled libraries, stored JARs in the JAR.
std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t word = random();
    data.replace(i, 4, reinterpret_cast<const char*>(&word), 4);
  }
  return data;
}

// About 100 MB: 8,000 class-like deflated entries and 860 stored random entries of 100 KB.
std::string build_jar() {
  std::mt19937 random(100);
  const std::array<std::string, 6> words{"java/lang/Object", "Ljava/lang/String;", "<init>", "()V", "Code",
                                         "LineNumberTable"};
  testing_support::ZipBuilder builder;
  builder.folder("META-INF/").file("META-INF/MANIFEST.MF",
                                   "Manifest-Version: 1.0\r\nMain-Class: io.papermc.paperclip.Main\r\n\r\n");
  for (int i = 0; i < 8'000; ++i) {
    std::string data = "\xca\xfe\xba\xbe" + random_bytes(random, 2'000);
    while (data.size() < 5'000) data += words[random() % words.size()];
    builder.file("io/papermc/p" + std::to_string(i % 50) + "/C" + std::to_string(i) + ".class", std::move(data));
  }
  for (int i = 0; i < 860; ++i) {
    builder.file("META-INF/libraries/lib" + std::to_string(i) + ".jar", random_bytes(random, 100'000),
                 testing_support::ZipMethod::stored);
  }
  return builder.bytes();
}

// The JAR, served for the whole run; its folders under /dev/shm where that exists.
struct Setup {
  Setup() {
    folder = bench_support::scratch_folder("quellorin-download-bench");
    server.id = "srv-1";
    server.path = (folder / "server").string();
    fs::create_directories(folder / "curl");
    std::string jar = build_jar();
    size = jar.size();
    checksum = {core::OfficialChecksum::Kind::Sha256, common::digest_hex(common::DigestKind::Sha256, jar)};
    // Held once and copied once a request: a plain reply would be copied three times before the
    // first byte, a cost of the test server that would fall on both sides and blur the ratio.
    auto body = std::make_shared<const std::string>(std::move(jar));
    services.server.route("GET", kRoute, [body](const testing_support::RecordedRequest&) {
      testing_support::WebReply reply = testing_support::text_reply(*body, "application/java-archive");
      reply.declared_length = body->size();  // streamed in pieces, its length declared
      reply.piece_size = 256 * 1024;
      return reply;
    });
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  fs::path folder;
  ServerInstance server;
  std::size_t size = 0;
  core::OfficialChecksum checksum;
  testing_support::CoreServices services;
  testing_support::TestApp app;
  std::vector<double> program_seconds, curl_seconds, transfer_seconds;
};

Setup& setup() {
  static Setup s;
  return s;
}

// The program's path as the core download commands take it: a fresh client, then the download.
void BM_ProgramDownloadAndVerify(benchmark::State& state) {
  Setup& s = setup();
  const std::string url = s.services.server.url(kRoute);
  auto run = [&]() -> bench_support::RunOutcome {
    auto client = TRY(core::core_http_client());
    return core::download_core_jar(s.app.app, client, s.server, url, "server.jar", "paper", s.checksum);
  };
  // The progress events pile up in the test shell otherwise.
  auto drain = [&] {
    s.app.shell.run_on_loop([] {});
    state.counters["events"] = static_cast<double>(s.app.shell.events().size());
    s.app.shell.clear_events();
  };
  bench_support::time_runs(state, {.run = run, .after = drain}, &s.program_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

// The yardstick: curl to a file, then its SHA-256, then every entry unpacked and CRC-checked.
void BM_CurlSha256sumUnzip(benchmark::State& state) {
  Setup& s = setup();
  const fs::path file = s.folder / "curl" / "server.jar";
  const std::string command = "curl --cacert '" + testing_support::WebServer::ca_file().string() + "' -sS -o '" +
                              file.string() + "' '" + s.services.server.url(kRoute) + "' && sha256sum '" +
                              file.string() + "' && unzip -tq '" + file.string() + "' >/dev/null";
  bench_support::time_anchor(state,
                              {.command = command,
                               .failure = "curl, sha256sum or unzip -tq failed",
                               .output_prefix = s.checksum.expected,
                               .wrong_output = "sha256sum printed another digest"},
                              &s.curl_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

// The floor both sides stand on: the test server and the TLS transfer alone.
void BM_CurlTransferOnly(benchmark::State& state) {
  Setup& s = setup();
  const std::string command = "curl --cacert '" + testing_support::WebServer::ca_file().string() +
                              "' -sS -o /dev/null '" + s.services.server.url(kRoute) + "'";
  bench_support::time_anchor(state, {.command = command, .failure = "curl failed"}, &s.transfer_seconds);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

BENCHMARK(BM_ProgramDownloadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlSha256sumUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlTransferOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // The served file is made before any timing.
  if (!bench_support::run_interleaved(argc, argv, [] { setup(); })) return 1;

  const Setup& s = setup();
  double program = median(s.program_seconds);
  double curl = median(s.curl_seconds);
  std::printf("\n%.1f MB JAR: program median %.0f ms (%zu runs), curl + sha256sum + unzip -tq median %.0f ms (%zu runs)",
              s.size / 1e6, program * 1e3, s.program_seconds.size(), curl * 1e3, s.curl_seconds.size());
  if (program > 0 && curl > 0) std::printf(", ratio %.2fx", program / curl);
  std::printf("; transfer alone (curl -o /dev/null) median %.0f ms\n", median(s.transfer_seconds) * 1e3);
  return 0;
}
