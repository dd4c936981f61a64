#pragma once

// When a schedule runs: the first run of a request, the next run of a stored entry, and the
// announcement settings kept within their limits. Pure computations; "now" comes from the caller.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/schedule_records.h"

namespace scheduler {

// A time of day as "%H:%M:%S", failing that "%H:%M"; none when neither reads.
std::optional<std::chrono::seconds> parse_time_of_day(std::string_view text);
// The same, or "반복 예약 시각은 HH:mm 또는 HH:mm:ss 형식이어야 합니다.".
std::expected<std::chrono::seconds, std::string> require_time_of_day(std::string_view text);

// The next run after `reference` of a daily schedule at `time_of_day` in the zone named `zone`.
std::expected<UtcTime, std::string> next_daily_run(UtcTime reference, std::chrono::seconds time_of_day,
                                                   std::string_view zone);
// The same on the given weekdays, Sunday 0 to Saturday 6.
std::expected<UtcTime, std::string> next_weekly_run(UtcTime reference, std::chrono::seconds time_of_day,
                                                    std::span<const std::uint8_t> weekdays, std::string_view zone);

// Weekday numbers: sorted ascending (stable), and a copy with every 0 (the older Sunday) turned
// into 7, without a range check.
void sort_weekdays(std::vector<std::uint8_t>& weekdays);
std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days);

// The next run strictly after `reference`, none when the entry does not repeat.
std::expected<std::optional<UtcTime>, std::string> compute_next_run(const ScheduleEntry& entry, UtcTime reference);

// Sorts announcement offsets in place, largest first (stable).
void sort_announcement_offsets(std::vector<std::uint64_t>& offsets);
// Offsets: no 0, largest first, no duplicates, at most 32; a blank template becomes the default;
// the template sanitised. `enabled` is left as it is.
void normalize_announcements(AnnouncementSettings& settings);
// CR and LF become blanks; cut after 512 Unicode scalar values.
std::string sanitize_announcement_text(std::string_view text);

// The UTC offset, in whole minutes truncated toward zero, of the zone at that instant.
std::expected<std::int32_t, std::string> zone_offset_minutes(std::string_view zone, UtcTime at);

}  // namespace scheduler
