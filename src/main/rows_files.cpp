/*
 * Connects the page to a server's files: properties, runtime and anti-xray settings, logs,
 * players, worlds and the map plugin. Reads go straight to the files layer, while the settings
 * saves first take a claim from the shared state, so that saves of the same file follow one
 * another. Handlers that need the shell to open or pick something have Window rows, and the others
 * are tasks. A new settings save needs its own save_turn key to get the same protection.
 */
#include <fmt/format.h>

#include "commands/files/anti_xray.h"
#include "commands/files/launch_settings.h"
#include "commands/files/logs.h"
#include "commands/files/map_plugin.h"
#include "commands/files/paper_config.h"
#include "commands/files/players.h"
#include "commands/files/server_paths.h"
#include "commands/files/server_properties.h"
#include "commands/files/worlds.h"
#include "commands/models/app_state.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// Saves run as tasks side by side: two saves of one server's file (each a read, change and
// replace) take turns, so neither writes over the other half-way or loses its change.
Claim save_turn(const Call& call, std::string_view server_id, std::string_view file) {
  // The key joins server and file, as in "s1/runtime.json", so saves for another server or another
  // file of the same one don't wait. The turn lasts as long as the returned Claim: callers keep it
  // in a named local, since a discarded one would end before the save began.
  return call.state().settings_saves.take(fmt::format("{}/{}", server_id, file));
}

Reply read_server_properties(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::read_server_properties(server_id));
}

Reply save_server_properties(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto payload = TRY(call.arg<ServerPropertiesPayload>("payload"));
  // Taken after both arguments are parsed, so a bad payload never holds up another save. This
  // handler holds two claims, the settings turn first and the backup job second; code that needs
  // both must keep that order, or two callers could each wait for the claim the other holds.
  Claim turn = save_turn(call, server_id, "server.properties");
  // A restore or a world import reads the level name once and swaps that world in; a new level
  // name saved meanwhile would have the server load another world than the one put in place.
  Claim copies = call.state().backup_jobs.take(std::string(server_id));
  // Both claims are still held while the file is written and the reply is built; they go, in
  // reverse order, when the handler returns.
  return reply(files::save_server_properties(server_id, payload));
}

Reply read_runtime_config(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::read_runtime_config(server_id));
}

Reply save_runtime_config(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto config = TRY(call.arg<RuntimeConfig>("config"));
  // Only the settings turn is needed here: the level name that a restore or world import depends
  // on is saved with the server properties, not with this file.
  Claim turn = save_turn(call, server_id, "runtime.json");
  return reply(files::save_runtime_config(server_id, std::move(config)));
}

Reply read_anti_xray_config(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::read_anti_xray_config(server_id));
}

Reply save_anti_xray_config(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto config = TRY(call.arg<AntiXrayConfig>("config"));
  // This key is a label and not a file name. It works as long as whatever saves these settings
  // uses the same text.
  Claim turn = save_turn(call, server_id, "anti-xray");
  return reply(files::save_anti_xray_config(server_id, std::move(config)));
}

// Takes the shell instead of the state, which is why its row says Window; the same goes for the
// map, the server path and the folder picker.
Reply open_anti_xray_config(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::open_anti_xray_config(call.app.shell(), server_id));
}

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
  // The line limit is a required argument: a call without maxLines fails instead of falling back
  // to a default. The type is unsigned, so there is no negative limit to handle further down.
  auto max_lines = TRY(call.arg<std::uint64_t>("maxLines"));
  return reply(files::read_latest_log_text(server_id, max_lines));
}

Reply list_player_overview(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::list_player_overview(server_id));
}

Reply list_worlds(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(files::list_worlds(server_id));
}

Reply select_world_folder(const Call& call) { return reply(files::select_world_folder(call.app.shell())); }

// No claim is taken here, unlike in the saves above; the state is passed on so that the files
// layer can reach the shared claims itself.
Reply import_world(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto source_path = TRY(call.arg<std::string>("sourcePath"));
  return reply(files::import_world(call.state(), server_id, source_path));
}

// The choice of Task or Window belongs with the handler's body: one that starts using the shell
// needs its row changed too.
const CommandRow kRows[] = {
    {"read_server_properties", RunsOn::Task, &read_server_properties},
    {"save_server_properties", RunsOn::Task, &save_server_properties},
    {"read_runtime_config", RunsOn::Task, &read_runtime_config},
    {"save_runtime_config", RunsOn::Task, &save_runtime_config},
    {"read_anti_xray_config", RunsOn::Task, &read_anti_xray_config},
    {"save_anti_xray_config", RunsOn::Task, &save_anti_xray_config},
    {"open_anti_xray_config", RunsOn::Window, &open_anti_xray_config},
    {"read_dynmap_status", RunsOn::Task, &read_dynmap_status},
    {"open_dynmap_map", RunsOn::Window, &open_dynmap_map},
    {"open_server_path", RunsOn::Window, &open_server_path},
    {"list_server_logs", RunsOn::Task, &list_server_logs},
    {"read_latest_log_text", RunsOn::Task, &read_latest_log_text},
    {"list_player_overview", RunsOn::Task, &list_player_overview},
    {"list_worlds", RunsOn::Task, &list_worlds},
    {"select_world_folder", RunsOn::Window, &select_world_folder},
    {"import_world", RunsOn::Task, &import_world},
};

}  // namespace

std::span<const CommandRow> files_rows() { return kRows; }

}  // namespace dispatch
