// The schedule store at its largest (100 schedules, 5,000 history records, 200 servers), on the
// disk: its load and save beside one nlohmann parse and one synced write-and-rename of the same
// bytes; the run history of 1,000 records; and one idle second of the engine (a tick with nothing
// due and its tray refresh), whose CPU time and bytes written are also given as ratios to one
// parse and one synced write of the same store, measured in the same run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_commands.h"
#include "commands/scheduler/schedule_jobs.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/scheduler/scheduler_tray.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "common/rfc3339.h"
#include "platform/durable_write.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Generates a schedule store and a server registry in a temporary data home, then times the
// scheduler's load, save, history listing and idle tick against it. BenchHome points LOCALAPPDATA
// at that home for its lifetime, so it has to exist before scheduler or storage calls that are
// given no path. The store's contents follow from loop indexes and one fixed instant, kNow, which
// is also the time handed to the engine tick. Plain parse and write helpers work on the saved
// store's exact bytes and serve as the measure for the other figures.
constexpr int kSchedules = 100;
constexpr int kHistory = 5000;
constexpr int kServers = 200;
constexpr int kListed = 1000;

// The result is dereferenced without a check, so the text must be a valid RFC 3339 time.
UtcTime at(const char* text) { return *common::rfc3339::parse(text); }

const UtcTime kNow = at("2030-01-01T00:00:00Z");

// Registry, schedules and history all take their server ids from here, so they match. Index 3
// gives "server-3-1718000000003".
std::string server_id(int i) { return fmt::format("server-{}-{}", i, 1718000000000LL + i); }

ScheduleStore make_store(int history) {
  ScheduleStore store;
  // The limit stays at 5,000 even for a shorter history, so the largest store sits exactly at its
  // limit and not above it.
  store.settings.historyLimit = kHistory;
  for (int i = 0; i < kSchedules; ++i) {
    ScheduleEntry e;
    e.id = fmt::format("schedule-{}-{}", i, 1718000000000LL + i);
    e.serverId = server_id(i % kServers);
    e.action = static_cast<ScheduleAction>(i % 4);
    // Of the 100 schedules 34 are daily, 33 weekly and 33 run at one instant; the last kind leaves
    // the repeat field at its default.
    switch (i % 3) {
      case 0:
        e.trigger = DailyTrigger{"04:30", "Asia/Seoul"};
        e.repeat = {RepeatKind::Daily, "04:30", {}, 540};
        break;
      case 1:
        e.trigger = WeeklyTrigger{"23:00", {1, 3, 5}, "Europe/Berlin"};
        e.repeat = {RepeatKind::Weekly, "23:00", {1, 3, 5}, 60};
        break;
      default:
        e.trigger = AtTrigger{kNow + days(3 + i)};
        break;
    }
    // Every schedule a day or more ahead: the idle tick finds nothing due, no announcement either.
    e.nextRunAtUtc = kNow + days(1) + minutes(i * 7);
    // Needs the next run set just above. Its values go from 2030-01-02 00:00 UTC for index 0 to
    // 11:33 for index 99, which adds 693 minutes.
    e.scheduledAtUtc = *e.nextRunAtUtc;
    e.createdAtUtc = kNow - days(30);
    e.updatedAtUtc = kNow - days(2);
    // Every fifth schedule is disabled, which leaves 80 of the 100 enabled.
    e.enabled = i % 5 != 0;
    e.lastRunResult = ScheduleRunStatus::Completed;
    e.lastRunAtUtc = kNow - days(1);
    e.lastMessage = "재시작 예약을 완료했습니다.";
    store.schedules.push_back(std::move(e));
  }
  for (int i = 0; i < history; ++i) {
    ScheduleRunRecord r;
    r.id = fmt::format("schedule-run-{}", 1718000000000LL + i);
    // The schedules must be filled before this loop, since each record borrows the id of an
    // existing one.
    r.scheduleId = store.schedules[static_cast<std::size_t>(i % kSchedules)].id;
    r.serverId = server_id(i % kServers);
    r.action = static_cast<ScheduleAction>(i % 4);
    // Records stand one minute apart, oldest first. With 5,000 of them the first was due 5,000
    // minutes before kNow and the last one minute before it.
    r.scheduledForUtc = kNow - minutes(kHistory - i);
    r.startedAtUtc = r.scheduledForUtc + seconds(1);
    r.finishedAtUtc = r.startedAtUtc + milliseconds(2350);
    // The test for ten comes first, so record 70, divisible by both, is Missed. Records 0 to 69
    // hold 7 missed, 9 failed and 54 completed runs.
    r.status = i % 10 == 0 ? ScheduleRunStatus::Missed : i % 7 == 0 ? ScheduleRunStatus::Failed : ScheduleRunStatus::Completed;
    r.message = r.status == ScheduleRunStatus::Completed ? "full 백업을 만들었습니다." : "서버를 찾을 수 없습니다.";
    // Failed records alone carry an error text; missed ones have just the message.
    if (r.status == ScheduleRunStatus::Failed) r.error = "서버를 찾을 수 없습니다.";
    r.manual = i % 13 == 0;
    r.delayCount = static_cast<std::uint32_t>(i % 3);
    store.history.push_back(std::move(r));
  }
  return store;
}

