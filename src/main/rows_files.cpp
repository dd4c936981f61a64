#include "commands/files/map_plugin.h"
#include "commands/files/server_paths.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply read_dynmap_status(const Call& call) {
  auto server_id = call.arg<std::string>("serverId");
  if (!server_id) return std::unexpected(server_id.error());
  return reply(files::read_dynmap_status(*server_id));
}

Reply open_dynmap_map(const Call& call) {
  auto server_id = call.arg<std::string>("serverId");
  if (!server_id) return std::unexpected(server_id.error());
  return reply(files::open_dynmap_map(call.app.shell(), *server_id));
}

Reply open_server_path(const Call& call) {
  auto server_id = call.arg<std::string>("serverId");
  if (!server_id) return std::unexpected(server_id.error());
  auto target = call.arg<std::string>("target");
  if (!target) return std::unexpected(target.error());
  return reply(files::open_server_path(call.app.shell(), *server_id, *target));
}

const CommandRow kRows[] = {
    {"read_dynmap_status", RunsOn::Window, &read_dynmap_status},
    {"open_dynmap_map", RunsOn::Window, &open_dynmap_map},
    {"open_server_path", RunsOn::Window, &open_server_path},
};

}  // namespace

std::span<const CommandRow> files_rows() { return kRows; }

}  // namespace dispatch
