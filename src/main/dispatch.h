#pragma once

// The command handler: a command called by name with a JSON object of arguments is answered with
// its compact JSON reply or an error text.
//
// Where a row runs: every command runs as a task, so the window never waits on the disk, the
// network, a child process or a lock that such work holds. A row runs on the event-loop thread only
// when its work needs the window's thread and returns at once: the folder and file pickers, showing,
// hiding and closing the window, and the system opener (which hands its target to another program
// and returns). The exit commands stop the servers on their task; only the final end of the program
// runs on the loop (the shell's `exit` posts it there).
//
// Order: a task's answer is posted to the event loop after the events it emitted, so the page sees
// what a command sent before its answer, never after it.

#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/models/app_handle.h"
#include "commands/models/command_args.h"
#include "json/record.h"

namespace dispatch {

// The compact JSON text of the reply, or the error text.
using Reply = std::expected<std::string, std::string>;
using Responder = std::function<void(Reply)>;

// One call as a command body's row sees it.
class Call {
 public:
  Call(const AppHandle& app, std::string_view command, const nlohmann::json& args, bool raw_payload)
      : app(app), command(command), args_(args), raw_payload_(raw_payload) {}

  // A required argument; a missing key or a value that does not read gives the handler's text.
  template <class T>
  std::expected<T, std::string> arg(const char* key) const {
    if (raw_payload_) return std::unexpected(raw_payload_text(key));
    return read_arg<T>(args_, command, key);
  }

  // An optional argument: a missing key or null is none.
  template <class T>
  std::expected<std::optional<T>, std::string> optional_arg(const char* key) const {
    if (raw_payload_) return std::unexpected(raw_payload_text(key));
    return read_optional_arg<T>(args_, command, key);
  }

  AppHandle app;
  AppState& state() const { return app.state(); }
  const std::string_view command;

 private:
  std::string raw_payload_text(const char* key) const;
  const nlohmann::json& args_;
  bool raw_payload_;
};

// Window: on the event-loop thread, answered before the handler returns; Task: on a worker of the
// task runtime (see the rule above).
enum class RunsOn { Window, Task };

struct CommandRow {
  const char* name;
  RunsOn runs_on;
  Reply (*run)(const Call& call);
};

// Reply helpers for the rows.
template <class T>
Reply reply(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return json::to_compact(*result);
}
inline Reply reply(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return std::string("true");
}
template <class T>
Reply reply_value(const T& value) {
  return json::to_compact(value);
}

// A JSON object's text with one more member at its end: `key` and the JSON text `value`.
std::string with_member(std::string object, std::string_view key, std::string_view value);

// The text of a call whose name is not a command.
std::string not_found_text(std::string_view command);

// Finds the row of a command name, matched exactly.
const CommandRow* find_command(std::string_view name);

// Handles one call on the event-loop thread; `respond` is called exactly once, on the event-loop
// thread: at once for an unknown name ("command {} not found") and for a synchronous command, and
// for a task from a closure posted to the loop behind the events the task emitted. `args` must stay alive until then for a synchronous command; an
// asynchronous command takes its own copy.
void invoke_handler(const AppHandle& app, std::string_view command, const nlohmann::json& args, bool raw_payload,
                    Responder respond);

// Handles one call whose arguments are still JSON text. A long command parses its text on its
// task's thread: a large argument (the bytes of a chosen JAR) is then read off the event loop, and
// the parsed document is not copied for the task. Arrays of byte values are read packed
// (json::parse_arguments).
void invoke_text(const AppHandle& app, std::string_view command, std::string args_text, Responder respond);

// All rows, in table order (the command table and the tests use it).
std::span<const CommandRow> command_table();

}  // namespace dispatch
