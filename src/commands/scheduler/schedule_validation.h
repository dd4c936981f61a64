#pragma once

// A schedule request checked rule by rule and turned into the entry to store.

#include <expected>
#include <string>

#include "commands/models/schedule_requests.h"

namespace scheduler {

// The new entry (or the update of `stored`) with its first run, or the first rule's text. Reads
// the server registry; writes nothing.
std::expected<ScheduleEntry, std::string> validate_schedule_request(const ScheduleRequest& request, UtcTime now,
                                                                    const ScheduleEntry* stored);

// The older repeat rule mirrored from a trigger, given its first run.
std::expected<RepeatRule, std::string> repeat_rule_of(const ScheduleTrigger& trigger, UtcTime first_run);

}  // namespace scheduler
