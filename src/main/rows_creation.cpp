/*
 * Handles the commands that create a server or look at what one could be made from. The request
 * objects are parsed whole before any creation starts, so a malformed request creates nothing.
 */
#include "commands/core/server_creation.h"
#include "commands/modpacks/modpack_server.h"
#include "common/try.h"
#include "json/record.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// The new server's record, with a "message" member when the creation has more to tell.
Reply create_server(const Call& call) {
  auto request = TRY(call.arg<CreateServerRequest>("request"));
  const core::CreatedServer created = TRY(core::create_server_reporting(call.app, request));
  std::string text = json::to_compact(created.server);
  // Without a message the reply is the bare server record, so a reader must treat "message" as
  // optional.
  if (created.message.empty()) return text;
  // The message is serialised first because with_member works on JSON text: Done goes in as
  // "Done", quotes included.
  return with_member(std::move(text), "message", json::to_compact(created.message));
}

Reply inspect_server_folder(const Call& call) {
  auto folder = TRY(call.arg<std::string>("folderPath"));
  auto core = TRY(call.optional_arg<std::string>("core"));
  // A missing core is passed on as an empty string, not refused.
  return reply(core::inspect_server_folder(folder, core.value_or("")));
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
    {"inspect_server_folder", RunsOn::Task, &inspect_server_folder},
    {"create_modpack_server", RunsOn::Task, &create_modpack_server},
    {"list_modpack_game_versions", RunsOn::Task, &list_modpack_game_versions},
};

}  // namespace

std::span<const CommandRow> creation_rows() { return kRows; }

}  // namespace dispatch
