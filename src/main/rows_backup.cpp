#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply list_backups(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(backup::list_backups(call.state(), server_id));
}

Reply create_backup(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto kind = TRY(call.arg<std::string>("kind"));
  return reply(backup::create_backup(call.state(), server_id, kind, false));
}

Reply restore_backup(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto backup_id = TRY(call.arg<std::string>("backupId"));
  return reply(backup::restore_backup(call.state(), server_id, backup_id));
}

const CommandRow kRows[] = {
    {"list_backups", RunsOn::Task, &list_backups},
    {"create_backup", RunsOn::Task, &create_backup},
    {"restore_backup", RunsOn::Task, &restore_backup},
};

}  // namespace

std::span<const CommandRow> backup_rows() { return kRows; }

}  // namespace dispatch
