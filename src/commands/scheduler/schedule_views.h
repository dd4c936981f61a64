#pragma once

// The page's forms of stored schedules and runs. A view names the schedule's server; one reply's
// views share one read of the server registry.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/models/schedule_requests.h"

namespace scheduler {

// Server names by id, read once from the registry (an unreadable registry names no server).
class ServerNames {
 public:
  static ServerNames load();
  std::optional<std::string> find(std::string_view id) const;

 private:
  std::unordered_map<std::string, std::string> names_;
};

ScheduleView build_schedule_view(const ScheduleEntry& entry, const ServerNames& names);
ScheduleView build_schedule_view(const ScheduleEntry& entry);  // reads the registry
ScheduleRunView build_schedule_run_view(const ScheduleRunRecord& record, const ServerNames& names);

// One view per entry or record, in order; the names are read once for all of them.
std::vector<ScheduleView> collect_schedule_views(std::vector<ScheduleEntry> entries, const scheduler::ServerNames& names);
std::vector<ScheduleRunView> collect_history_views(std::vector<ScheduleRunRecord> records,
                                                   const scheduler::ServerNames& names);

}  // namespace scheduler
