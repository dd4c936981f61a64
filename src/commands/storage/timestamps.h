#pragma once

// The clock texts that records and file names carry, and record ids.

#include <chrono>
#include <string>
#include <string_view>

namespace storage {

// The current local time in RFC 3339 with the local offset ("2024-05-01T13:45:12.250+09:00"): a
// fraction only when the sub-second part is not zero (3, 6 or 9 digits), the offset never as Z.
std::string now_rfc3339();

// The current local time as "%Y%m%d-%H%M%S", for file and folder names.
std::string timestamp_text();

// The same two forms of a given instant, in the local time zone.
std::string rfc3339_local(std::chrono::sys_time<std::chrono::nanoseconds> instant);
std::string timestamp_text_of(std::chrono::sys_time<std::chrono::nanoseconds> instant);
// "%m-%d %H:%M" in the local time zone ("05-14 03:00").
std::string month_day_minute_local(std::chrono::sys_time<std::chrono::nanoseconds> instant);

// A name as an id part: ASCII letters lower-cased; digits, "_" and "-" kept; white space and "."
// turned into "-"; everything else dropped; "-" trimmed at both ends; "server" when nothing is left.
std::string slugify_name(std::string_view name);

// "{slug}-{Unix milliseconds}"; unique within the process (see the .cpp).
std::string make_timestamped_id(std::string_view name);

}  // namespace storage
