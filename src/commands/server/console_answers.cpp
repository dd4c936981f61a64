#include "commands/server/console_answers.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace server {
namespace {

using Compiled = std::expected<common::Regex, std::string>;

const Compiled& ansi_pattern() {
  static const Compiled pattern = common::Regex::compile("\\x1b\\[[0-9;]*[A-Za-z]");
  return pattern;
}

// What a proxy prints for a command it does not know, "list" among them: Velocity (older builds
// without the full stop), BungeeCord and Waterfall.
constexpr std::array<std::string_view, 2> kUnknownCommand{"This command does not exist.", "Command not found"};

// The message of a line after its logger's head: "[12:00:00 INFO]: " (Paper, Velocity),
// "[12:00:00] [Server thread/INFO]: " (vanilla, Fabric), "... [minecraft/DedicatedServer]: " (Forge),
// "12:00:00 [INFO] " (BungeeCord).
std::string_view message_of(std::string_view line) {
  if (auto head = line.find("]: "); head != std::string_view::npos) return line.substr(head + 3);
  if (auto head = line.find("] "); head != std::string_view::npos) return line.substr(head + 2);
  return line;
}

// "list", "/list", "minecraft:list uuids" …: the first word of the command, the way the servers
// take it.
bool is_list_command(std::string_view command) {
  command = common::trim(command);
  if (command.starts_with('/')) command.remove_prefix(1);
  if (command.starts_with("minecraft:")) command.remove_prefix(10);
  const std::string_view word = command.substr(0, command.find(' '));
  return common::ascii_iequals(word, "list");
}

bool is_list_answer(std::string_view line) {
  // Cheap before the pattern: a flood's lines are nearly all something else.
  if (!common::ascii_icontains(line, "of a max of")) return false;
  const auto& pattern = list_reply_pattern();
  if (!pattern) return false;
  const std::string plain = strip_ansi(line);
  // At the message's start only: a player who says the words in the chat does not answer.
  auto m = pattern->search(message_of(plain));
  return m && m->begin == 0;
}

bool is_unknown_command_answer(std::string_view line) {
  if (line.find("ommand") == std::string_view::npos) return false;
  const std::string plain = strip_ansi(line);
  std::string_view message = common::trim(message_of(plain));
  if (message.ends_with('.') && !message.ends_with("exist.")) message.remove_suffix(1);
  return std::ranges::find(kUnknownCommand, message) != kUnknownCommand.end();
}

}  // namespace

std::string strip_ansi(std::string_view text) {
  const auto& ansi = ansi_pattern();
  if (!ansi) return std::string(text);
  std::string out;
  std::size_t kept = 0;
  common::MatchSteps steps(*ansi, text);
  while (auto m = steps.next()) {
    out.append(text.substr(kept, m->begin - kept));
    kept = m->end;
  }
  out.append(text.substr(kept));
  return out;
}

const std::expected<common::Regex, std::string>& list_reply_pattern() {
  static const Compiled pattern = common::Regex::compile(
      "(?i)There\\s+(?:are|is)\\s+(\\d+)\\s+of\\s+a\\s+max\\s+of\\s+(\\d+)\\s+players?\\s+online:?\\s*(.*)$");
  return pattern;
}

bool ConsoleAnswers::program_answer(std::string_view line) {
  if (line.starts_with("> ")) {
    ++user_commands_;
    if (is_list_command(line.substr(2))) ++user_lists_;
    return false;
  }
  if (is_list_answer(line)) {
    if (user_lists_ == 0) return true;
    --user_lists_;
    return false;
  }
  if (is_unknown_command_answer(line)) {
    if (user_commands_ == 0) return true;
    --user_commands_;
    return false;
  }
  // A proxy answers a command it knows with lines of its own: a command the user sent before
  // this line has had its answer, and the next "not found" is the program's.
  user_commands_ = 0;
  return false;
}

}  // namespace server
