#include "commands/storage/tree_swap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "commands/models/stored_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/try.h"
#include "json/record.h"
#include "platform/durable_write.h"
#include "platform/file_swap.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

std::expected<void, std::error_code> renamed(std::error_code ec) {
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> exchange(const fs::path& a, const fs::path& b) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return std::unexpected(fault);
  return renamed(platform::exchange_paths(a, b));
}

std::expected<void, std::error_code> move(const fs::path& from, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return std::unexpected(fault);
  return renamed(platform::rename_no_replace(from, to));
}

std::expected<void, std::string> as_text(std::expected<void, std::error_code> result) {
  if (!result) return std::unexpected(common::error_text(result.error()));
  return {};
}

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The old item at `from` into `kept`: by rename on one file system, else by a copy (through the
// link, when `from` is one) and the removal of `from`.
std::expected<void, std::string> set_aside(const fs::path& from, TreeSwap& swap) {
  if (!is_link(from)) {
    auto moved = move(from, swap.kept);
    if (moved) {
      swap.stage = TreeSwap::Stage::old_kept;
      return {};
    }
    if (moved.error() != std::errc::cross_device_link) return std::unexpected(common::error_text(moved.error()));
  }
  auto copied = copy_item(from, swap.kept);
  std::error_code synced = copied ? platform::sync_file_system(swap.kept) : std::error_code();
  if (!copied || synced) {
    (void)remove_path_if_present(swap.kept);  // half a copy is no backup
    return std::unexpected(copied ? common::error_text(synced) : copied.error());
  }
  swap.stage = TreeSwap::Stage::old_copied;
  (void)remove_path_if_present(from);
  return {};
}

void sync_parents(const TreeSwap& swap) {
  (void)platform::sync_folder(swap.target.parent_path());
  (void)platform::sync_folder(swap.kept.parent_path());
}

}  // namespace

std::expected<void, TreeSwapFailure> swap_in(TreeSwap& swap) {
  auto fail = [](std::string error, bool aside) { return std::unexpected(TreeSwapFailure{std::move(error), aside}); };
  if (swap.has_new && swap.old_exists) {
    if (auto swapped = exchange(swap.staged, swap.target); !swapped) return fail(common::error_text(swapped.error()), false);
    swap.stage = TreeSwap::Stage::exchanged;
    if (auto aside = set_aside(swap.staged, swap); !aside) return fail(aside.error(), true);
  } else if (swap.has_new) {
    if (auto moved = move(swap.staged, swap.target); !moved) return fail(common::error_text(moved.error()), false);
    swap.stage = TreeSwap::Stage::new_in_place;
  } else if (swap.old_exists) {
    if (auto aside = set_aside(swap.target, swap); !aside) return fail(aside.error(), true);
  }
  sync_parents(swap);
  return {};
}

std::expected<void, std::string> swap_back(TreeSwap& swap) {
  switch (swap.stage) {
    case TreeSwap::Stage::waiting:
      break;
    case TreeSwap::Stage::exchanged:
      TRY(as_text(exchange(swap.staged, swap.target)));
      break;
    case TreeSwap::Stage::new_in_place:
      TRY(as_text(move(swap.target, swap.staged)));
      break;
    case TreeSwap::Stage::old_kept:
      if (swap.has_new) {
        TRY(as_text(exchange(swap.kept, swap.target)));
        (void)remove_path_if_present(swap.kept);  // the new item, now there
      } else {
        TRY(as_text(move(swap.kept, swap.target)));
      }
      break;
    case TreeSwap::Stage::old_copied:
      // The old item is a copy on the backup's file system: it comes back through the free
      // staged name, whole before it takes the target's place.
      TRY(remove_path_if_present(swap.staged));
      TRY(copy_item(swap.kept, swap.staged));
      if (std::error_code ec = platform::sync_file_system(swap.staged)) return std::unexpected(common::error_text(ec));
      TRY(as_text(swap.has_new ? exchange(swap.staged, swap.target) : move(swap.staged, swap.target)));
      (void)remove_path_if_present(swap.kept);
      break;
  }
  swap.stage = TreeSwap::Stage::waiting;
  (void)remove_path_if_present(swap.staged);  // the new item, never used or taken back
  sync_parents(swap);
  return {};
}

}  // namespace storage


