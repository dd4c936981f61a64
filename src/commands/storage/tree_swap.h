#pragma once

// One item of a server folder replaced in place with no instant at which its name holds a part of
// a tree or nothing: the new item is built beforehand under a sibling name on the target's own
// file system, takes the target's place in one exchange (or one rename where there was no old
// item), and the old item then goes into a backup folder by rename. Each exchange and rename is a
// rename step of the test seam (file_faults.h).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_handle.h"

namespace storage {

// Every path of a swap names an item below the server folder, whose held descriptor each step
// takes: no link on the way is followed, and a link standing as the old item is moved as the
// link, never copied through.
struct TreeSwap {
  std::filesystem::path target;
  // Where the new item was built beside the target; also the name the old one passes through.
  std::filesystem::path staged;
  bool has_new = false;  // false: the target only goes
  // Where the old item goes (inside a backup folder); copied there (a link as the link) when the
  // backup folder lies on another file system.
  std::filesystem::path kept;
  bool old_exists = false;

  enum class Stage { waiting, exchanged, new_in_place, old_kept, old_copied };
  Stage stage = Stage::waiting;
};

// Which half of a swap failed: bringing the new item in, or setting the old one aside.
struct TreeSwapFailure {
  std::string error;
  bool setting_aside = false;
};

// Takes `swap` from waiting to done. On failure the stage reached stays recorded for `swap_back`.
std::expected<void, TreeSwapFailure> swap_in(const platform::FolderHandle& server, TreeSwap& swap);

// Puts the old item back and takes the new one away, from whatever stage was reached; a built new
// item that never went in is removed too.
std::expected<void, std::string> swap_back(const platform::FolderHandle& server, TreeSwap& swap);

}  // namespace storage

namespace storage {

// What a restore or an import writes (synced) into the data folder, one file per server id, before
// its first target changes, and removes when it is done or undone: after a kill, `recover_swaps`
// tells each tree left under a staged name apart by its identity (which a rename keeps) as new or
// old. It records the server folder's identity: its device and inode, and the random id that the
// first journal of a folder puts there as ".quellorin-folder-id" (backups and restores leave it
// as it is), so that it is never acted on in a folder that has since taken the server's path.
inline constexpr std::string_view kFolderIdName = ".quellorin-folder-id";
std::expected<std::filesystem::path, std::string> write_swap_journal(
    std::string_view server_id, const platform::FolderHandle& server, const std::filesystem::path& kept_folder,
    const std::vector<TreeSwap>& swaps, const std::optional<std::vector<std::string>>& manifest_names);
void remove_swap_journal(const std::filesystem::path& journal);

// A run of swaps that stopped at a failed one: that failure, and how putting the others back went.
struct TreeSwapsFailure {
  TreeSwapFailure failure;
  std::expected<void, std::string> undone;
};

// Takes every swap in, in order, under `journal` (written for them by `write_swap_journal`). At the
// first failure `undo` runs (`swap_all_back` and whatever the caller made for the run); the journal
// goes once the swaps are in or undone, and stays for `recover_swaps` when the undo fails.
std::expected<void, TreeSwapsFailure> swap_all_in(const platform::FolderHandle& server, std::vector<TreeSwap>& swaps,
                                                  const std::filesystem::path& journal,
                                                  const std::function<std::expected<void, std::string>()>& undo);

// Every swap put back, last first; the first that cannot be put back ends it with its text.
std::expected<void, std::string> swap_all_back(const platform::FolderHandle& server, std::vector<TreeSwap>& swaps);

// Finishes what a killed restore or import left in the server folder: every new tree left under a
// staged name (or in the backup folder, by a rollback cut short) is removed, every old one is
// moved into its backup folder (the restore's safety copy, then listed with a manifest of what it
// holds; one left empty is removed), and staged siblings and staging folders left from before a
// journal was written are removed. Only the server's journal in the data folder is acted on, and
// only when it belongs to this very folder and every path in it is one the swap itself writes (the
// backup folder of a safety copy or an import, kept items directly in it, staged items of the
// staging forms at the folder's top). A journal found in the server folder (an earlier version's,
// or one that came with the folder) is never acted on, and neither is one that fails the checks:
// it is renamed aside and the answer says so (nothing: no journal was set aside). A journal set
// aside, now or before, keeps every staged tree it names where it is (the answer names them): one
// of them may hold the old world. Run with the server's backup job held.
// A journal is this server's under its record's name, or under any name by the folder's identity
// (`.quellorin-folder-id`, then device and inode): a folder removed from the list and added again,
// or moved and added, finds its own. A staged tree a set-aside journal named is marked and stays
// when that journal is gone too. The answer is also kept, for `take_swap_reports`.
std::optional<std::string> recover_swaps(std::string_view server_id, const std::filesystem::path& server_folder);

// The kept reports of this folder's recoveries (by its identity), each once: for the screen that
// shows them (the backups tab, the server's overview).
std::optional<std::string> take_swap_reports(const std::filesystem::path& server_folder);

}  // namespace storage
