#pragma once

// The claim that a backup, restore or world import holds on its server (`AppState::backup_jobs`):
// the copies, the restore and the import come from different subsystems, and a server deletion
// takes it too, so it stands below them all.

#include <expected>
#include <string>
#include <string_view>

#include "commands/models/claims.h"

struct AppState;

// A backup, restore or world import while another one works on the same server (a schedule's
// backup during a restore, say) is refused with this.
inline constexpr std::string_view kBackupBusyText = "이 서버의 백업 또는 복원 작업이 이미 진행 중입니다. 끝난 뒤 다시 시도하세요.";

// Holds a backup, restore or world import of one server for as long as it lives; a second one is
// refused with `kBackupBusyText`.
std::expected<Claim, std::string> claim_backup_job(AppState& state, std::string server_id);
