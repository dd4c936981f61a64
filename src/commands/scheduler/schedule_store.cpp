#include "commands/scheduler/schedule_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "commands/models/app_state.h"
#include "commands/models/stored_file.h"
#include "commands/scheduler/schedule_times.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_tree.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/try.h"
#include "json/members.h"
#include "platform/file_times.h"

namespace scheduler {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStoreFileName = "schedules.json";
std::mutex failing_mutex;
int saves_to_skip = 0;
int failing_saves = 0;

bool save_fails_for_test() {
  std::lock_guard lock(failing_mutex);
  if (saves_to_skip > 0) {
    --saves_to_skip;
    return false;
  }
  if (failing_saves == 0) return false;
  --failing_saves;
  return true;
}

// The version of a store object: `schemaVersion`, else `version`, else 1; a value that is not a
// non-negative integer counts as 1.
std::uint64_t store_version(const nlohmann::json& value) {
  const nlohmann::json* key = nullptr;
  if (auto it = value.find("schemaVersion"); it != value.end()) {
    key = &*it;
  } else if (auto v = value.find("version"); v != value.end()) {
    key = &*v;
  }
  if (key == nullptr) return 1;
  return json::unsigned_integer(*key).value_or(1);
}

void clamp_settings(SchedulerSettings& settings) {
  settings.historyLimit = std::clamp<std::uint64_t>(settings.historyLimit, 10, 5000);
  if (settings.defaultMissedGraceMinutes == 0) settings.defaultMissedGraceMinutes = 15;
  settings.defaultMissedGraceMinutes = std::min<std::uint32_t>(settings.defaultMissedGraceMinutes, 1440);
}

std::uint32_t at_least_one(std::uint32_t v, std::uint32_t max) { return std::clamp<std::uint32_t>(v, 1, max); }

void repair_entry(ScheduleEntry& entry, UtcTime now) {
  entry.missedGraceMinutes = std::min<std::uint32_t>(entry.missedGraceMinutes, 1440);
  entry.shutdownTimeoutSeconds = std::clamp<std::uint64_t>(entry.shutdownTimeoutSeconds, 5, 600);
  entry.playerPolicy.delayMinutes = at_least_one(entry.playerPolicy.delayMinutes, 1440);
  entry.playerPolicy.maxDelays = at_least_one(entry.playerPolicy.maxDelays, 20);
  normalize_announcements(entry.announcements);
  if (!entry.enabled || entry.nextRunAtUtc) return;
  if (entry.repeat.kind == RepeatKind::Once) {
    if (entry.scheduledAtUtc > now) {
      entry.nextRunAtUtc = entry.scheduledAtUtc;
    } else {
      entry.enabled = false;
    }
    return;
  }
  auto next = compute_next_run(entry, now);
  if (next && *next) {
    entry.nextRunAtUtc = **next;
  } else {
    entry.enabled = false;
    entry.nextRunAtUtc.reset();
  }
}

void trim_history(ScheduleStore& store) {
  std::uint64_t limit = std::clamp<std::uint64_t>(store.settings.historyLimit, 10, 5000);
  if (store.history.size() > limit) {
    store.history.erase(store.history.begin(), store.history.end() - static_cast<std::ptrdiff_t>(limit));
  }
}

// The store as read from its file: every form it may take, numbers clamped, before the repairs
// that depend on the time.
std::expected<ScheduleStore, std::string> parse_store(const std::string& bytes) {
  auto value = json::parse(bytes);
  if (!value) return std::unexpected(fmt::format("예약 파일 형식이 올바르지 않습니다: {}", value.error()));

  ScheduleStore store;
  if (value->is_array()) {
    auto entries = json::from_value<std::vector<ScheduleEntry>>(*value);
    if (!entries) return std::unexpected(fmt::format("이전 예약 목록을 변환하지 못했습니다: {}", entries.error()));
    store.schedules = std::move(*entries);
  } else {
    if (value->is_object()) {
      std::uint64_t version = store_version(*value);
      if (version > kScheduleSchemaVersion) {
        return std::unexpected(fmt::format("이 예약 파일은 더 최신 버전({})에서 만들어졌습니다.", version));
      }
    }
    auto read = json::from_value<ScheduleStore>(*value);
    if (!read) return std::unexpected(fmt::format("예약 파일을 변환하지 못했습니다: {}", read.error()));
    store = std::move(*read);
    clamp_settings(store.settings);
  }
  store.schemaVersion = kScheduleSchemaVersion;
  return store;
}

// An enabled entry without a next run gets one from the time of the read (or is disabled); the
// other repairs give the same store whenever they run.
bool repairs_depend_on_time(const ScheduleStore& store) {
  return std::ranges::any_of(store.schedules, [](const ScheduleEntry& e) { return e.enabled && !e.nextRunAtUtc; });
}

ScheduleStore repaired(ScheduleStore store) {
  UtcTime now = common::clock::now();
  for (ScheduleEntry& entry : store.schedules) repair_entry(entry, now);
  trim_history(store);
  return store;
}

using platform::FileStamp;

std::optional<FileStamp> stamp_of(const fs::path& path) { return platform::file_stamp(path); }

// The store as this program last read or wrote it, kept parsed, so a read of an unchanged file
// (about one a second from the engine, each tray refresh and the page's polls) neither reads nor
// parses 2.5 MB again. Keyed by the path: tests and tools point the data folder elsewhere.
struct StoreCache {
  std::mutex mutex;
  fs::path path;
  FileStamp stamp;
  std::shared_ptr<const ScheduleStore> as_read;
  // The repaired store, when its repairs do not depend on the time (else made at each read).
  std::shared_ptr<const ScheduleStore> repaired;
};

StoreCache& store_cache() {
  static StoreCache* cache = new StoreCache();
  return *cache;
}

void remember(const fs::path& path, const FileStamp& stamp, ScheduleStore store) {
  auto as_read = std::make_shared<const ScheduleStore>(std::move(store));
  std::shared_ptr<const ScheduleStore> fixed;
  if (!repairs_depend_on_time(*as_read)) fixed = std::make_shared<const ScheduleStore>(repaired(*as_read));
  StoreCache& cache = store_cache();
  std::lock_guard lock(cache.mutex);
  cache.path = path;
  cache.stamp = stamp;
  cache.as_read = std::move(as_read);
  cache.repaired = std::move(fixed);
}

void forget(const fs::path& path) {
  StoreCache& cache = store_cache();
  std::lock_guard lock(cache.mutex);
  if (cache.path != path) return;
  cache.as_read.reset();
  cache.repaired.reset();
}

std::shared_ptr<const ScheduleStore> remembered(const fs::path& path, const FileStamp& stamp) {
  std::shared_ptr<const ScheduleStore> as_read, fixed;
  {
    StoreCache& cache = store_cache();
    std::lock_guard lock(cache.mutex);
    if (!cache.as_read || cache.path != path || !(cache.stamp == stamp)) return nullptr;
    as_read = cache.as_read;
    fixed = cache.repaired;
  }
  if (fixed) return fixed;
  return std::make_shared<const ScheduleStore>(repaired(*as_read));
}

// The repaired store as `load_schedule_store` gives it; from memory while the file is unchanged.
// The store and its previous copy are read as the program's records are: a link, a FIFO or a
// device where the file stands is refused without blocking, and a file past the records' bound
// is refused before it is read.
std::expected<std::string, std::string> read_store_text(const fs::path& path) {
  return stored_file::read_managed_text(path, stored_file::kRecordReadLimit);
}

std::expected<std::shared_ptr<const ScheduleStore>, std::string> read_store(const fs::path& path) {
  if (!storage::exists_not_following_links(path)) return std::make_shared<const ScheduleStore>(TRY(load_schedule_store(path)));
  auto stamp = stamp_of(path);
  if (stamp) {
    if (auto kept = remembered(path, *stamp)) return kept;
  }
  auto bytes = read_store_text(path);
  if (!bytes) return std::unexpected(fmt::format("예약 파일을 읽지 못했습니다: {}", bytes.error()));
  ScheduleStore store = TRY(parse_store(*bytes));
  // Taken before the read: a file changed while it was read is read again next time.
  if (stamp) remember(path, *stamp, store);
  return std::make_shared<const ScheduleStore>(repaired(std::move(store)));
}

std::string replace_failure_text(const storage::ReplaceFailure& failure) {
  std::string error = common::error_text(failure.error);
  switch (failure.step) {
    case storage::ReplaceStep::CreateTemporary: return fmt::format("임시 예약 파일을 만들지 못했습니다: {}", error);
    case storage::ReplaceStep::WriteTemporary: return fmt::format("임시 예약 파일을 저장하지 못했습니다: {}", error);
    case storage::ReplaceStep::RemoveOldPrevious: return fmt::format("이전 예약 백업을 정리하지 못했습니다: {}", error);
    case storage::ReplaceStep::KeepPrevious: return fmt::format("현재 예약 파일을 백업하지 못했습니다: {}", error);
    case storage::ReplaceStep::MoveIntoPlace: return fmt::format("예약 파일을 교체하지 못했습니다: {}", error);
    case storage::ReplaceStep::RemovePrevious: return fmt::format("이전 예약 파일을 정리하지 못했습니다: {}", error);
  }
  return error;
}

}  // namespace

