#pragma once

// A server's console output cut into lines, apart from the pipes, the log file and the events.

#include <cstddef>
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
  // At the end of the stream: what follows the last line feed as a last line, none when nothing.
  std::optional<std::string> finish();

 private:
  std::string partial_;
};

// At most n lines from the end of the text, newest first.
std::vector<std::string> collect_last_console_lines(std::string_view text, std::size_t n);

}  // namespace server
