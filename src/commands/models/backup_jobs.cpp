/*
 * Claims a server for a backup job, or refuses at once with `kBackupBusyText`.
 */
#include "commands/models/backup_jobs.h"

#include <utility>

#include "commands/models/app_state.h"

std::expected<Claim, std::string> claim_backup_job(AppState& state, std::string server_id) {
  return state.backup_jobs.try_take(std::move(server_id), kBackupBusyText);
}
