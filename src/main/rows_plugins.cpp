/*
 * Connects the plugin commands to the plugins layer, all as tasks. A plugin can arrive in two
 * ways, as bytes inside the call or as a path to a jar, and both end in the plugins layer with the
 * shared state. Listing needs only the server id.
 */
#include "commands/plugins/map_plugin_install.h"
#include "commands/plugins/plugin_files.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply install_dynmap_plugin(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(plugins::install_dynmap_plugin(call.state(), id));
}

Reply list_plugins(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(plugins::list_plugins(id));
}

Reply add_plugin_file(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto file_name = TRY(call.arg<std::string>("fileName"));
  // The whole file is held in memory as part of the call's arguments, so its size counts here;
  // add_plugin_from_path passes only the path.
  auto bytes = TRY(call.arg<std::vector<std::uint8_t>>("bytes"));
  return reply(plugins::add_plugin_file(call.state(), id, file_name, bytes));
}

Reply add_plugin_from_path(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto jar_path = TRY(call.arg<std::string>("jarPath"));
  return reply(plugins::add_plugin_from_path(call.state(), id, jar_path));
}

Reply remove_plugin(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  // Removal goes by file name, the same kind of name add_plugin_file is given.
  auto file_name = TRY(call.arg<std::string>("fileName"));
  return reply(plugins::remove_plugin(call.state(), id, file_name));
}

const CommandRow kRows[] = {
    {"install_dynmap_plugin", RunsOn::Task, &install_dynmap_plugin},
    {"list_plugins", RunsOn::Task, &list_plugins},
    {"add_plugin_file", RunsOn::Task, &add_plugin_file},
    {"add_plugin_from_path", RunsOn::Task, &add_plugin_from_path},
    {"remove_plugin", RunsOn::Task, &remove_plugin},
};

}  // namespace

std::span<const CommandRow> plugins_rows() { return kRows; }

}  // namespace dispatch
