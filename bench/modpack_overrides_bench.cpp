// Extraction of a modpack's overrides: 9,999 files of about 300 MB in all, the program's
// `extract_modpack_overrides` (every entry checked, held to its declared size and written) beside
// `unzip -qo` of the same entries from the same archive. Repetitions of the two are interleaved at
// random; the medians and their ratio are printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/storage/beneath.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using bench_support::median;
using bench_support::seconds_since;

// Builds one archive of generated files in a scratch folder, then times its extraction by the
// program and by unzip. Both benchmarks share a single Setup, which owns the folder and collects
// the seconds of the runs in two vectors. The setup call is handed to run_interleaved, and main
// reads the same object again for the medians, so the printed summary comes from those vectors and
// not from the library's report.
constexpr int kFiles = 9'999;  // with the index, the 10,000 entries an archive may hold
constexpr int kRepetitions = 9;

// Configuration-like text (packs well) and JAR-like random bytes (stored), about 30 KB a file.
std::string build_pack() {
  // The fixed seed yields the same number sequence on every run, so file sizes and contents stay
  // comparable between runs.
  std::mt19937 random(30);
  testing_support::ZipBuilder pack;
  pack.file("modrinth.index.json",
            R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"Bench","files":[],"dependencies":{"minecraft":"1.20.1","fabric-loader":"0.15.11"}})");
  for (int i = 0; i < kFiles; ++i) {
    std::string data;
    // The remainder is 0 to 19,999, so sizes run from 20,000 to 39,999 bytes.
    const std::size_t size = 20'000 + random() % 20'000;
    // Even numbers become text and odd ones random bytes. File 250 lands in
    // overrides/config/c50/f250.toml; the number in the name keeps paths distinct within the
    // 100-way split.
    if (i % 2 == 0) {
      while (data.size() < size) data += "option-" + std::to_string(random() % 1000) + " = " + std::to_string(random()) + "\n";
      pack.file("overrides/config/c" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".toml", std::move(data));
    } else {
      data.resize(size);
      for (char& c : data) c = static_cast<char>(random());
      pack.file("overrides/mods/m" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".jar", std::move(data),
                testing_support::ZipMethod::stored);
    }
  }
  return pack.bytes();
}

struct Setup {
  Setup() {
    folder = bench_support::scratch_folder("quellorin-overrides-bench");
    std::string bytes = build_pack();
    archive_size = bytes.size();
    std::FILE* file = std::fopen((folder / "pack.mrpack").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Empties the named folder and creates it again, so a run does not meet the files of the run
  // before.
  fs::path fresh(const char* name) const {
    fs::path target = folder / name;
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directories(target);
    return target;
  }

  fs::path folder;
  std::size_t archive_size = 0;
  std::vector<double> program_seconds, unzip_seconds;
};

Setup& setup() {
  // Built on the first call and kept until exit, so the timings collected by the benchmarks are
  // still there when main prints.
  static Setup s;
  return s;
}

void BM_ExtractModpackOverrides(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path target = s.fresh("program");
    std::vector<std::string> installed;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto held = storage::hold_folder(target);
    if (!held) {
      state.SkipWithError(held.error().c_str());
      break;
    }
    auto done = modpacks::extract_modpack_overrides(s.folder / "pack.mrpack", *held, installed);
    // The installed list must name exactly the override files. A failed or partial extraction
    // leaves the loop before its time is recorded.
    if (!done || installed.size() != kFiles) {
      state.SkipWithError(done ? "not every file was extracted" : done.error().c_str());
      break;
    }
    s.program_seconds.push_back(seconds_since(start));
  }
}

void BM_UnzipQo(benchmark::State& state) {
  Setup& s = setup();
  // The quoted pattern reaches unzip unexpanded and leaves the index out. The target must be the
  // same "unzip" folder that the step below empties.
  const std::string command =
      "unzip -qo '" + (s.folder / "pack.mrpack").string() + "' 'overrides/*' -d '" + (s.folder / "unzip").string() + "'";
  bench_support::time_anchor(state, {.command = command, .failure = "unzip failed", .before = [&] { s.fresh("unzip"); }},
                              &s.unzip_seconds);
}

// One iteration per repetition makes a repetition one whole extraction, so the median is taken
// over up to nine values.
BENCHMARK(BM_ExtractModpackOverrides)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_UnzipQo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_support::run_interleaved(argc, argv, [] { setup(); })) return 1;
  const Setup& s = setup();
  const double program = median(s.program_seconds);
  const double unzip = median(s.unzip_seconds);
  std::printf("\n%d override files, archive %.1f MB: program median %.0f ms (%zu runs), unzip -qo median %.0f ms (%zu runs)",
              kFiles, s.archive_size / 1e6, program * 1e3, s.program_seconds.size(), unzip * 1e3, s.unzip_seconds.size());
  // The check keeps a zero median out of the division. 1,500 ms beside 1,000 ms prints 1.50x, so
  // above 1 the program is slower.
  if (program > 0 && unzip > 0) std::printf(", ratio %.2fx", program / unzip);
  std::printf("\n");
  return 0;
}
