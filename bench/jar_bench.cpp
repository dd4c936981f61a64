// Inspection of a large JAR (about 60 MB, 20,000 entries) beside `unzip -tq` on the same file,
// which also unpacks every entry once and checks its CRC-32.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "commands/storage/jar_inspection.h"
#include "support/run_program.h"
#include "support/zip_builder.h"

namespace {

constexpr int kEntries = 20'000;

// Made once per run in a temporary folder, removed at exit.
class LargeJar {
 public:
  LargeJar() {
    folder_ = testing_support::make_temp_dir("quellorin-jar-bench");
    path_ = folder_ / "large.jar";

    // Class-file-like data: half random bytes (barely packable), half recurring names and
    // signatures, so an entry packs to about 3 KB as compiled classes do.
    std::mt19937 random(20'000);
    const std::string words[] = {"java/lang/Object", "Ljava/lang/String;", "<init>", "()V", "Code",
                                 "LineNumberTable", "org/example/server/", "getHandle", "(I)Z"};
    testing_support::ZipBuilder builder;
    builder.folder("META-INF/").file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n");
    for (int i = 0; builder.size() < kEntries; ++i) {
      std::string data = "\xca\xfe\xba\xbe";
      while (data.size() < 2'350) data.push_back(static_cast<char>(random()));
      while (data.size() < 5'500) data += words[random() % std::size(words)];
      builder.file("org/example/server/p" + std::to_string(i % 97) + "/C" + std::to_string(i) + ".class",
                   std::move(data));
    }
    builder.write(path_);
    size_ = std::filesystem::file_size(path_);
  }
  ~LargeJar() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::uintmax_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::uintmax_t size_ = 0;
};

const LargeJar& large_jar() {
  static const LargeJar jar;
  return jar;
}

void BM_InspectJarFile(benchmark::State& state) {
  const LargeJar& jar = large_jar();
  for (auto _ : state) {
    auto result = storage::inspect_picked_jar(jar.path());
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jar.size()));
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_InspectJarFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_InspectJarBytes(benchmark::State& state) {
  const LargeJar& jar = large_jar();
  std::ifstream in(jar.path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    auto result = storage::inspect_jar_bytes(bytes);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jar.size()));
}
BENCHMARK(BM_InspectJarBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The yardstick: a child process, so only wall time means anything.
void BM_UnzipTq(benchmark::State& state) {
  const LargeJar& jar = large_jar();
  const std::string command = "unzip -tq '" + jar.path().string() + "' >/dev/null 2>&1";
  bench_support::time_anchor(state, {.command = command, .failure = "unzip -tq failed"});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jar.size()));
}
BENCHMARK(BM_UnzipTq)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

BENCHMARK_MAIN();
