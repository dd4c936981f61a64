// The text of "server.properties", apart from the file and the registry, so that these readers
// build (and are fuzzed) alone.

#include "commands/files/server_properties.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "common/text.h"

namespace files {
namespace {

// The key of a line that carries an entry, trimmed; none for blank lines, comments and lines
// without "=".
std::optional<std::string_view> entry_key(std::string_view line, std::string_view* value = nullptr) {
  const std::string_view trimmed = common::trim(line);
  if (trimmed.empty() || trimmed.starts_with('#')) return std::nullopt;
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (value) *value = common::trim(trimmed.substr(equals + 1));
  return common::trim(trimmed.substr(0, equals));
}

}  // namespace

PropertyMap parse_server_properties(std::string_view text) {
  PropertyMap entries;
  for (std::string_view line : common::split_lines(text)) {
    std::string_view value;
    if (auto key = entry_key(line, &value)) entries[std::string(*key)] = std::string(value);
  }
  return entries;
}

std::string rewrite_server_properties(std::string_view text, const PropertyMap& properties) {
  std::set<std::string_view> written;
  std::string out;
  for (std::string_view line : common::split_lines(text)) {
    auto key = entry_key(line);
    auto saved = key ? properties.find(std::string(*key)) : properties.end();
    if (saved == properties.end()) {
      out.append(line);
    } else {
      out += fmt::format("{}={}", saved->first, saved->second);
      written.insert(saved->first);
    }
    out += '\n';
  }
  for (const auto& [key, value] : properties) {
    if (!written.contains(key)) out += fmt::format("{}={}\n", key, value);
  }
  if (out.empty()) out.push_back('\n');  // no lines: the one final line feed
  return out;
}

bool java_reads_as_written(std::string_view value) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') continue;
    if (i + 1 == value.size()) return false;  // a line continuation
    if (value[i + 1] == 'u') {
      if (value.size() - i < 6 || !std::ranges::all_of(value.substr(i + 2, 4), hex)) return false;
      i += 5;
    } else {
      ++i;  // an escaped character, a backslash included
    }
  }
  return true;
}

bool holds_value(std::string_view text, std::string_view key, std::string_view value) {
  bool held = false;
  for (std::string_view line : common::split_lines(text)) {
    auto line_key = entry_key(line);
    if (!line_key || *line_key != key) continue;
    if (common::trim_start(line.substr(line.find('=') + 1)) != value) return false;
    held = true;
  }
  return held;
}

std::optional<std::uint16_t> read_port_value(std::string_view value) {
  auto number = common::read_unsigned_decimal(value);
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

}  // namespace files
