// Reading and writing a registry-shaped document (5,000 server records) through our JSON layer,
// beside nlohmann's own parse and dump of the same text as the yardstick.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace {

// The record that the typed benchmarks write and read: text, two integer widths, booleans and two
// optional strings, so one document exercises several kinds of field. Its `json_kind()` supplies
// the key table for the JSON layer.
struct BenchServer {
  std::string id;
  std::string name;
  std::string path;
  std::string minecraftVersion;
  std::string core;
  std::string coreDisplayName;
  std::uint32_t ramMb = 0;
  std::uint16_t port = 0;
  std::string status;
  std::optional<std::string> javaPath;
  std::string createdAt;
  std::optional<std::string> lastStartedAt;
  bool autoUpdate = false;
  bool updateNotifications = false;
  static const json::Kind& json_kind();
};

// Pairs each member with its JSON key. A new member needs an entry here as well as a declaration
// in the struct. The descriptor is a function-local static, built on the first call, because the
// returned reference points into it and must outlive the call.
const json::Kind& BenchServer::json_kind() {
  static const json::RecordDesc desc("BenchServer", {
      json::field<&BenchServer::id>("id"),
      json::field<&BenchServer::name>("name"),
      json::field<&BenchServer::path>("path"),
      json::field<&BenchServer::minecraftVersion>("minecraftVersion"),
      json::field<&BenchServer::core>("core"),
      json::field<&BenchServer::coreDisplayName>("coreDisplayName"),
      json::field<&BenchServer::ramMb>("ramMb"),
      json::field<&BenchServer::port>("port"),
      json::field<&BenchServer::status>("status"),
      json::field<&BenchServer::javaPath>("javaPath", json::Optional),
      json::field<&BenchServer::createdAt>("createdAt"),
      json::field<&BenchServer::lastStartedAt>("lastStartedAt", json::Optional),
      json::field<&BenchServer::autoUpdate>("autoUpdate"),
      json::field<&BenchServer::updateNotifications>("updateNotifications"),
  });
  return desc.kind;
}

constexpr int kRecords = 5000;

// Every value derives from the index alone, with no clock or random source, so each run measures
// the same text.
std::vector<BenchServer> make_records() {
  static const char* const cores[] = {"paper", "fabric", "purpur", "forge", "neoforge", "velocity"};
  static const char* const names[] = {"Paper", "Fabric", "Purpur", "Forge", "NeoForge", "Velocity"};
  std::vector<BenchServer> out;
  out.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    BenchServer s;
    // The LL suffix makes the sum 64-bit, as the number is too large for a 32-bit int. Record 7
    // gets "server-7-1718000000007".
    s.id = fmt::format("server-{}-{}", i, 1718000000000LL + i);
    // Korean text and embedded quotes make the strings multi-byte and in need of escaping. The
    // backslashes in the paths below must be escaped too.
    s.name = fmt::format("마인크래프트 서버 {} \"친구들\"", i);
    s.path = fmt::format("C:\\Users\\player\\AppData\\Local\\Quellorin\\servers\\서버 {}", i);
    s.minecraftVersion = fmt::format("1.{}.{}", 16 + i % 6, i % 5);
    // The same index picks from both arrays, so their order must match: record 8 gives "purpur"
    // and "Purpur".
    s.core = cores[i % 6];
    s.coreDisplayName = names[i % 6];
    s.ramMb = 1024u * static_cast<std::uint32_t>(1 + i % 16);
    // Stays within 25565 to 26564, so the narrowing cast loses nothing.
    s.port = static_cast<std::uint16_t>(25565 + i % 1000);
    s.status = i % 3 == 0 ? "running" : "stopped";
    // Odd records leave this empty, and those with i % 4 == 1 leave lastStartedAt empty too.
    // Record 1 therefore has neither, record 3 only the start time, and records 0 and 2 both.
    if (i % 2 == 0) s.javaPath = "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.2.13-hotspot\\bin\\java.exe";
    s.createdAt = fmt::format("2024-06-{:02}T12:{:02}:{:02}.123456789+09:00", 1 + i % 28, i % 60, (i * 7) % 60);
    if (i % 4 != 1) s.lastStartedAt = fmt::format("2024-07-{:02}T08:00:00+09:00", 1 + i % 28);
    s.autoUpdate = i % 5 == 0;
    s.updateNotifications = i % 7 != 0;
    out.push_back(std::move(s));
  }
  return out;
}

const std::vector<BenchServer>& records() {
  static const auto r = make_records();
  return r;
}

// The shared input, serialized once from the cached records. The reading benchmarks fetch it
// before their loops, so building it is not timed.
const std::string& registry_text() {
  static const std::string t = json::to_pretty(records());
  return t;
}

// Call it after the loop, when the iteration count is final. Every benchmark counts the size of
// this one text, which keeps their throughputs comparable.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * registry_text().size()));
}

void BM_OurRead(benchmark::State& state) {
  const std::string& text = registry_text();
  for (auto _ : state) {
    auto r = json::from_text<std::vector<BenchServer>>(text);
    // The count is checked as well as the result, so a short read cannot pass for a fast one.
    if (!r || r->size() != kRecords) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  set_bytes(state);
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = registry_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}

void BM_OurWrite(benchmark::State& state) {
  const auto& r = records();
  for (auto _ : state) {
    std::string text = json::to_pretty(r);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

void BM_NlohmannDump(benchmark::State& state) {
  // Parsed ahead of the loop so that only the dump is timed. Objects in `nlohmann::json` keep
  // their keys sorted, so the output order differs from the field table's.
  const auto doc = nlohmann::json::parse(registry_text());
  for (auto _ : state) {
    std::string text = doc.dump(2);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

// The generic side of our layer, for completeness: text to document, document to text.
void BM_OurParseGeneric(benchmark::State& state) {
  const std::string& text = registry_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state);
}

void BM_OurWriteGeneric(benchmark::State& state) {
  // Starts from a generic document, where BM_OurWrite starts from the structs, so the two differ
  // in the source they walk.
  const auto doc = nlohmann::json::parse(registry_text());
  for (auto _ : state) {
    std::string text = json::write_pretty(doc);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

// Without UseRealTime, the library goes by CPU time when it chooses the iteration count.
BENCHMARK(BM_OurRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurParseGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurWriteGeneric)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