namespace storage {
namespace {

// The journals of restores and imports live in the data folder, one per server id, where nothing
// that comes with a server folder can put one. A server folder may still hold one of this name,
// left by an earlier version after a kill, or planted in a folder adopted from elsewhere.
constexpr std::string_view kJournalsFolder = "swap-journals";
constexpr std::string_view kFolderJournalPrefix = ".quellorin-swap-";
constexpr std::string_view kImportStagingPrefix = ".quellorin-world-import-";
constexpr const char* kManifestName = "restore-manifest.json";

constexpr const char* kSetAside = "중단된 복원 작업의 기록 {}을(를) 적용하지 않고 {}(으)로 옮겨 두었습니다: {}";
constexpr const char* kNotSetAside = "중단된 복원 작업의 기록 {}을(를) 적용하지 않았지만 옮기지도 못했습니다({}): {}";
constexpr const char* kPathsOutside = "기록된 경로가 서버 폴더의 복원 작업 위치를 벗어납니다.";
constexpr const char* kOtherFolder = "기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.";
constexpr const char* kUnreadable = "기록을 읽을 수 없습니다. {}";

struct JournalItem {
  std::string staged, kept;  // relative to the server folder
  std::uint64_t device = 0, inode = 0;  // of the new tree
  static const json::Kind& json_kind();
};
struct Journal {
  std::string folder;  // the backup folder the old trees go to
  std::optional<std::vector<std::string>> manifest;
  std::vector<JournalItem> items;
  // The server folder the journal belongs to: a journal found for another folder is not its own.
  std::optional<std::string> serverFolder;
  std::optional<std::uint64_t> serverDevice, serverInode;
  static const json::Kind& json_kind();
};

const json::Kind& JournalItem::json_kind() {
  static const json::RecordDesc desc("JournalItem", {
      json::field<&JournalItem::staged>("staged"),
      json::field<&JournalItem::kept>("kept"),
      json::field<&JournalItem::device>("device"),
      json::field<&JournalItem::inode>("inode"),
  });
  return desc.kind;
}
const json::Kind& Journal::json_kind() {
  static const json::RecordDesc desc("Journal", {
      json::field<&Journal::folder>("folder"),
      json::field<&Journal::manifest>("manifest", json::Optional),
      json::field<&Journal::items>("items"),
      json::field<&Journal::serverFolder>("serverFolder", json::Omitted),
      json::field<&Journal::serverDevice>("serverDevice", json::Omitted),
      json::field<&Journal::serverInode>("serverInode", json::Omitted),
  });
  return desc.kind;
}

std::string relative_to(const fs::path& path, const fs::path& server) { return path.lexically_relative(server).string(); }

// The components of a path relative to the server folder, or nothing when it is absolute or any
// component is empty, "." or "..".
std::optional<std::vector<std::string>> plain_parts(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  const fs::path path(text);
  if (path.has_root_path()) return std::nullopt;
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    std::string name = part.string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    parts.push_back(std::move(name));
  }
  return parts;
}

// Only what a restore or an import itself writes: the backup folder a restore's safety copy or an
// import's backup, each kept item directly inside it, each staged item a temporary sibling at the
// server folder's top or a world inside an import's staging folder there, each manifest name a
// plain name.
bool holds_to_swap_paths(const Journal& journal) {
  const auto folder = plain_parts(journal.folder);
  if (!folder || folder->size() != 3 || (*folder)[0] != "backups") return false;
  const bool safety_copy = (*folder)[1] == "pre-restore" && (*folder)[2].starts_with("full-pre-restore-");
  const bool import_backup = (*folder)[1] == "worlds" && (*folder)[2].starts_with("import-");
  if (!safety_copy && !import_backup) return false;
  for (const JournalItem& item : journal.items) {
    const auto kept = plain_parts(item.kept);
    if (!kept || kept->size() != 4 || !std::equal(folder->begin(), folder->end(), kept->begin())) return false;
    const auto staged = plain_parts(item.staged);
    if (!staged) return false;
    const bool sibling = staged->size() == 1 && is_restore_sibling_name(staged->front());
    const bool imported = staged->size() == 2 && staged->front().starts_with(kImportStagingPrefix);
    if (!sibling && !imported) return false;
  }
  if (journal.manifest) {
    for (const std::string& name : *journal.manifest) {
      const auto parts = plain_parts(name);
      if (!parts || parts->size() != 1) return false;
    }
  }
  return true;
}

// What the folder is, wherever a link at its path leads.
std::optional<platform::FileIdentity> folder_identity(const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  return platform::file_identity(real);
}

std::expected<fs::path, std::string> journals_folder() {
  const fs::path folder = TRY(app_data_dir()) / kJournalsFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return folder;
}

// One file per server id, whatever characters the id holds.
std::string journal_name(std::string_view server_id) {
  return fmt::format("{}.json", common::digest_hex(common::DigestKind::Sha256, server_id));
}

// A journal not acted on goes where nothing reads it as a journal again; the text tells the user
// where it went.
std::string set_aside(const fs::path& file, std::string_view why) {
  std::string name = file.filename().string();
  if (name.starts_with('.')) name.erase(0, 1);
  const fs::path aside = file.parent_path() / fmt::format("{}.{}", name, make_timestamped_id("set-aside"));
  if (std::error_code ec = platform::rename_no_replace(file, aside)) {
    return fmt::format(kNotSetAside, path_text(file), common::error_text(ec), why);
  }
  (void)platform::sync_folder(file.parent_path());
  return fmt::format(kSetAside, path_text(file), path_text(aside), why);
}

std::expected<Journal, std::string> read_journal(const fs::path& file) {
  const std::string text = TRY(stored_file::read_text(file));
  return json::from_text<Journal>(text);
}

// The old tree into the backup folder: by rename, else (another file system) by a copy.
void keep_old(const fs::path& from, const fs::path& kept) {
  std::error_code ec = platform::rename_no_replace(from, kept);
  if (ec != std::errc::cross_device_link) return;
  (void)remove_path_if_present(kept);
  if (copy_item(from, kept) && !platform::sync_file_system(kept)) (void)remove_path_if_present(from);
}

// Acts on a journal whose paths were checked.
void recover_journal(const fs::path& server, const Journal& journal) {
  const fs::path folder = server / journal.folder;
  for (const JournalItem& item : journal.items) {
    const platform::FileIdentity fresh{item.device, item.inode};
    const fs::path staged = server / item.staged, kept = server / item.kept;
    if (exists_not_following_links(kept) && platform::file_identity(kept) == fresh) (void)remove_path_if_present(kept);
    if (!exists_not_following_links(staged)) continue;
    if (platform::file_identity(staged) == fresh) {
      (void)remove_path_if_present(staged);
    } else if (!exists_not_following_links(kept)) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      keep_old(staged, kept);
    }
  }
  std::error_code ec;
  if (journal.manifest) {
    std::vector<std::string> held;
    for (const auto& name : *journal.manifest) {
      if (exists_not_following_links(folder / name)) held.push_back(name);
    }
    if (held.empty()) {
      (void)remove_path_if_present(folder);
    } else {
      (void)platform::write_file_synced(folder / kManifestName, json::to_pretty(held));
    }
  } else if (fs::is_empty(folder, ec) && !ec) {
    (void)remove_path_if_present(folder);
  }
  (void)platform::sync_folder(server);
}

