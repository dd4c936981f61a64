#pragma once

// Version texts read as numbers. Texts compare byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// A piece of a version text as a number: digits only, at most one '+' before them, and a value of
// at most 4294967295. Anything else ("", "+", "-1", "1a", " 1") reads as nothing.
std::optional<std::uint32_t> read_version_number(std::string_view piece);

// The text split at every '.', one number per piece, 0 for a piece that does not read.
std::vector<std::uint32_t> parse_version_numbers(std::string_view text);

// The same split; nothing when any piece does not read.
std::optional<std::vector<std::uint32_t>> parse_version_numbers_strict(std::string_view text);

// The step of `next_version_number` over the pieces of a version text.
struct VersionNumberSteps {
  explicit VersionNumberSteps(std::string_view text) : rest(text) {}
  std::string_view rest;
  bool done = false;
};

// The number of the next piece that reads as one; nothing once the pieces are used up.
std::optional<std::uint32_t> next_version_number(VersionNumberSteps& steps);

// A core version's ordering and filter key: the first three pieces as (major, minor, patch), a
// piece that does not read or is missing counting 0. Never fails.
struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};
VersionTriple parse_version_triple(std::string_view text);

}  // namespace storage
