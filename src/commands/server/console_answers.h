#pragma once

// The console lines that answer a "list" the program sent itself (the players tab asks every few
// seconds): the log keeps them, the page's console leaves them out. A "list" the user sends from
// the console is echoed into the log ("> list") before it is written into the server, and a server
// answers its input in order, so an answer with no echoed ask before it is the program's.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/regex.h"

namespace server {

// The text without ANSI escape sequences (colours, cursor moves).
std::string strip_ansi(std::string_view text);

// The one-line answer to "list" of every vanilla-based server ("There are 1 of a max of 20 players
// online: Steve"); groups: online, maximum, the names. Compiled once.
const std::expected<common::Regex, std::string>& list_reply_pattern();

// What one console line is to the program's own "list" asks.
class ConsoleAnswers {
 public:
  // True for a line that answers a "list" the program sent, taking the line into account either way.
  bool program_answer(std::string_view line);

 private:
  // The user's echoed asks not answered yet: "list" asks, and commands of any kind (a proxy
  // answers "list" as it answers any command it does not know).
  std::size_t user_lists_ = 0;
  std::size_t user_commands_ = 0;
};

class ConsoleLog;

// One running server's answers, and the order of its console's appends to the log: the log and
// the answers see the lines in one order.
struct ConsoleMarks {
  std::mutex mutex;
  ConsoleAnswers answers;
  // The run's console log, where a command's echo goes.
  std::shared_ptr<const ConsoleLog> log;
};

}  // namespace server
