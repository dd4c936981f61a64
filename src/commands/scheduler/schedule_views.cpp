/*
 * Copies stored schedules and run records into the views shown on the page, adding the server's
 * name to each. The names come from a `ServerNames` snapshot that the caller loads once and passes
 * to the builders, so a whole list costs one registry read. An id missing from the snapshot leaves
 * the view without a name and does not fail the build.
 */
#include "commands/scheduler/schedule_views.h"

#include "commands/models/server_instance.h"
#include "commands/storage/registry.h"

namespace scheduler {

// A failed registry read leaves the map empty, so every later `find` returns none and no error
// reaches the caller. The snapshot does not follow renames made after it was loaded.
ServerNames ServerNames::load() {
  ServerNames out;
  if (auto servers = storage::load_servers()) {
    // The first record of an id is the one a lookup by id finds.
    for (const ServerInstance& server : *servers) out.names_.try_emplace(server.id, server.name);
  }
  return out;
}

std::optional<std::string> ServerNames::find(std::string_view id) const {
  // The map is keyed by std::string without a transparent hash, so the view must be copied into a
  // string for the lookup.
  auto it = names_.find(std::string(id));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

ScheduleView build_schedule_view(const ScheduleEntry& entry, const ServerNames& names) {
  ScheduleView view;
  view.id = entry.id;
  view.serverId = entry.serverId;
  view.serverName = names.find(entry.serverId);
  view.action = entry.action;
  // An older entry without a trigger shows as a one-time run at its scheduled time.
  view.trigger = entry.trigger ? *entry.trigger : ScheduleTrigger(AtTrigger{entry.scheduledAtUtc});
  view.nextRunAt = entry.nextRunAtUtc;
  view.createdAt = entry.createdAtUtc;
  view.updatedAt = entry.updatedAtUtc;
  view.enabled = entry.enabled;
  view.announcement = {entry.announcements.enabled, entry.announcements.offsetsSeconds,
                       entry.announcements.messageTemplate};
  view.backupAfterStop = entry.backupAfterStop;
  view.playerPolicy = entry.playerPolicy.mode;
  view.playerDelayMinutes = entry.playerPolicy.delayMinutes;
  view.maxPlayerDelays = entry.playerPolicy.maxDelays;
  view.delayCount = entry.deferCount;
  view.missedRunGraceMinutes = entry.missedGraceMinutes;
  // The grouped last result exists only once a run result has been recorded; its time, message and
  // error are copied as they stand.
  if (entry.lastRunResult) {
    view.lastResult = ScheduleLastResult{*entry.lastRunResult, entry.lastRunAtUtc, entry.lastMessage, entry.lastError};
  }
  // Set outside the condition, so an error shows even when the entry has no run result.
  view.lastError = entry.lastError;
  return view;
}

// Loads the registry on each call; for several entries, load the names once and use the other
// overload.
ScheduleView build_schedule_view(const ScheduleEntry& entry) { return build_schedule_view(entry, ServerNames::load()); }

ScheduleRunView build_schedule_run_view(const ScheduleRunRecord& record, const ServerNames& names) {
  ScheduleRunView view;
  view.id = record.id;
  view.scheduleId = record.scheduleId;
  view.serverId = record.serverId;
  view.serverName = names.find(record.serverId);
  view.action = record.action;
  view.status = record.status;
  view.scheduledAt = record.scheduledForUtc;
  view.startedAt = record.startedAtUtc;
  view.finishedAt = record.finishedAtUtc;
  view.message = record.message;
  view.error = record.error;
  view.delayCount = record.delayCount;
  return view;
}

// Views keep the order of the entries, and the one `names` snapshot serves them all.
std::vector<ScheduleView> collect_schedule_views(std::vector<ScheduleEntry> entries, const ServerNames& names) {
  std::vector<ScheduleView> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(build_schedule_view(entry, names));
  return out;
}

std::vector<ScheduleRunView> collect_history_views(std::vector<ScheduleRunRecord> records,
                                                   const ServerNames& names) {
  std::vector<ScheduleRunView> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(build_schedule_run_view(record, names));
  return out;
}

}  // namespace scheduler
