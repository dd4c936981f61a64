#pragma once

// The fixed orders in which the back end hands lists to the page or works through them. Every
// ordering sorts in place and is stable: elements with equal keys keep their order.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/models/schedule_records.h"

namespace storage {

// `modifiedAt` descending as text; files without a time go last, in their listed order.
void sort_log_files_newest_first(std::vector<LogFileEntry>& files);
// `id` descending as text: the id's own layout decides, not the time it holds; of two backups of
// one stamp, the higher suffix ("-2", "-10") first.
void sort_backups_newest_first(std::vector<BackupEntry>& backups);
// `name` ascending, bytewise.
void sort_worlds_by_name(std::vector<WorldEntry>& worlds);
// `majorVersion` descending, then `path` ascending, bytewise.
void sort_java_installations(std::vector<JavaInstallation>& installations);

// Drops each text equal to the one just before it (after a sort: every repeat).
void remove_adjacent_repeats(std::vector<std::string>& texts);

// `nextRunAtUtc` ascending; entries without a next run before all others.
void sort_schedules_by_next_run(std::vector<ScheduleEntry>& entries);

void sort_weekdays(std::vector<std::uint8_t>& weekdays);                  // ascending
void sort_announcement_offsets(std::vector<std::uint64_t>& offsets);      // largest first

}  // namespace storage
