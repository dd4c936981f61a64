// The console line splitter on any bytes cut anywhere: every cut of a stream into reads gives the
// same lines as the stream read at once, each valid UTF-8, without line feeds, within the line
// limit, and equal to the stream's own line (cut at the limit) where that was valid UTF-8 already.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/server/console_lines.h"
#include "common/utf8.h"

namespace {

std::vector<std::string> split_in_reads(std::string_view bytes, const std::vector<std::size_t>& reads) {
  server::ConsoleLineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t length : reads) {
    const std::size_t n = std::min(length, bytes.size());
    splitter.feed(bytes.substr(0, n), lines);
    bytes.remove_prefix(n);
  }
  splitter.feed(bytes, lines);
  if (auto last = splitter.finish()) lines.push_back(std::move(*last));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::size_t> reads(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  for (auto& length : reads) length = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  const auto whole = split_in_reads(bytes, {});
  if (split_in_reads(bytes, reads) != whole) std::abort();
  // One byte per read: every multi-byte character and every CR LF is cut.
  if (split_in_reads(bytes, std::vector<std::size_t>(bytes.size(), 1)) != whole) std::abort();

  // The stream's own lines: up to each line feed (a CR before it dropped), then what is left.
  std::vector<std::string> own;
  std::string_view rest = bytes;
  for (auto feed = rest.find('\n'); feed != std::string_view::npos; feed = rest.find('\n')) {
    std::string_view line = rest.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    own.emplace_back(line);
    rest.remove_prefix(feed + 1);
  }
  if (!rest.empty()) own.emplace_back(rest);
  if (own.size() != whole.size()) std::abort();
  for (std::size_t i = 0; i < own.size(); ++i) {
    const std::string& line = whole[i];
    if (!utf8::valid(line) || line.find('\n') != std::string::npos) std::abort();
    if (line != server::cut_console_line(utf8::valid(own[i]) ? own[i] : utf8::sanitize(own[i]))) std::abort();
    if (line.size() > server::kConsoleLineLimit) std::abort();
  }

  const auto newest = server::collect_last_console_lines(bytes, 5);
  if (newest.size() > 5) std::abort();
  return 0;
}
