/*
 * Connects the commands for a server's mods to the mods layer. Installing and removing receive the
 * shared state, while listing works from the server id alone.
 */
#include "commands/mods/installed_mods.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply install_mods(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(mods::install_mods(call.state(), id));
}

Reply list_installed_mods(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(mods::list_installed_mods(id));
}

Reply remove_mod(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  // A mod is named by its file name, not by a project id as market items are.
  auto file_name = TRY(call.arg<std::string>("fileName"));
  return reply(mods::remove_mod(call.state(), id, file_name));
}

const CommandRow kRows[] = {
    {"install_mods", RunsOn::Task, &install_mods},
    {"list_installed_mods", RunsOn::Task, &list_installed_mods},
    {"remove_mod", RunsOn::Task, &remove_mod},
};

}  // namespace

std::span<const CommandRow> mods_rows() { return kRows; }

}  // namespace dispatch
