#pragma once

// A server's console output cut into lines, apart from the pipes, the log file and the events.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A stream's bytes cut into console lines: each up to its line feed, without it and a carriage
// return before it; ill-formed UTF-8 becomes U+FFFD.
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
  std::string partial_;
  // The lines that are not the chunk's own bytes: the one that ends the last chunk's rest, and
  // those whose ill-formed UTF-8 was replaced.
  std::deque<std::string> held_;
};

// At most n lines from the end of the text, newest first.
std::vector<std::string> collect_last_console_lines(std::string_view text, std::size_t n);

}  // namespace server
