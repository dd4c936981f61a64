#include "commands/files/logs.h"
#include "commands/files/map_plugin.h"
#include "commands/files/players.h"
#include "commands/files/server_paths.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply read_dynmap_status(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::read_dynmap_status(server_id));
}

Reply open_dynmap_map(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::open_dynmap_map(call.app.shell(), server_id));
}

Reply open_server_path(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto target = TRY(call.arg<std::string>("target"));
  return reply(files::open_server_path(call.app.shell(), server_id, target));
}

Reply list_server_logs(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::list_server_logs(server_id));
}

Reply read_latest_log_text(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto max_lines = TRY(call.arg<std::uint64_t>("maxLines"));
  return reply(files::read_latest_log_text(server_id, max_lines));
}

Reply list_player_overview(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::list_player_overview(server_id));
}

const CommandRow kRows[] = {
    {"read_dynmap_status", RunsOn::Window, &read_dynmap_status},
    {"open_dynmap_map", RunsOn::Window, &open_dynmap_map},
    {"open_server_path", RunsOn::Window, &open_server_path},
    {"list_server_logs", RunsOn::Window, &list_server_logs},
    {"read_latest_log_text", RunsOn::Window, &read_latest_log_text},
    {"list_player_overview", RunsOn::Window, &list_player_overview},
};

}  // namespace

std::span<const CommandRow> files_rows() { return kRows; }

}  // namespace dispatch
