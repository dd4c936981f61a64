// "server.properties" read and rewritten from any bytes: the text read, rewritten with its own
// entries and with edits as the settings form saves them, then read again. Every line that carries
// no saved key stays byte for byte, and reading the rewritten text gives the entries plus the edits.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files/server_properties.h"
#include "common/text.h"

namespace {

// The text cut at its line feeds only: each line exactly as the rewrite appended it.
std::vector<std::string_view> raw_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) std::abort();  // the rewrite ends every line
    lines.push_back(text.substr(0, feed));
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// The rewrite against its description: the lines in order, saved keys as "key=value", then the
// keys the text lacks in key order, one final line feed.
void check_rewrite(std::string_view text, const files::PropertyMap& edits) {
  const std::string out = files::rewrite_server_properties(text, edits);
  if (out.empty() || out.back() != '\n') std::abort();
  const auto in = common::split_lines(text);
  const auto written = raw_lines(out);
  if (in.empty()) {
    if (edits.empty() && out != "\n") std::abort();
  }
  std::size_t at = 0;
  files::PropertyMap missing = edits;
  for (std::string_view line : in) {
    if (at >= written.size()) std::abort();
    const auto entry = files::parse_server_properties(line);  // one entry or none
    if (entry.size() > 1) std::abort();
    auto saved = entry.empty() ? edits.end() : edits.find(entry.begin()->first);
    if (saved == edits.end()) {
      if (written[at] != line) std::abort();
    } else {
      if (written[at] != saved->first + "=" + saved->second) std::abort();
      missing.erase(saved->first);
    }
    ++at;
  }
  for (const auto& [key, value] : missing) {
    if (at >= written.size() || written[at] != key + "=" + value) std::abort();
    ++at;
  }
  const std::size_t expected = in.empty() && missing.empty() ? 1 : at;  // "\n" alone is one empty line
  if (written.size() != expected) std::abort();

  // Read again: the old entries, then the edits (as trimmed as any read value).
  files::PropertyMap want = files::parse_server_properties(text);
  for (const auto& [key, value] : edits) want[key] = std::string(common::trim(value));
  if (files::parse_server_properties(out) != want) std::abort();
}

bool allowed_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Edits as the form sends them: keys of the allowed characters, values without line breaks
  // (the save refuses anything else before it rewrites).
  files::PropertyMap edits;
  const int edit_count = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < edit_count; ++i) {
    std::string key = input.ConsumeRandomLengthString(24);
    std::erase_if(key, [](char c) { return !allowed_key_character(c); });
    std::string value = input.ConsumeRandomLengthString(40);
    std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
    if (!key.empty()) edits[key] = value;
  }
  const std::string text = input.ConsumeRemainingBytesAsString();

  const files::PropertyMap entries = files::parse_server_properties(text);
  check_rewrite(text, {});
  check_rewrite(text, entries);
  check_rewrite(text, edits);
  for (const auto& [key, value] : entries) {
    if (key.find('=') != std::string::npos || key.find('\n') != std::string::npos) std::abort();
    (void)files::read_port_value(value);
  }
  return 0;
}
