#pragma once

// Backups of a server: plain copies of one part of the server folder (or of the whole set of its
// own files) into a folder of their kind inside the server's "backups" folder, and the listing of
// everything kept there.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/models/claims.h"

struct AppState;

namespace backup {

inline constexpr std::string_view kRunningRefusal = "서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.";
// A backup, restore or world import while another one works on the same server (a schedule's
// backup during a restore, say) is refused with this.
inline constexpr std::string_view kBackupBusyText = "이 서버의 백업 또는 복원 작업이 이미 진행 중입니다. 끝난 뒤 다시 시도하세요.";

// A backup is built under this name in its kind's folder and renamed to its id once complete.
inline constexpr std::string_view kBackupStagingPrefix = ".quellorin-backup-";
bool is_backup_staging_name(std::string_view name);

enum class BackupKind { jar, mods, plugins, world, full };

// A restore's safety copy: a full backup in this holder, with a manifest of the items it keeps.
inline constexpr std::string_view kSafetyCopyHolder = "pre-restore";
inline constexpr std::string_view kSafetyCopyManifest = "restore-manifest.json";

// A kind's text (the `kind` argument and reply field) and its folder under "backups".
struct KindInfo {
  BackupKind kind;
  std::string_view text;
  std::string_view folder;
};
inline constexpr KindInfo kKinds[] = {
    {BackupKind::jar, "jar", "jars"},       {BackupKind::mods, "mods", "mods"},
    {BackupKind::plugins, "plugins", "plugins"}, {BackupKind::world, "world", "worlds"},
    {BackupKind::full, "full", "full"},
};

// The items of a full backup, in copy order: five files, then five folders, by their names in the
// backup. The three world folders hold the server's level's worlds (`server_item_name`).
inline constexpr std::string_view kFullBackupFiles[] = {"server.jar", "server.properties", "eula.txt", "runtime.json",
                                                        "core.json"};
inline constexpr std::string_view kFullBackupFolders[] = {"mods", "plugins", "world", "world_nether", "world_the_end"};

// The server folder's item that a backup keeps under `backup_name`: with the level name L, "world"
// is L's folder, "world_nether" L_nether and "world_the_end" L_the_end; every other name is itself.
// So backups keep one layout whatever the level name, and those made before it counted restore.
std::string server_item_name(std::string_view backup_name, std::string_view level);

// The kind a text names exactly (case-sensitive, untrimmed).
std::optional<KindInfo> kind_of_text(std::string_view text);

// Holds a backup, restore or world import of one server for as long as it lives; a second one is
// refused with `kBackupBusyText`.
std::expected<Claim, std::string> claim_backup_job(AppState& state, std::string server_id);

// A new backup of one kind, in a folder of its own (two of one kind in one second: the second's id
// ends in "-2"). `allow_running` skips the running refusal: the scheduler backs up a running
// server after it has flushed its saves.
std::expected<BackupEntry, std::string> create_backup(AppState& state, std::string_view server_id,
                                                      std::string_view kind, bool allow_running);

// Every entry of every folder inside the server's "backups" folder, newest id first.
std::expected<std::vector<BackupEntry>, std::string> list_backups(std::string_view server_id);
// The same, after finishing what a killed backup, restore or import of the server left (unless a
// backup, restore or import of it is at work), so that its old trees are listed; a journal set
// aside by that is reported as the listing's error, once.
std::expected<std::vector<BackupEntry>, std::string> list_backups(AppState& state, std::string_view server_id);

// Finishes what a killed backup (its staging folders), restore or import (`storage::recover_swaps`)
// of the server left; the text of a journal set aside unread, if any. Run with the backup job held.
std::optional<std::string> recover_server_folder(std::string_view server_id, const std::filesystem::path& server_folder);

}  // namespace backup