// The server's journal in the data folder: acted on when it belongs to this very folder and holds
// to the swap's paths, else set aside. One for a folder that cannot be looked at now (a disk not
// mounted) waits for it.
std::optional<std::string> recover_data_journal(std::string_view server_id, const fs::path& server) {
  auto folder = journals_folder();
  if (!folder) return std::nullopt;
  const fs::path file = *folder / journal_name(server_id);
  fs::path temporary = file;
  temporary += ".tmp";
  (void)remove_path_if_present(temporary);  // a write cut short: that swap never began
  if (!exists_not_following_links(file)) return std::nullopt;
  auto journal = read_journal(file);
  if (!journal) return set_aside(file, fmt::format(kUnreadable, journal.error()));
  const auto identity = folder_identity(server);
  if (!identity) return std::nullopt;
  if (journal->serverDevice != identity->device || journal->serverInode != identity->inode) {
    return set_aside(file, kOtherFolder);
  }
  if (!holds_to_swap_paths(*journal)) return set_aside(file, kPathsOutside);
  recover_journal(server, *journal);
  remove_swap_journal(file);
  return std::nullopt;
}

// A journal found in the server folder is recovered once under the same checks, then removed.
std::optional<std::string> recover_folder_journal(const fs::path& server, const fs::path& file) {
  auto journal = read_journal(file);
  if (!journal) return set_aside(file, fmt::format(kUnreadable, journal.error()));
  if (!holds_to_swap_paths(*journal)) return set_aside(file, kPathsOutside);
  recover_journal(server, *journal);
  remove_swap_journal(file);
  return std::nullopt;
}

