#pragma once

// "schedules.json": where it lies, how it is read (older forms, repairs) and written (atomically),
// and the lock that orders every read and read-modify-write of it. The parsed store is kept in
// memory and the file read again only when it changed (another inode, size or time) since this
// program last read or wrote it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/models/schedule_records.h"

struct AppState;

namespace scheduler {

// The store file in the data folder.
std::expected<std::filesystem::path, std::string> schedule_store_path();

// Reads the store (or its previous copy when the store file is missing, or the default store),
// clamps its numbers, normalises announcements, gives enabled entries their next run or disables
// them, trims the history. Writes nothing.
std::expected<ScheduleStore, std::string> load_schedule_store(const std::filesystem::path& path);

// Writes the store as pretty JSON through a temporary file and an atomic rename.
std::expected<void, std::string> save_schedule_store(const std::filesystem::path& path, const ScheduleStore& store);

// Reads the store under the store lock (released before returning).
std::expected<ScheduleStore, std::string> lock_schedule_store(AppState& state);
// The same without a copy, for readers that only look (the engine's tick, the tray, counts).
std::expected<std::shared_ptr<const ScheduleStore>, std::string> read_schedule_store(AppState& state);

// The writer protocol: under the store lock, load, apply `change`, set the schema version, trim the
// history and save. A failure of `change` saves nothing and is returned unchanged.
template <class R>
std::expected<R, std::string> modify_schedule_store(AppState& state,
                                                    const std::function<std::expected<R, std::string>(ScheduleStore&)>& change);

// Test seam: after `skip` more saves, the next `count` saves fail with the move-into-place text
// before touching the disk.
void fail_next_saves_for_test(int count, int skip = 0);

namespace detail {
std::expected<void, std::string> modify_store(AppState& state,
                                              const std::function<std::expected<void, std::string>(ScheduleStore&)>& change);
}

template <class R>
std::expected<R, std::string> modify_schedule_store(AppState& state,
                                                    const std::function<std::expected<R, std::string>(ScheduleStore&)>& change) {
  std::optional<R> out;
  auto done = detail::modify_store(state, [&](ScheduleStore& store) -> std::expected<void, std::string> {
    auto r = change(store);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*out);
}

}  // namespace scheduler
