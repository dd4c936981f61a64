/*
 * Builds the wording of read errors as plain strings. The found_ functions describe the offending
 * value, and their result fits the `found` argument of invalid_type and invalid_value; the
 * remaining functions give complete messages of their own.
 */
#include "json/error.h"

#include <fmt/format.h>

#include "json/number_format.h"

namespace json {

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// `names` must hold at least `count` entries. One name stands alone, two read "`a` or `b`", and
// three read "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, const char* const* names, std::size_t count) {
  std::string list;
  if (count == 0) return fmt::format("unknown variant `{}`, there are no variants", name);
  if (count == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, list);
}

std::string found_unsigned(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string found_signed(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string found_float(double v) { return fmt::format("floating point `{}`", format_display_float(v)); }
std::string found_bool(bool b) { return fmt::format("boolean `{}`", b ? "true" : "false"); }

std::string found_string(std::string_view s) {
  std::string out = "string \"";
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; the unsigned copy keeps multi-byte UTF-8 text out of the escapes.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace json
