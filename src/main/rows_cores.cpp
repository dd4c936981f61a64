/*
 * Connects the server core commands (versions, download, update check, update, rollback) to the
 * core layer. A handler reads its named arguments first, and one that can't be read ends the
 * command with that error before the core layer is called. cores_rows exposes the table, whose
 * rows are all tasks.
 */
#include "commands/core/core_maintenance.h"
#include "commands/core/core_versions.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply list_core_versions(const Call& call) {
  auto core = TRY(call.arg<std::string>("core"));
  return reply(core::list_core_versions(core));
}

Reply download_core(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(core::download_core(call.app, id));
}

Reply update_core(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(core::update_core(call.app, id));
}

Reply check_core_update(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(core::check_core_update(id));
}

// Rollback gets the shared state alone, whereas download and update get the whole app handle.
Reply rollback_core(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(core::rollback_core(call.state(), id));
}

const CommandRow kRows[] = {
    {"list_core_versions", RunsOn::Task, &list_core_versions},
    {"download_core", RunsOn::Task, &download_core},
    {"update_core", RunsOn::Task, &update_core},
    {"check_core_update", RunsOn::Task, &check_core_update},
    {"rollback_core", RunsOn::Task, &rollback_core},
};

}  // namespace

std::span<const CommandRow> cores_rows() { return kRows; }

}  // namespace dispatch
