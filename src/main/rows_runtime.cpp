/*
 * Adapts calls about servers to the functions in commands/server and publishes them as a table. A
 * call reaches a handler through its row in kRows; the handler reads its named arguments, calls
 * the server function with the parts of the call it needs, and turns the outcome into a Reply
 * holding JSON text or an error. The handlers keep no state of their own, so what they share lives
 * behind call.state() and call.app.
 */
#include "commands/server/console.h"
#include "commands/server/java.h"
#include "commands/server/launch.h"
#include "commands/server/status.h"
#include "commands/server/stopping.h"
#include "common/try.h"
#include "json/record.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// The records, each running one with a "runningPort" member: the port it was started on.
Reply list_servers(const Call& call) {
  const std::vector<server::ListedServer> listed = TRY(server::list_servers(call.state()));
  // The array is put together as text: a length above 1 means a record already follows the
  // bracket, so no servers give [] and two give [a,b] with one comma.
  std::string text = "[";
  for (const auto& entry : listed) {
    if (text.size() > 1) text += ',';
    std::string record = json::to_compact(entry.server);
    // Port 0 stands for no port, and that record goes out without the member.
    if (entry.runningPort != 0) record = with_member(std::move(record), "runningPort", std::to_string(entry.runningPort));
    text += record;
  }
  return text + "]";
}

Reply start_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(server::start_server(call.app, call.state(), id));
}

Reply stop_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(server::stop_server(call.app, call.state(), id));
}

Reply restart_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(server::restart_server(call.app, call.state(), id));
}

Reply stop_all_servers(const Call& call) {
  server::stop_all_running_servers(call.app, call.state());
  return std::string("true");
}

Reply exit_app(const Call& call) {
  server::exit_app(call.app, call.state());
  return std::string("true");
}

Reply running_server_count(const Call& call) {
  return reply_value(static_cast<std::uint64_t>(server::running_server_count(call.state())));
}

Reply send_command(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto line = TRY(call.arg<std::string>("commandLine"));
  return reply(server::send_console_command(call.app, call.state(), id, line));
}

Reply read_console_log(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  // maxLines may be left out; the empty optional is then handed on for read_console_log to
  // interpret.
  auto max_lines = TRY(call.optional_arg<std::uint64_t>("maxLines"));
  return reply(server::read_console_log(id, max_lines));
}

Reply detect_java_versions(const Call&) { return reply_value(server::detect_java_versions()); }

// The handlers have internal linkage, so a new one can be reached from outside only once it has a
// row here.
const CommandRow kRows[] = {
    {"list_servers", RunsOn::Task, &list_servers},
    {"start_server", RunsOn::Task, &start_server},
    {"stop_server", RunsOn::Task, &stop_server},
    {"restart_server", RunsOn::Task, &restart_server},
    {"running_server_count", RunsOn::Task, &running_server_count},
    {"stop_all_servers", RunsOn::Task, &stop_all_servers},
    {"exit_app", RunsOn::Task, &exit_app},
    {"send_command", RunsOn::Task, &send_command},
    {"read_console_log", RunsOn::Task, &read_console_log},
    {"detect_java_versions", RunsOn::Task, &detect_java_versions},
};

}  // namespace

std::span<const CommandRow> runtime_rows() { return kRows; }

}  // namespace dispatch
