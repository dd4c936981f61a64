#pragma once

// Minecraft and loader version texts ("1.20.4", "1.21", "26.1"): the number one piece stands for,
// the walk over the pieces, the two readings of a text as (major, minor, patch) (leniently, as the
// core lists' ordering and filter key; exactly, as the market takes a release's name), and the one
// newest-first order of a list of them, and the plain form a version text must have to go into a
// service's request path or a file name. Pieces are the texts between '.'s; an empty text is one
// empty piece.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// A piece of a version text as a number: digits only, at most one '+' before them, and a value of
// at most 4294967295. Anything else ("", "+", "-1", "1a", " 1") reads as nothing.
std::optional<std::uint32_t> read_version_number(std::string_view piece);

// The walk over the pieces of a version text (`next_version_number` takes its steps).
struct VersionNumberSteps {
  explicit VersionNumberSteps(std::string_view text) : rest(text) {}
  std::string_view rest;
  bool done = false;
};

// The number of the next piece that reads as one; nothing once the pieces are used up.
std::optional<std::uint32_t> next_version_number(VersionNumberSteps& steps);

struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// The lenient reading: the first three pieces, a piece that does not read or is missing counting 0.
// Never fails.
VersionTriple parse_version_triple(std::string_view text);

// The exact reading: two or three pieces, each ASCII digits alone (no '+') of at most 4294967295;
// a missing patch is 0. Anything else ("1", "1.20.", "1.20.1.2", "1.20-pre1", " 1.20") is nothing.
std::optional<VersionTriple> parse_minecraft_version(std::string_view text);

// Newest first by `parse_version_triple`; unreadable pieces count 0, so every text has a key.
// Stable: texts of one key keep their order.
void sort_versions_descending(std::vector<std::string>& versions);

// A version text (a Minecraft version, a loader's or a build) that goes into a request path or a
// file path must be plain, so that it cannot change the path: 1 to 64 of ASCII letters, digits,
// '.', '_', '+', '-'.
inline constexpr std::string_view kVersionFormatText = "Minecraft 버전 형식이 올바르지 않습니다.";
bool is_plain_version(std::string_view version);
std::expected<void, std::string> require_plain_version(std::string_view version);

}  // namespace storage
