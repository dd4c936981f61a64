#pragma once

// A server's console output cut into lines, apart from the pipes, the log file and the events.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A console line holds at most this many bytes, in the log and in the events alike: a server that
// prints without line feeds (a progress bar, a binary blob) would otherwise grow one line until
// the program's memory ran out.
inline constexpr std::size_t kConsoleLineLimit = 64 * 1024;
// Ends a line that was cut, within the limit.
inline constexpr std::string_view kConsoleLineCut = " … (64 KiB를 넘는 줄이라 뒷부분을 생략했습니다)";

// The line as kept: a longer one becomes its first characters and the cut mark, together within
// the limit. The line is UTF-8; only what lies past the cut may be ill-formed or cut short.
std::string cut_console_line(std::string line);

// A stream's bytes cut into console lines: each up to its line feed, without it and a carriage
// return before it; ill-formed UTF-8 becomes U+FFFD; a line longer than the limit is cut (and
// handed on as soon as it is, its rest up to the line feed dropped unread).
class ConsoleLineSplitter {
 public:
  // Appends the lines that this chunk completes.
  void feed(std::string_view chunk, std::vector<std::string>& lines);
  // The same as views, valid until the next call and while `chunk` lives: most point into the
  // chunk itself, so a flood's lines are cut without a copy each.
  void feed(std::string_view chunk, std::vector<std::string_view>& lines);
  // At the end of the stream: what follows the last line feed as a last line, none when nothing.
  std::optional<std::string> finish();

 private:
  // Bytes past the limit are never taken in, so a line without end costs no more than that.
  void take_partial(std::string_view rest, std::vector<std::string_view>& lines);

  std::string partial_;
  // The current line was cut and handed on: what is left of it up to its line feed is dropped.
  bool cut_ = false;
  // The lines that are not the chunk's own bytes: the one that ends the last chunk's rest, and
  // those whose ill-formed UTF-8 was replaced.
  std::deque<std::string> held_;
};

// At most n lines from the end of the text, newest first.
std::vector<std::string> collect_last_console_lines(std::string_view text, std::size_t n);

}  // namespace server
