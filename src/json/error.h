#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace json {

// A reading failure. `positioned` tells whether the text already carries "at line L column C";
// errors raised while visiting a value get the position of the enclosing read, once.
struct ReadError {
  std::string message;
  bool positioned = false;
};

using ReadResult = std::expected<void, ReadError>;

inline std::unexpected<ReadError> fail(std::string message) {
  return std::unexpected(ReadError{std::move(message), false});
}

// The texts of a failed read, as the user sees them.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view name, const char* const* names, std::size_t count);

// The "found" side of an error: "integer `5`", "floating point `2048.0`", "string \"x\"" ...
std::string found_unsigned(std::uint64_t v);
std::string found_signed(std::int64_t v);
std::string found_float(double v);
std::string found_string(std::string_view s);
std::string found_bool(bool b);

}  // namespace json
