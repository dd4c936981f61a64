/*
 * Splits version texts at their dots and turns the pieces into numbers. One walker hands out the
 * pieces, and both readings of a whole version build on it: the lenient one supplies the sort key,
 * while the exact one gives up at the first piece it cannot accept. The plain-form check is
 * separate and looks only at length and characters.
 */
#include "commands/storage/minecraft_versions.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "common/text.h"

namespace storage {

namespace {

// The next piece; nothing once the pieces are used up.
std::optional<std::string_view> next_piece(VersionNumberSteps& steps) {
  // An empty rest may still be a last piece, so the flag ends the walk: "1.20." gives "1", "20"
  // and "".
  if (steps.done) return std::nullopt;
  std::size_t dot = steps.rest.find('.');
  std::string_view piece = steps.rest.substr(0, dot);
  if (dot == std::string_view::npos) {
    steps.done = true;
  } else {
    steps.rest.remove_prefix(dot + 1);
  }
  return piece;
}

bool is_plain_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

}  // namespace

std::optional<std::uint32_t> read_version_number(std::string_view piece) {
  auto value = common::read_unsigned_decimal(piece);
  // Checked before the cast, which would turn 4294967296 into 0.
  if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> next_version_number(VersionNumberSteps& steps) {
  while (auto piece = next_piece(steps)) {
    // Unreadable pieces are skipped here, so "1.x.4" yields 1, then 4.
    if (auto n = read_version_number(*piece)) return n;
  }
  return std::nullopt;
}

VersionTriple parse_version_triple(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  VersionNumberSteps steps(text);
  for (auto& part : parts) {
    auto piece = next_piece(steps);
    if (!piece) break;
    // An unreadable piece keeps its place: "1.x.4" becomes (1, 0, 4).
    part = read_version_number(*piece).value_or(0);
  }
  return {parts[0], parts[1], parts[2]};
}

std::optional<VersionTriple> parse_minecraft_version(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  VersionNumberSteps steps(text);
  while (auto piece = next_piece(steps)) {
    // The count test keeps a fourth piece from being written past the array. The '+' test is
    // needed because read_version_number accepts a leading one.
    if (count == 3 || piece->starts_with('+')) return std::nullopt;
    auto n = read_version_number(*piece);
    if (!n) return std::nullopt;
    parts[count++] = *n;
  }
  if (count < 2) return std::nullopt;
  return VersionTriple{parts[0], parts[1], parts[2]};
}

void sort_versions_descending(std::vector<std::string>& versions) {
  // Each key is read once, not once per comparison.
  if (versions.size() < 2) return;
  std::vector<std::pair<VersionTriple, std::string>> keyed;
  keyed.reserve(versions.size());
  for (auto& version : versions) {
    VersionTriple key = parse_version_triple(version);
    keyed.emplace_back(key, std::move(version));
  }
  // Compares numbers, not text: "1.10" is (1, 10, 0) and goes before "1.9", which is (1, 9, 0).
  std::ranges::stable_sort(keyed, std::greater<>(), &std::pair<VersionTriple, std::string>::first);
  for (std::size_t i = 0; i < versions.size(); ++i) versions[i] = std::move(keyed[i].second);
}

bool is_plain_version(std::string_view version) {
  return !version.empty() && version.size() <= 64 && std::ranges::all_of(version, is_plain_version_char);
}

std::expected<void, std::string> require_plain_version(std::string_view version) {
  if (!is_plain_version(version)) return std::unexpected(std::string(kVersionFormatText));
  return {};
}

}  // namespace storage
