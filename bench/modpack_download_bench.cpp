// The modpack downloads from the local HTTPS server (the Modrinth CDN's stand-in): a 200 MB pack
// streamed to disk and checked against its SHA-512 (`download_modpack_archive`) beside
// `curl -o f && sha512sum f`, and a pack's 300 index files of 200 KB each, the CDN answering each
// request 40 ms late as a real network does, applied into a new server folder by
// `apply_modpack_files` (downloads up to 8 at a time, SHA-1 and SHA-512 checked, the staging folder
// copied in, the description file written) beside `curl --parallel --parallel-max 8` fetching them,
// then `sha1sum` and `sha512sum` of them. Repetitions are interleaved at random; the medians and
// their ratios are printed at the end, with the growth of the peak resident memory over a pack
// download.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/modpacks/modpack_files.h"
#include "commands/modpacks/modpack_server.h"
#include "commands/storage/beneath.h"
#include "common/digest.h"
#include "common/try.h"
#include "support/modrinth_services.h"
#include "support/test_shell.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using bench_support::median;

// The digest loop, the filler reply and the expected download size all use this value, so the
// three cannot drift apart.
constexpr std::size_t kPackSize = 200'000'000;
constexpr int kFiles = 300;
constexpr std::size_t kFileSize = 200'000;
constexpr int kRepetitions = 7;
constexpr std::chrono::milliseconds kReplyDelay{40};

// Keeps the low byte of each generator output. The caller's generator advances across calls, so
// successive files differ, while its fixed seed repeats the same set on each run.
std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// A high-water mark for the whole process, in KB on Linux. It never falls, so a difference between
// two readings shows only growth past the earlier peak.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Served from memory, copied once a request, its length declared.
void serve(testing_support::WebServer& server, const std::string& path, std::shared_ptr<const std::string> body) {
  // The handler captures the shared pointer by value, so the body lives as long as the route does,
  // after the caller's own pointer has gone.
  server.route("GET", path, [body](const testing_support::RecordedRequest&) {
    testing_support::WebReply reply = testing_support::text_reply(*body, "application/octet-stream");
    reply.declared_length = body->size();
    reply.piece_size = 256 * 1024;
    return reply;
  });
}

