#include "commands/scheduler/schedule_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "commands/models/app_state.h"
#include "commands/models/stored_file.h"
#include "commands/scheduler/schedule_times.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/closures.h"
#include "commands/storage/data_dir.h"
#include "common/clock.h"
#include "common/try.h"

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

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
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
  if (key->is_number_unsigned()) return key->get<std::uint64_t>();
  if (key->is_number_integer() && key->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(key->get<std::int64_t>());
  return 1;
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

std::string replace_failure_text(const storage::ReplaceFailure& failure) {
  std::string error = storage::error_text(failure.error);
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
  if (!present(path)) {
    source = storage::previous_copy_path(path);
    if (!present(source)) return ScheduleStore{};
  }
  auto bytes = stored_file::read_text(source);
  if (!bytes) return std::unexpected(fmt::format("예약 파일을 읽지 못했습니다: {}", bytes.error()));
  auto value = json::parse(*bytes);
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
  UtcTime now = common::clock::now();
  for (ScheduleEntry& entry : store.schedules) repair_entry(entry, now);
  trim_history(store);
  return store;
}

std::expected<void, std::string> save_schedule_store(const fs::path& path, const ScheduleStore& store) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("예약 폴더를 만들지 못했습니다: {}", storage::error_text(ec)));
  }
  if (save_fails_for_test()) {
    return std::unexpected(fmt::format("예약 파일을 교체하지 못했습니다: {}",
                                       storage::error_text(std::make_error_code(std::errc::io_error))));
  }
  std::string bytes = json::to_pretty(store);
  auto replaced = storage::replace_file_atomically(path, bytes);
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
  if (present(previous)) {
    fs::remove(previous, ec);
    if (ec) return std::unexpected(fmt::format("이전 예약 파일을 정리하지 못했습니다: {}", storage::error_text(ec)));
  }
  return {};
}

std::expected<ScheduleStore, std::string> lock_schedule_store(AppState& state) {
  auto guard = TRY(storage::lock_error_text(state.schedule_store_lock.lock()));
  fs::path path = TRY(schedule_store_path());
  return load_schedule_store(path);
}

void fail_next_saves_for_test(int count, int skip) {
  std::lock_guard lock(failing_mutex);
  failing_saves = count;
  saves_to_skip = skip;
}

namespace detail {

std::expected<void, std::string> modify_store(AppState& state,
                                              const std::function<std::expected<void, std::string>(ScheduleStore&)>& change) {
  auto guard = TRY(storage::lock_error_text(state.schedule_store_lock.lock()));
  fs::path path = TRY(schedule_store_path());
  ScheduleStore store = TRY(load_schedule_store(path));
  TRY(change(store));
  store.schemaVersion = kScheduleSchemaVersion;
  trim_history(store);
  return save_schedule_store(path, store);
}

}  // namespace detail

}  // namespace scheduler
