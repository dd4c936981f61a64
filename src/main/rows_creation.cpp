#include "commands/core/server_creation.h"
#include "commands/modpacks/modpack_server.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply create_server(const Call& call) {
  auto request = TRY(call.arg<CreateServerRequest>("request"));
  return reply(core::create_server(call.app, request));
}

Reply create_modpack_server(const Call& call) {
  auto request = TRY(call.arg<CreateModpackServerRequest>("request"));
  return reply(modpacks::install_modpack_server(call.app, request));
}

Reply list_modpack_game_versions(const Call& call) {
  auto project_id = TRY(call.arg<std::string>("projectId"));
  return reply(modpacks::list_modpack_game_versions(project_id));
}

const CommandRow kRows[] = {
    {"create_server", RunsOn::Task, &create_server},
    {"create_modpack_server", RunsOn::Task, &create_modpack_server},
    {"list_modpack_game_versions", RunsOn::Task, &list_modpack_game_versions},
};

}  // namespace

std::span<const CommandRow> creation_rows() { return kRows; }

}  // namespace dispatch
