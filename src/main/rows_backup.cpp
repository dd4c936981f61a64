#include "commands/backup/backups.h"
#include "commands/backup/restore.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// `showsNotice` false: a listing that only counts (the dashboard's) leaves an interrupted
// restore's report for the backups tab or the overview.
Reply list_backups(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  auto shows_notice = TRY(call.optional_arg<bool>("showsNotice"));
  return reply(backup::list_backups(call.state(), server_id, shows_notice.value_or(true)));
}

// Null, or the text of what an interrupted restore left that no screen has shown yet.
Reply restore_recovery_notice(const Call& call) {
  auto server_id = TRY(call.arg<std::string>("serverId"));
  return reply(backup::restore_recovery_notice(call.state(), server_id));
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
    {"restore_recovery_notice", RunsOn::Task, &restore_recovery_notice},
    {"create_backup", RunsOn::Task, &create_backup},
    {"restore_backup", RunsOn::Task, &restore_backup},
};

}  // namespace

std::span<const CommandRow> backup_rows() { return kRows; }

}  // namespace dispatch