// A data home on the disk with the registry of 200 servers and the store; removed at exit.
class BenchHome {
 public:
  explicit BenchHome(int history)
      : root_(testing_support::make_temp_dir("quellorin-scheduler-bench")), env_("LOCALAPPDATA", root_.string()) {
    // With this marker present the one-time import of older registries counts as done, so it adds
    // nothing to the measured work.
    testing_support::write_file(root_ / "Quellorin" / "servers" / ".migration-2.1.0-server-index-v2", "");
    std::vector<ServerInstance> servers;
    for (int i = 0; i < kServers; ++i) {
      ServerInstance s;
      s.id = server_id(i);
      s.name = fmt::format("마인크래프트 서버 {}", i);
      s.path = (root_ / "servers" / s.id).string();
      s.minecraftVersion = "1.21.1";
      s.core = "paper";
      s.coreDisplayName = "Paper";
      s.ramMb = 4096;
      s.port = static_cast<std::uint16_t>(25565 + i);
      s.status = "stopped";
      s.createdAt = "2024-05-01T12:00:00+09:00";
      servers.push_back(std::move(s));
    }
    // Throwing here keeps a benchmark from running on a home that was only partly written.
    if (auto saved = storage::save_servers(servers); !saved) throw std::runtime_error(saved.error());
    store_ = make_store(history);
    if (auto saved = scheduler::save_schedule_store(store_file(), store_); !saved) throw std::runtime_error(saved.error());
    // Read back from the disk, so the yardsticks handle the same bytes that the scheduler's own
    // save produced.
    bytes_ = testing_support::read_file(store_file());
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path store_file() const { return root_ / "Quellorin" / "schedules.json"; }
  const ScheduleStore& store() const { return store_; }
  const std::string& bytes() const { return bytes_; }

 private:
  // Must stay declared before env_, whose initializer reads this path; members are initialized in
  // declaration order.
  fs::path root_;
  testing_support::ScopedEnv env_;
  ScheduleStore store_;
  std::string bytes_;
};

// CPU time of the calling thread, so waiting for the disk does not count, and neither does work
// done on other threads.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The yardstick: nlohmann's parse of the store's bytes and a synced write of them, renamed into place.
void parse_once(const std::string& bytes) { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); }
// The temporary file lies beside the target, so the rename stays within one file system and
// replaces the target in one step. The folder is synced afterwards because the new name is an
// entry of the folder, not part of the file's data.
void synced_write_once(const fs::path& target, const std::string& bytes) {
  fs::path temporary = target.string() + ".bench-tmp";
  // A true result means failure here, the reverse of the expected values returned by the scheduler
  // calls.
  if (platform::write_file_synced(temporary, bytes)) throw std::runtime_error("write failed");
  fs::rename(temporary, target);
  platform::sync_folder(target.parent_path());
}

// Call this after the timing loop, when the iteration count is final; the throughput is that count
// times the size of the store.
void set_store_bytes(benchmark::State& state, const BenchHome& home) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home.bytes().size()));
  state.counters["store_bytes"] = static_cast<double>(home.bytes().size());
}

