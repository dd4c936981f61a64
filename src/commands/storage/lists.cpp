#include "commands/storage/lists.h"

#include "common/text.h"

namespace storage {

namespace {

// Splits at every '.', calling `piece` for each (an empty text is one empty piece).
template <class F>
void for_each_piece(std::string_view text, F&& piece) {
  while (true) {
    std::size_t dot = text.find('.');
    piece(text.substr(0, dot));
    if (dot == std::string_view::npos) return;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::uint32_t> read_version_number(std::string_view piece) {
  auto value = common::read_unsigned_decimal(piece);
  if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::vector<std::uint32_t> parse_version_numbers(std::string_view text) {
  std::vector<std::uint32_t> out;
  for_each_piece(text, [&](std::string_view piece) { out.push_back(read_version_number(piece).value_or(0)); });
  return out;
}

std::optional<std::vector<std::uint32_t>> parse_version_numbers_strict(std::string_view text) {
  std::vector<std::uint32_t> out;
  bool ok = true;
  for_each_piece(text, [&](std::string_view piece) {
    if (!ok) return;
    auto n = read_version_number(piece);
    if (n) {
      out.push_back(*n);
    } else {
      ok = false;
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::uint32_t> next_version_number(VersionNumberSteps& steps) {
  while (!steps.done) {
    std::size_t dot = steps.rest.find('.');
    std::string_view piece = steps.rest.substr(0, dot);
    if (dot == std::string_view::npos) {
      steps.done = true;
    } else {
      steps.rest.remove_prefix(dot + 1);
    }
    if (auto n = read_version_number(piece)) return n;
  }
  return std::nullopt;
}

VersionTriple parse_version_triple(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for_each_piece(text, [&](std::string_view piece) {
    if (i < 3) parts[i] = read_version_number(piece).value_or(0);
    ++i;
  });
  return {parts[0], parts[1], parts[2]};
}

}  // namespace storage