// Names of what a restore or an import stages in the server folder.
bool is_staged_name(const std::string& name) { return is_restore_sibling_name(name) || name.starts_with(kImportStagingPrefix); }

}  // namespace

std::expected<fs::path, std::string> write_swap_journal(std::string_view server_id, const fs::path& server_folder,
                                                        const fs::path& kept_folder, const std::vector<TreeSwap>& swaps,
                                                        const std::optional<std::vector<std::string>>& manifest_names) {
  Journal journal{relative_to(kept_folder, server_folder), manifest_names, {}, path_text(server_folder), {}, {}};
  const auto identity = folder_identity(server_folder);
  if (!identity) return std::unexpected(common::system_error_text(errno));
  journal.serverDevice = identity->device;
  journal.serverInode = identity->inode;
  for (const TreeSwap& swap : swaps) {
    if (!swap.has_new) continue;
    auto item = platform::file_identity(swap.staged);
    if (!item) return std::unexpected(common::system_error_text(errno));
    journal.items.push_back(
        {relative_to(swap.staged, server_folder), relative_to(swap.kept, server_folder), item->device, item->inode});
  }
  const fs::path folder = TRY(journals_folder());
  const fs::path file = folder / journal_name(server_id);
  fs::path temporary = file;
  temporary += ".tmp";
  if (std::error_code ec = platform::write_file_synced(temporary, json::to_pretty(journal))) {
    (void)remove_path_if_present(temporary);
    return std::unexpected(common::error_text(ec));
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (!ec) ec = platform::sync_folder(folder);
  if (ec) {
    fs::remove(temporary, ec);
    return std::unexpected(common::error_text(ec));
  }
  return file;
}

void remove_swap_journal(const fs::path& journal) {
  std::error_code ec;
  fs::remove(journal, ec);
  (void)platform::sync_folder(journal.parent_path());
}

std::expected<void, TreeSwapsFailure> swap_all_in(std::vector<TreeSwap>& swaps, const fs::path& journal,
                                                  const std::function<std::expected<void, std::string>()>& undo) {
  for (auto& swap : swaps) {
    auto done = swap_in(swap);
    if (done) continue;
    auto undone = undo();
    if (undone) remove_swap_journal(journal);
    return std::unexpected(TreeSwapsFailure{std::move(done.error()), std::move(undone)});
  }
  remove_swap_journal(journal);
  return {};
}

std::expected<void, std::string> swap_all_back(std::vector<TreeSwap>& swaps) {
  for (auto swap = swaps.rbegin(); swap != swaps.rend(); ++swap) TRY(swap_back(*swap));
  return {};
}

std::optional<std::string> recover_swaps(std::string_view server_id, const fs::path& server_folder) {
  std::vector<std::string> reports;
  if (auto report = recover_data_journal(server_id, server_folder)) reports.push_back(std::move(*report));
  std::vector<fs::path> journals, staged;
  std::error_code ec;
  for (fs::directory_iterator it(server_folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kFolderJournalPrefix)) {
      // A journal's temporary, whose swap never began, is staged like the rest.
      (name.ends_with(".json") ? journals : staged).push_back(it->path());
    } else if (is_staged_name(name)) {
      staged.push_back(it->path());
    }
  }
  for (const auto& journal : journals) {
    if (auto report = recover_folder_journal(server_folder, journal)) reports.push_back(std::move(*report));
  }
  // What is still staged now was built before any journal named it: new, never swapped in.
  for (const auto& path : staged) {
    if (exists_not_following_links(path)) (void)remove_path_if_present(path);
  }
  if (reports.empty()) return std::nullopt;
  std::string joined = reports.front();
  for (std::size_t i = 1; i < reports.size(); ++i) joined += "\n" + reports[i];
  return joined;
}

}  // namespace storage