std::expected<fs::path, std::string> schedule_store_path() {
  fs::path dir = TRY(storage::app_data_dir());
  return dir / kStoreFileName;
}

std::expected<ScheduleStore, std::string> load_schedule_store(const fs::path& path) {
  fs::path source = path;
  if (!storage::exists_not_following_links(path)) {
    source = storage::previous_copy_path(path);
    if (!storage::exists_not_following_links(source)) return repaired(ScheduleStore{});
  }
  auto bytes = read_store_text(source);
  if (!bytes) return std::unexpected(fmt::format("예약 파일을 읽지 못했습니다: {}", bytes.error()));
  return repaired(TRY(parse_store(*bytes)));
}

std::expected<void, std::string> save_schedule_store(const fs::path& path, const ScheduleStore& store) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("예약 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  }
  if (save_fails_for_test()) {
    return std::unexpected(fmt::format("예약 파일을 교체하지 못했습니다: {}",
                                       common::error_text(std::make_error_code(std::errc::io_error))));
  }
  std::string bytes = json::to_pretty(store);
  // Forgotten first: should the save fail half-way, the next read goes to the file.
  forget(path);
  auto replaced = storage::replace_store_atomically(path, bytes);
  if (!replaced) {
    if (replaced.error().step == storage::ReplaceStep::MoveIntoPlace) {
      std::error_code ignored;
      fs::remove(storage::temporary_copy_path(path), ignored);
    }
    return std::unexpected(replace_failure_text(replaced.error()));
  }
  // A previous copy left over from an interrupted save without a store file is read in place of
  // the store; once the new store is in place it must go.
  fs::path previous = storage::previous_copy_path(path);
  if (storage::exists_not_following_links(previous)) {
    fs::remove(previous, ec);
    if (ec) return std::unexpected(fmt::format("이전 예약 파일을 정리하지 못했습니다: {}", common::error_text(ec)));
  }
  // The program's own write: what it wrote is what the next read would parse.
  if (auto stamp = stamp_of(path)) remember(path, *stamp, store);
  return {};
}

std::expected<ScheduleStore, std::string> lock_schedule_store(AppState& state) {
  auto store = TRY(read_schedule_store(state));
  return *store;
}

std::expected<std::shared_ptr<const ScheduleStore>, std::string> read_schedule_store(AppState& state) {
  auto guard = TRY(common::lock_error_text(state.schedule_store_lock.lock()));
  fs::path path = TRY(schedule_store_path());
  return read_store(path);
}

void fail_next_saves_for_test(int count, int skip) {
  std::lock_guard lock(failing_mutex);
  failing_saves = count;
  saves_to_skip = skip;
}

namespace detail {

std::expected<void, std::string> modify_store(AppState& state,
                                              const std::function<std::expected<void, std::string>(ScheduleStore&)>& change) {
  auto guard = TRY(common::lock_error_text(state.schedule_store_lock.lock()));
  fs::path path = TRY(schedule_store_path());
  ScheduleStore store = *TRY(read_store(path));
  TRY(change(store));
  store.schemaVersion = kScheduleSchemaVersion;
  trim_history(store);
  return save_schedule_store(path, store);
}

}  // namespace detail

}  // namespace scheduler
