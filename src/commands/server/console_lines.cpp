// The console line splitter apart from the pipes and the log, so that it builds (and is fuzzed)
// alone.

#include "commands/server/console_lines.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "common/utf8.h"

namespace server {
namespace {

// A finished line as it goes to the log: without its line end, ill-formed UTF-8 replaced, cut.
std::string finish_line(std::string line, bool had_line_feed) {
  if (had_line_feed && line.ends_with('\r')) line.pop_back();
  if (!utf8::valid(line)) line = utf8::sanitize(line);
  return cut_console_line(std::move(line));
}

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string cut_console_line(std::string line) {
  if (line.size() <= kConsoleLineLimit) return line;
  std::size_t keep = kConsoleLineLimit - kConsoleLineCut.size();
  while (keep > 0 && continues_character(line[keep])) --keep;
  line.resize(keep);
  line += kConsoleLineCut;
  return line;
}

void ConsoleLineSplitter::feed(std::string_view chunk, std::vector<std::string>& lines) {
  std::vector<std::string_view> views;
  feed(chunk, views);
  lines.insert(lines.end(), views.begin(), views.end());
}

void ConsoleLineSplitter::feed(std::string_view chunk, std::vector<std::string_view>& lines) {
  held_.clear();
  auto feed = chunk.find('\n');
  if (feed == std::string_view::npos) {
    take_partial(chunk, lines);
    return;
  }
  if (cut_) {
    cut_ = false;
    chunk.remove_prefix(feed + 1);
    feed = chunk.find('\n');
  } else if (!partial_.empty()) {
    partial_.append(chunk.substr(0, feed));
    chunk.remove_prefix(feed + 1);
    lines.push_back(held_.emplace_back(finish_line(std::exchange(partial_, {}), true)));
    feed = chunk.find('\n');
  }
  // The lines wholly inside the chunk are valid UTF-8 together or not at all (a line feed never
  // falls inside a character), so one check covers them all.
  const std::string_view whole = chunk.substr(0, chunk.rfind('\n') + 1);
  const bool valid = utf8::valid(whole);
  for (; feed != std::string_view::npos; feed = chunk.find('\n')) {
    std::string_view line = chunk.substr(0, feed);
    chunk.remove_prefix(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool line_valid = valid || utf8::valid(line);
    if (line_valid && line.size() <= kConsoleLineLimit) {
      lines.push_back(line);
    } else {
      lines.push_back(held_.emplace_back(cut_console_line(line_valid ? std::string(line) : utf8::sanitize(line))));
    }
  }
  take_partial(chunk, lines);
}

void ConsoleLineSplitter::take_partial(std::string_view rest, std::vector<std::string_view>& lines) {
  if (cut_) return;
  // One byte more than a line and the carriage return that may end it shows the line is too long
  // whatever follows: it is cut now, and the same way as when it had come in one piece.
  constexpr std::size_t kEnough = kConsoleLineLimit + 2;
  partial_.append(rest.substr(0, kEnough - std::min(partial_.size(), kEnough)));
  if (partial_.size() < kEnough) return;
  lines.push_back(held_.emplace_back(finish_line(std::exchange(partial_, {}), false)));
  cut_ = true;
}

std::optional<std::string> ConsoleLineSplitter::finish() {
  if (std::exchange(cut_, false) || partial_.empty()) return std::nullopt;
  return finish_line(std::exchange(partial_, {}), false);
}

std::vector<std::string> collect_last_console_lines(std::string_view text, std::size_t n) {
  auto lines = common::split_lines(text);
  std::vector<std::string> newest_first;
  for (auto it = lines.rbegin(); it != lines.rend() && newest_first.size() < n; ++it) {
    newest_first.emplace_back(*it);
  }
  return newest_first;
}

}  // namespace server