// The state shared by the four benchmarks. The constructor publishes the pack and the files, then
// derives the index and the curl command from them. The benchmarks append their times to the
// vectors, which main reads at the end.
struct Setup {
  Setup() {
    folder = bench_support::scratch_folder("quellorin-modpack-download-bench");
    // curl does not create missing folders for -o by default, so this one must exist before the
    // command runs.
    fs::create_directories(folder / "curl-files");
    fs::create_directories(folder / "files");
    std::mt19937 random(31);
    // The pack is sent from no buffer at all, so the test server's memory does not blur the
    // program's resident memory over the download.
    common::Digest digest(common::DigestKind::Sha512);
    // Hashes the pack in 1 MiB blocks without ever holding it whole. 200,000,000 bytes make 190
    // full blocks and a last one of 770,560 bytes, which the min() cuts to length.
    const std::string zeros(1 << 20, '\0');
    for (std::size_t done = 0; done < kPackSize; done += zeros.size()) {
      digest.update(std::string_view(zeros).substr(0, std::min(zeros.size(), kPackSize - done)));
    }
    pack_sha512 = digest.hex();
    modrinth.cdn.route("GET", "/data/p/versions/v/pack.mrpack", [](const testing_support::RecordedRequest&) {
      testing_support::WebReply reply = testing_support::text_reply("", "application/octet-stream");
      // The length must equal the number of bytes hashed above, and the filler must be zeros like
      // them, or both downloads would miss the expected digest.
      reply.filler_bytes = kPackSize;
      reply.piece_size = 256 * 1024;
      return reply;
    });
    pack_url = modrinth.cdn.url("/data/p/versions/v/pack.mrpack");
    for (int i = 0; i < kFiles; ++i) {
      auto body = std::make_shared<const std::string>(random_bytes(random, kFileSize));
      const std::string path = "/data/p/files/f" + std::to_string(i) + ".bin";
      // Position i here is also the number in the route, in the index entry and in curl's output
      // name, so the later loops can look files up by index.
      files.push_back({modrinth.cdn.url(path), common::digest_hex(common::DigestKind::Sha1, *body),
                       common::digest_hex(common::DigestKind::Sha512, *body)});
      serve(modrinth.cdn, path, body);
    }
    for (int i = 0; i < kFiles; ++i) {
      MrpackFile entry;
      entry.path = "mods/f" + std::to_string(i) + ".bin";
      entry.hashes = {{"sha1", files[i].sha1}, {"sha512", files[i].sha512}};
      entry.downloads = {files[i].url};
      entry.fileSize = kFileSize;
      index.files.push_back(std::move(entry));
    }
    index.versionId = "v";
    index.name = "Bench Pack";
    // One side per index entry, in the same order. All are required, which matches the run's
    // demand that all 300 files be installed.
    sides.assign(kFiles, modpacks::ModpackFileSide::required);
    archive = folder / "pack.mrpack";
    // The index reaches the install as a struct, so this archive only has to be a valid ZIP. It
    // holds no pack files of its own to add to the downloads.
    testing_support::ZipBuilder().file("modrinth.index.json", "{}").write(archive);
    server.id = "pack-server";
    server.port = 25999;
    server.minecraftVersion = "1.20.1";
    choice.version_id = "v";
    choice.version_number = "1.0";
    // Built once, outside the timed runs. Each -o takes the URL that follows it, so the pairs must
    // stay together.
    curl_files = "curl --parallel --parallel-max 8 --no-progress-meter --cacert '";
    curl_files += testing_support::WebServer::ca_file().string();
    curl_files += "' -sS";
    for (int i = 0; i < kFiles; ++i) {
      curl_files += " -o '";
      curl_files += (folder / "curl-files" / std::to_string(i)).string();
      curl_files += "' '";
      curl_files += files[i].url;
      curl_files += "'";
    }
    // The && chain skips the hashing when curl fails and passes the failure on as the exit status.
    // Only downloads land in this folder, so * names just them.
    curl_files += " && cd '";
    curl_files += (folder / "curl-files").string();
    curl_files += "' && sha1sum * >/dev/null && sha512sum * >/dev/null";
  }
  ~Setup() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  struct File {
    std::string url, sha1, sha512;
  };
  testing_support::ModrinthServices modrinth;
  testing_support::TestApp app;
  fs::path folder;
  std::string pack_url, pack_sha512, curl_files;
  std::vector<File> files;
  MrpackIndex index;
  std::vector<modpacks::ModpackFileSide> sides;
  fs::path archive;
  ServerInstance server;
  modpacks::ModpackVersionChoice choice;
  std::vector<double> program_pack, curl_pack, program_files, curl_files_seconds;
  // -1 means that no download has been measured. Real growth is never negative, so the first
  // successful run replaces it.
  long rss_growth_kb = -1;
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ProgramPack(benchmark::State& state) {
  Setup& s = setup();
  // The delay belongs to the shared server and the repetitions are interleaved, so an index-file
  // run may have left it at 40 ms. Each benchmark therefore sets its own value first.
  s.modrinth.cdn.set_reply_delay(std::chrono::milliseconds(0));
  auto nothing = [](std::uint64_t, std::optional<std::uint64_t>) {};
  auto run = [&]() -> bench_support::RunOutcome {
    // Made inside the run so that its cost is counted, as curl's start-up is on the other side.
    auto client = TRY(modpacks::modpack_http_client());
    // Read after the client exists, so the growth covers the download alone.
    const long rss_before = peak_rss_kb();
    TRY(modpacks::download_modpack_archive(client, s.pack_url, s.pack_sha512, kPackSize, s.folder / "pack.mrpack.part",
                                           modpacks::kModpackArchiveLabel, nothing));
    // Keeps the largest growth of the repetitions. Once one download has raised the peak, later
    // ones may add nothing: growths of 5000, 0 and 0 KB leave 5000. A failed download returns
    // before this line.
    s.rss_growth_kb = std::max(s.rss_growth_kb, peak_rss_kb() - rss_before);
    return {};
  };
  bench_support::time_runs(state, {.run = run}, &s.program_pack);
}

void BM_CurlSha512sumPack(benchmark::State& state) {
  Setup& s = setup();
  s.modrinth.cdn.set_reply_delay(std::chrono::milliseconds(0));
  const fs::path file = s.folder / "curl-pack";
  const std::string command = "curl --cacert '" + testing_support::WebServer::ca_file().string() + "' -sS -o '" +
                              file.string() + "' '" + s.pack_url + "' && sha512sum '" + file.string() + "'";
  // sha512sum prints the digest first and curl writes its body to the file, so correct output
  // begins with the expected hash.
  bench_support::time_anchor(state, {.command = command, .failure = "curl or sha512sum failed", .output_prefix = s.pack_sha512},
                              &s.curl_pack);
}

void BM_ProgramIndexFiles(benchmark::State& state) {
  Setup& s = setup();
  s.modrinth.cdn.set_reply_delay(kReplyDelay);
  const fs::path server_folder = s.folder / "server";
  // Set before any run, because the context built in each run takes this server record.
  s.server.path = server_folder.string();
  const fs::path staging_name = ".staging";
  auto run = [&]() -> bench_support::RunOutcome {
    auto client = TRY(modpacks::modpack_http_client());
    modpacks::ModpackContext context{s.app.app, client, "source", "p", "Bench Pack", s.server, s.choice, {"fabric", "0.15.11"}};
    // The order matters: the server folder is held first, the staging folder is made beneath that
    // handle, and the install receives both. This local `server` is the folder handle, while
    // `s.server` is the server record.
    const storage::FolderHandle server = TRY(storage::hold_new_folder(server_folder));
    const storage::FolderHandle staging = TRY(storage::make_folder(server, staging_name));
    auto done = TRY(modpacks::apply_modpack_files(s.sides, s.index, server, staging_name, staging, s.archive, context));
    // An install that succeeds with fewer files would look faster than it is, so it counts as a
    // failure.
    if (done.installed.size() != kFiles) return std::unexpected(std::string("not every file was installed"));
    return {};
  };
  auto clear = [&] {
    s.app.shell.run_on_loop([] {});
    s.app.shell.clear_events();
    std::error_code ec;
    // The install must meet a new folder each time. The `before` step creates it empty, and this
    // removes it with everything the run put there.
    fs::remove_all(server_folder, ec);
  };
  bench_support::time_runs(state, {.run = run, .before = [&] { fs::create_directories(server_folder); }, .after = clear},
                           &s.program_files);
}

void BM_CurlParallelSha1sumSha512sumFiles(benchmark::State& state) {
  Setup& s = setup();
  s.modrinth.cdn.set_reply_delay(kReplyDelay);
  // Nothing is cleaned between repetitions: curl overwrites the same 300 names, so the checksums
  // cover the same set each time.
  bench_support::time_anchor(state, {.command = s.curl_files, .failure = "curl, sha1sum or sha512sum failed"},
                              &s.curl_files_seconds);
}

// One iteration per repetition makes each sample a single complete download, seven for each
// benchmark. Wall time is used because much of the work is waiting on the network or a child
// process.
BENCHMARK(BM_ProgramPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlSha512sumPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_ProgramIndexFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_CurlParallelSha1sumSha512sumFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

// Replaces BENCHMARK_MAIN() because the medians can be compared only after all the interleaved
// repetitions have ended.
int main(int argc, char** argv) {
  if (!bench_support::run_interleaved(argc, argv, [] { setup(); })) return 1;
  const Setup& s = setup();
  const double pack = median(s.program_pack), curl_pack = median(s.curl_pack);
  const double files = median(s.program_files), curl_files = median(s.curl_files_seconds);
  std::printf("\n200 MB pack: program median %.0f ms, curl + sha512sum median %.0f ms", pack * 1e3, curl_pack * 1e3);
  // Printed only when both medians are positive, which also avoids dividing by zero. Below 1 the
  // program was faster: 900 ms against 1000 ms gives 0.90x.
  if (pack > 0 && curl_pack > 0) std::printf(", ratio %.2fx", pack / curl_pack);
  std::printf("; peak resident memory grew by %ld KB over a pack download\n", s.rss_growth_kb);
  std::printf("300 files of 200 KB at 40 ms a reply: program median %.0f ms, curl --parallel + sha1sum + sha512sum median %.0f ms",
              files * 1e3, curl_files * 1e3);
  if (files > 0 && curl_files > 0) std::printf(", ratio %.2fx", files / curl_files);
  std::printf("\n");
  return 0;
}
