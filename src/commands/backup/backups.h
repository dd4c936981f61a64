#pragma once

// Backups of a server: plain copies of one part of the server folder (or of the whole set of its
// own files) into a folder of their kind inside the server's "backups" folder, and the listing of
// everything kept there.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/storage/server_folders.h"

struct AppState;

namespace backup {

inline constexpr std::string_view kRunningRefusal = "서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.";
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
    {BackupKind::jar, "jar", storage::kBackupKindFolders[0]},
    {BackupKind::mods, "mods", storage::kBackupKindFolders[1]},
    {BackupKind::plugins, "plugins", storage::kBackupKindFolders[2]},
    {BackupKind::world, "world", storage::kBackupKindFolders[3]},
    {BackupKind::full, "full", storage::kBackupKindFolders[4]},
};

// The items of a full backup, in copy order: the five files of `storage::kFullBackupFiles`, then
// five folders, by their names in the backup. The three world folders hold the server's level's
// worlds (`server_item_name`).
inline constexpr std::string_view kFullBackupFolders[] = {"mods", "plugins", "world", "world_nether", "world_the_end"};

// The server folder's item that a backup keeps under `backup_name`: with the level name L, "world"
// is L's folder, "world_nether" L_nether and "world_the_end" L_the_end; every other name is itself.
// So backups keep one layout whatever the level name, and those made before it counted restore.
std::string server_item_name(std::string_view backup_name, std::string_view level);

// The kind a text names exactly (case-sensitive, untrimmed).
std::optional<KindInfo> kind_of_text(std::string_view text);

// A new backup of one kind, in a folder of its own (two of one kind in one second: the second's id
// ends in "-2"). `allow_running` skips the running refusal: the scheduler backs up a running
// server after it has flushed its saves.
std::expected<BackupEntry, std::string> create_backup(AppState& state, std::string_view server_id,
                                                      std::string_view kind, bool allow_running);

// The backup itself, of the folder of the server `server_id`, for a caller that keeps every other
// operation off the folder (a creation that adopts a server's folder backs its world up so before
// the server has a record). `dimensions`: a world backup takes the level's nether and end folders
// too where they stand, each as a sub-folder of the backup under its full backup's name.
std::expected<BackupEntry, std::string> back_up_folder(std::string_view server_id, const std::filesystem::path& server_folder,
                                                       const KindInfo& kind, bool dimensions = false);

// Sorts in place by `id` descending as text, stable: the id's own layout decides, not the time it
// holds; of two backups of one stamp, the higher suffix ("-2", "-10") first.
void sort_backups_newest_first(std::vector<BackupEntry>& backups);

// Every entry of every folder inside the server's "backups" folder, newest id first.
std::expected<std::vector<BackupEntry>, std::string> list_backups(std::string_view server_id);
// The same, after finishing what a killed backup, restore or import of the server left (unless a
// backup, restore or import of it is at work), so that its old trees are listed; a journal set
// aside by that or by an earlier recovery no screen has shown yet (a scheduled backup's) is
// reported as the listing's error, once. `shows_notice` false (a screen that counts the backups
// and shows no such text): the report waits for one that does.
std::expected<std::vector<BackupEntry>, std::string> list_backups(AppState& state, std::string_view server_id,
                                                                  bool shows_notice = true);

// The same finishing, and the reports of set-aside journals no screen has shown yet, each once:
// for the server's overview. Nothing when there are none.
std::expected<std::optional<std::string>, std::string> restore_recovery_notice(AppState& state, std::string_view server_id,
                                                                             bool take = true);

}  // namespace backup
