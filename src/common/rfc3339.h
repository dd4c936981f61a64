#pragma once

// Instants as RFC 3339 texts: the UTC form that schedule records carry, and the lenient reader
// that takes what older files and the page send.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace common::rfc3339 {

// ".250", ".250100", ".250100300" or nothing: 3, 6 or 9 digits, only when the part is not zero.
std::string fraction_text(std::int64_t nanoseconds);

// "2025-03-01T00:00:00Z", with the fraction rule above.
std::string utc_text(clock::time_point instant);

// An RFC 3339 date-time with an offset, converted to UTC. Also taken: a lower-case "t" or a blank
// as the separator, a lower-case "z", "UTC" in any case for the offset, blanks before the offset
// and at the end. Fails with the parser's message ("premature end of input", "input is out of
// range" ...); an instant the nanosecond type cannot hold (before 1677, after 2262) is out of range.
std::expected<clock::time_point, std::string> parse(std::string_view text);

}  // namespace common::rfc3339
