#include "commands/storage/tree_swap.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "commands/models/stored_file.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/timestamps.h"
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

constexpr std::string_view kJournalPrefix = ".quellorin-swap-";
constexpr const char* kManifestName = "restore-manifest.json";

struct JournalItem {
  std::string staged, kept;  // relative to the server folder
  std::uint64_t device = 0, inode = 0;  // of the new tree
  static const json::Kind& json_kind();
};
struct Journal {
  std::string folder;  // the backup folder the old trees go to
  std::optional<std::vector<std::string>> manifest;
  std::vector<JournalItem> items;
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
  });
  return desc.kind;
}

std::string relative_to(const fs::path& path, const fs::path& server) { return path.lexically_relative(server).string(); }

// The old tree into the backup folder: by rename, else (another file system) by a copy.
void keep_old(const fs::path& from, const fs::path& kept) {
  std::error_code ec = platform::rename_no_replace(from, kept);
  if (ec != std::errc::cross_device_link) return;
  (void)remove_path_if_present(kept);
  if (copy_item(from, kept) && !platform::sync_file_system(kept)) (void)remove_path_if_present(from);
}

void recover_journal(const fs::path& server, const fs::path& file) {
  auto text = stored_file::read_text(file);
  auto journal = text ? json::from_text<Journal>(*text) : std::unexpected(text.error());
  if (!journal) return;  // a journal cut short is never the one in use: it is renamed in whole
  const fs::path folder = server / journal->folder;
  for (const JournalItem& item : journal->items) {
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
  if (journal->manifest) {
    std::vector<std::string> held;
    for (const auto& name : *journal->manifest) {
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
  fs::remove(file, ec);
}

// Names of what a restore or an import stages in the server folder.
bool is_staged_name(const std::string& name) {
  const bool sibling = (name.starts_with(".file-") || name.starts_with(".folder-")) && name.ends_with("-restore");
  return sibling || name.starts_with(".quellorin-world-import-");
}

}  // namespace

std::expected<fs::path, std::string> write_swap_journal(const fs::path& server_folder, const fs::path& kept_folder,
                                                        const std::vector<TreeSwap>& swaps,
                                                        const std::optional<std::vector<std::string>>& manifest_names) {
  Journal journal{relative_to(kept_folder, server_folder), manifest_names, {}};
  for (const TreeSwap& swap : swaps) {
    if (!swap.has_new) continue;
    auto identity = platform::file_identity(swap.staged);
    if (!identity) return std::unexpected(common::system_error_text(errno));
    journal.items.push_back(
        {relative_to(swap.staged, server_folder), relative_to(swap.kept, server_folder), identity->device, identity->inode});
  }
  const fs::path file = server_folder / fmt::format("{}{}.json", kJournalPrefix, make_timestamped_id("journal"));
  fs::path temporary = file;
  temporary += ".tmp";
  if (std::error_code ec = platform::write_file_synced(temporary, json::to_pretty(journal))) {
    (void)remove_path_if_present(temporary);
    return std::unexpected(common::error_text(ec));
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (!ec) ec = platform::sync_folder(server_folder);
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

void recover_swaps(const fs::path& server_folder) {
  std::vector<fs::path> journals, staged;
  std::error_code ec;
  for (fs::directory_iterator it(server_folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kJournalPrefix)) {
      (name.ends_with(".json") ? journals : staged).push_back(it->path());
    } else if (is_staged_name(name)) {
      staged.push_back(it->path());
    }
  }
  for (const auto& journal : journals) recover_journal(server_folder, journal);
  // What is still staged now was built before any journal named it: new, never swapped in.
  for (const auto& path : staged) {
    if (exists_not_following_links(path)) (void)remove_path_if_present(path);
  }
}

}  // namespace storage
