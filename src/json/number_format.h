#pragma once

#include <string>

namespace json {

// A float as written into JSON: the shortest digits that read back to the same value, plain decimal
// while at most 16 digits stand before the point and at most 5 zeros after it (whole values with
// ".0"), exponent form beyond that ("1e16", "1.5e-7"); a value that is not finite is "null".
std::string format_json_float(double v);

// A float inside an error's "found" side: shortest digits, always plain decimal, ".0" on whole values.
std::string format_display_float(double v);

}  // namespace json