void BM_LoadScheduleStore(benchmark::State& state) {
  BenchHome home(kHistory);
  // Holds the program's clock at the instant the store was built around, so its next runs lie a
  // day or more ahead whatever the real date is.
  common::clock::ScopedFixed clock(kNow);
  for (auto _ : state) benchmark::DoNotOptimize(scheduler::load_schedule_store(home.store_file()));
  set_store_bytes(state, home);
}
BENCHMARK(BM_LoadScheduleStore)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NlohmannParse(benchmark::State& state) {
  BenchHome home(kHistory);
  // Reading the file belongs to the timed work, since the load it is compared with also starts
  // from the file.
  for (auto _ : state) parse_once(testing_support::read_file(home.store_file()));
  set_store_bytes(state, home);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SaveScheduleStore(benchmark::State& state) {
  BenchHome home(kHistory);
  for (auto _ : state) {
    if (auto saved = scheduler::save_schedule_store(home.store_file(), home.store()); !saved) {
      state.SkipWithError(saved.error().c_str());
      break;
    }
  }
  set_store_bytes(state, home);
}
// Measured in real time because much of a synced save is spent waiting for the disk, which CPU
// time would miss.
BENCHMARK(BM_SaveScheduleStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_SyncedWriteRename(benchmark::State& state) {
  BenchHome home(kHistory);
  // Replaces the store file with the bytes it already holds, so its content is the same in every
  // iteration.
  for (auto _ : state) synced_write_once(home.store_file(), home.bytes());
  set_store_bytes(state, home);
}
BENCHMARK(BM_SyncedWriteRename)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ListScheduleHistory(benchmark::State& state) {
  BenchHome home(kListed);
  AppState app_state;
  ScheduleHistoryFilter filter;
  // The limit equals the number of records in this home, so the size check below fails if the
  // listing drops one.
  filter.limit = kListed;
  for (auto _ : state) {
    auto views = scheduler::list_schedule_history(app_state, filter);
    if (!views || views->size() != kListed) {
      state.SkipWithError(views ? "not every record was listed" : views.error().c_str());
      break;
    }
  }
  state.counters["records"] = kListed;
}
BENCHMARK(BM_ListScheduleHistory)->Unit(benchmark::kMillisecond)->MinTime(2);

// One idle second: the tick (announcements, the due check, the tray refresh) with nothing due;
// the sleep that follows costs nothing. The ratios compare it with one parse and one synced write.
void BM_IdleSecond(benchmark::State& state) {
  // Declared before the app so that the data home is in place when the app is made, and is removed
  // after the app is gone.
  BenchHome home(kHistory);
  testing_support::TestApp app;
  // The tray is built before the loop, so a tick pays for its refresh and not for its creation.
  if (auto built = scheduler::build_scheduler_tray(app.app); !built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  double cpu = 0;
  std::uint64_t written = 0;
  for (auto _ : state) {
    double cpu_before = thread_cpu_seconds();
    // This counter covers the whole process and counts bytes handed to write calls, whether or not
    // they have reached the disk. The CPU figure covers this thread alone.
    std::uint64_t written_before = testing_support::process_io_count("wchar:");
    if (auto ticked = scheduler::run_engine_step(app.app, kNow); !ticked) {
      state.SkipWithError(ticked.error().c_str());
      // Leaves the function at once, so a failed tick reports no counters and no ratios.
      return;
    }
    cpu += thread_cpu_seconds() - cpu_before;
    written += testing_support::process_io_count("wchar:") - written_before;
  }
  // An idle tick must neither add nor drop history, so a different count marks the run as failed.
  if (scheduler::lock_schedule_store(*app.state)->history.size() != kHistory) state.SkipWithError("the tick changed the store");

  // After the loop nothing is timed: the yardstick in the same run.
  constexpr int kYardstick = 20;
  double yard_cpu = 0;
  std::uint64_t yard_written = 0;
  // A separate file, so the yardstick does not overwrite the live store, in the same folder, so it
  // writes to the same file system.
  fs::path copy = home.store_file().parent_path() / "yardstick.json";
  for (int i = 0; i < kYardstick; ++i) {
    // The readings are taken in the same order as around the tick, so their own small cost falls
    // on both sides alike.
    double cpu_before = thread_cpu_seconds();
    std::uint64_t written_before = testing_support::process_io_count("wchar:");
    parse_once(home.bytes());
    synced_write_once(copy, home.bytes());
    yard_cpu += thread_cpu_seconds() - cpu_before;
    yard_written += testing_support::process_io_count("wchar:") - written_before;
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["bytes_written"] = static_cast<double>(written) / n;
  state.counters["yard_cpu_ms"] = yard_cpu / kYardstick * 1e3;
  state.counters["yard_bytes"] = static_cast<double>(yard_written) / kYardstick;
  // Both totals are first divided by their own number of rounds, which differ. A tick of 0.2 ms
  // beside a yardstick round of 20 ms gives 0.01.
  state.counters["cpu_ratio"] = (cpu / n) / (yard_cpu / kYardstick);
  state.counters["bytes_ratio"] = (static_cast<double>(written) / n) / (static_cast<double>(yard_written) / kYardstick);
}
BENCHMARK(BM_IdleSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
