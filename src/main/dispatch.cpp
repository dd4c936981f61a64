#include "main/dispatch.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/tasks.h"
#include "json/record.h"
#include "platform/shell.h"

namespace dispatch {

std::string Call::raw_payload_text(const char* key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string with_member(std::string object, std::string_view key, std::string_view value) {
  if (!object.ends_with('}')) return object;
  object.pop_back();
  if (!object.ends_with('{')) object += ',';
  return fmt::format("{}{}:{}}}", object, json::to_compact(std::string(key)), value);
}

std::string not_found_text(std::string_view command) { return fmt::format("command {} not found", command); }

const CommandRow* find_command(std::string_view name) {
  // Names are 8 to 27 bytes long; anything else is unknown at once.
  if (name.size() < 8 || name.size() > 27) return nullptr;
  for (const CommandRow& row : command_table()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

namespace {

// A body that throws (a fault of ours) answers its call with the exception's text instead of
// ending the program with every server it runs; a lock it held stays poisoned.
Reply run_guarded(const CommandRow& row, const Call& call) {
  try {
    return row.run(call);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown failure"));
  }
}

// Runs a row for one call and answers it.
void answer(const CommandRow& row, const AppHandle& app, const nlohmann::json& args, bool raw_payload,
            const Responder& respond) {
  Call call(app, row.name, args, raw_payload);
  respond(run_guarded(row, call));
}

// A task's answer waits on the loop for the events it emitted before it, so they reach the page
// first (a failed install's last progress events never follow its error).
Responder through_loop(const AppHandle& app, Responder respond) {
  return [app, respond = std::move(respond)](Reply reply) {
    app.after_events([respond, reply = std::move(reply)]() mutable { respond(std::move(reply)); });
  };
}

}  // namespace

void invoke_handler(const AppHandle& app, std::string_view command, const nlohmann::json& args, bool raw_payload,
                    Responder respond) {
  const CommandRow* row = find_command(command);
  if (!row) {
    respond(std::unexpected(not_found_text(command)));
    return;
  }
  if (row->runs_on == RunsOn::Window) {
    answer(*row, app, args, raw_payload, respond);
    return;
  }
  // The task reads its own arguments; nobody awaits it.
  tasks::spawn([row, app, args = nlohmann::json(args), raw_payload, respond = through_loop(app, std::move(respond))] {
    answer(*row, app, args, raw_payload, respond);
  });
}

void invoke_text(const AppHandle& app, std::string_view command, std::string args_text, Responder respond) {
  const CommandRow* row = find_command(command);
  if (!row || row->runs_on == RunsOn::Window) {
    auto args = json::parse_arguments(args_text);
    if (!args) {
      respond(std::unexpected(args.error()));
      return;
    }
    invoke_handler(app, command, *args, false, std::move(respond));
    return;
  }
  tasks::spawn([row, app, text = std::move(args_text), respond = through_loop(app, std::move(respond))]() mutable {
    auto args = json::parse_arguments(text);
    std::string().swap(text);
    if (!args) {
      respond(std::unexpected(args.error()));
      return;
    }
    answer(*row, app, *args, false, respond);
  });
}

}  // namespace dispatch
