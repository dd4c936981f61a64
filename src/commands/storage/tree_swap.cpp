#include "commands/storage/tree_swap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <system_error>

#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/try.h"
#include "json/record.h"
#include "platform/file_swap.h"

namespace storage {
namespace fs = std::filesystem;
using platform::FolderHandle;
using platform::ItemType;
using platform::RenameMode;
namespace {

std::expected<void, std::error_code> renamed(std::error_code ec) {
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> exchange(const FolderHandle& server, const fs::path& a, const fs::path& b) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return std::unexpected(fault);
  return renamed(server.rename(a, server, b, RenameMode::exchange));
}

std::expected<void, std::error_code> move(const FolderHandle& server, const fs::path& from, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return std::unexpected(fault);
  return renamed(server.rename(from, server, to, RenameMode::no_replace));
}

std::expected<void, std::string> as_text(const FolderHandle& server, const fs::path& item,
                                         std::expected<void, std::error_code> result) {
  if (!result) return std::unexpected(step_error_text(result.error(), server.path_of(item)));
  return {};
}

// A copy of the item (a folder's tree, a file, a link as the link) on the disk, or none at all:
// half a copy is no backup.
std::expected<void, std::string> copy_whole(const FolderHandle& server, const fs::path& from, const fs::path& to) {
  auto copied = copy_item(server, from, server, to);
  std::error_code synced = copied ? server.sync_file_system() : std::error_code();
  if (!copied || synced) {
    (void)remove_item(server, to);
    return std::unexpected(copied ? common::error_text(synced) : copied.error());
  }
  return {};
}

// The old item at `from` into `kept`, as it is (a link as the link): by rename on one file system,
// else by a copy and the removal of `from`.
std::expected<void, std::string> set_aside(const FolderHandle& server, const fs::path& from, TreeSwap& swap) {
  auto moved = move(server, from, swap.kept);
  if (moved) {
    swap.stage = TreeSwap::Stage::old_kept;
    return {};
  }
  if (moved.error() != std::errc::cross_device_link) return std::unexpected(step_error_text(moved.error(), server.path_of(from)));
  TRY(copy_whole(server, from, swap.kept));
  swap.stage = TreeSwap::Stage::old_copied;
  (void)remove_item(server, from);
  return {};
}

void sync_parents(const FolderHandle& server, const TreeSwap& swap) {
  for (const fs::path* item : {&swap.target, &swap.kept}) {
    if (auto parent = server.folder(item->parent_path())) (void)parent->sync();
  }
}

}  // namespace

std::expected<void, TreeSwapFailure> swap_in(const FolderHandle& server, TreeSwap& swap) {
  auto fail = [](std::string error, bool aside) { return std::unexpected(TreeSwapFailure{std::move(error), aside}); };
  auto text = [&](const std::error_code& ec, const fs::path& item) { return step_error_text(ec, server.path_of(item)); };
  if (swap.has_new && swap.old_exists) {
    if (auto swapped = exchange(server, swap.staged, swap.target); !swapped) return fail(text(swapped.error(), swap.target), false);
    swap.stage = TreeSwap::Stage::exchanged;
    if (auto aside = set_aside(server, swap.staged, swap); !aside) return fail(aside.error(), true);
  } else if (swap.has_new) {
    if (auto moved = move(server, swap.staged, swap.target); !moved) return fail(text(moved.error(), swap.target), false);
    swap.stage = TreeSwap::Stage::new_in_place;
  } else if (swap.old_exists) {
    if (auto aside = set_aside(server, swap.target, swap); !aside) return fail(aside.error(), true);
  }
  sync_parents(server, swap);
  return {};
}

std::expected<void, std::string> swap_back(const FolderHandle& server, TreeSwap& swap) {
  switch (swap.stage) {
    case TreeSwap::Stage::waiting:
      break;
    case TreeSwap::Stage::exchanged:
      TRY(as_text(server, swap.target, exchange(server, swap.staged, swap.target)));
      break;
    case TreeSwap::Stage::new_in_place:
      TRY(as_text(server, swap.target, move(server, swap.target, swap.staged)));
      break;
    case TreeSwap::Stage::old_kept:
      if (swap.has_new) {
        TRY(as_text(server, swap.target, exchange(server, swap.kept, swap.target)));
        (void)remove_item(server, swap.kept);  // the new item, now there
      } else {
        TRY(as_text(server, swap.target, move(server, swap.kept, swap.target)));
      }
      break;
    case TreeSwap::Stage::old_copied:
      // The old item is a copy on the backup's file system: it comes back through the free
      // staged name, whole before it takes the target's place.
      TRY(remove_item(server, swap.staged));
      TRY(copy_whole(server, swap.kept, swap.staged));
      TRY(as_text(server, swap.target,
                  swap.has_new ? exchange(server, swap.staged, swap.target) : move(server, swap.staged, swap.target)));
      (void)remove_item(server, swap.kept);
      break;
  }
  swap.stage = TreeSwap::Stage::waiting;
  (void)remove_item(server, swap.staged);  // the new item, never used or taken back
  sync_parents(server, swap);
  return {};
}

}  // namespace storage


namespace storage {
namespace {

// The journals of restores and imports live in the data folder, one per server id, where nothing
// that comes with a server folder can put one. A server folder may still hold one of this name,
// left by an earlier version after a kill, or planted in a folder adopted from elsewhere: it is
// never acted on.
constexpr std::string_view kJournalsFolder = "swap-journals";
constexpr std::string_view kFolderJournalPrefix = ".quellorin-swap-";
constexpr std::string_view kSetAsideMark = ".set-aside-";
// A report of a recovery not yet shown on a screen, and the mark of a staged world already
// reported, beside the journals.
constexpr std::string_view kReportPrefix = "report-";
constexpr std::string_view kNotedPrefix = "noted-";
constexpr std::string_view kImportStagingPrefix = ".quellorin-world-import-";
constexpr const char* kManifestName = "restore-manifest.json";

constexpr const char* kSetAside = "중단된 복원 작업의 기록 {}을(를) 적용하지 않고 {}(으)로 옮겨 두었습니다: {}";
constexpr const char* kNotSetAside = "중단된 복원 작업의 기록 {}을(를) 적용하지 않았지만 옮기지도 못했습니다({}): {}";
constexpr const char* kPathsOutside = "기록된 경로가 서버 폴더의 복원 작업 위치를 벗어납니다.";
constexpr const char* kOtherFolder = "기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.";
constexpr const char* kUnreadable = "기록을 읽을 수 없습니다. {}";
constexpr const char* kInServerFolder = "서버 폴더 안에 있는 기록은 적용하지 않습니다.";
constexpr const char* kNotRecovered = "기록대로 마무리하지 못했습니다: {}";
constexpr const char* kStagedKept = "기록에 남은 복원 중 항목은 지우지 않고 그대로 두었습니다: {}";

// 128 random bits in hex: the id a folder keeps for its journals.
constexpr std::size_t kFolderIdLength = 32;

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
  std::optional<std::string> folderId;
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
      json::field<&Journal::folderId>("folderId", json::Omitted),
  });
  return desc.kind;
}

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

// Names of what a restore or an import stages in the server folder.
bool is_staged_name(const std::string& name) { return is_restore_sibling_name(name) || name.starts_with(kImportStagingPrefix); }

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

// The staged names at the server folder's top that a journal names: what a journal set aside
// keeps in place.
void add_staged_names(const Journal& journal, std::set<std::string>& names) {
  for (const JournalItem& item : journal.items) {
    const auto staged = plain_parts(item.staged);
    if (staged && is_staged_name(staged->front())) names.insert(staged->front());
  }
}

bool is_folder_id(std::string_view text) {
  return text.size() == kFolderIdLength &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The id the folder keeps for its journals, when it holds a sound one.
std::optional<std::string> read_folder_id(const FolderHandle& server) {
  auto text = read_managed_file(server, kFolderIdName, kJournalReadLimit);
  if (!text || !*text) return std::nullopt;
  std::string id = **text;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  if (!is_folder_id(id)) return std::nullopt;
  return id;
}

std::string new_folder_id() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", static_cast<std::uint32_t>(random()));
  return id;
}

// The folder's id, made at the first journal; nothing where none can be made (the folder then
// matches its journal on device and inode alone).
std::optional<std::string> folder_id_for_journal(const FolderHandle& server) {
  if (auto id = read_folder_id(server)) return id;
  const std::string id = new_folder_id();
  // Whatever else stood at the name (a file of another content, a link) is replaced, never
  // written through.
  if (!replace_server_file(server, kFolderIdName, id + "\n")) return std::nullopt;
  return id;
}

// The data folder's journals folder, made where missing and held like any folder the program acts in.
std::expected<FolderHandle, std::string> hold_journals_folder() {
  return hold_new_folder(TRY(app_data_dir()) / kJournalsFolder);
}

// One file per server id, whatever characters the id holds.
std::string journal_name(std::string_view server_id) {
  return fmt::format("{}.json", common::digest_hex(common::DigestKind::Sha256, server_id));
}

// The journal `name` of `folder`, through the managed read.
std::expected<Journal, std::string> read_journal(const FolderHandle& folder, const std::string& name) {
  const std::optional<std::string> text = TRY(read_managed_file(folder, name, kJournalReadLimit));
  if (!text) return std::unexpected(common::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  return json::from_text<Journal>(*text);
}

// A journal not acted on goes where nothing reads it as a journal again: `folder`'s entry `name`
// takes the name without a leading dot and with ".set-aside-{id}". The text tells the user where
// it went, why, and which staged trees it named stay where they are.
std::string set_aside(const FolderHandle& folder, const std::string& name, std::string_view why,
                      const std::vector<fs::path>& kept) {
  std::string aside_name = name;
  if (aside_name.starts_with('.')) aside_name.erase(0, 1);
  aside_name = fmt::format("{}.{}", aside_name, make_timestamped_id("set-aside"));
  const fs::path file = folder.path_of(name), aside = folder.path_of(aside_name);
  std::string report;
  if (std::error_code ec = folder.rename(name, folder, aside_name, RenameMode::no_replace)) {
    report = fmt::format(kNotSetAside, path_text(file), step_error_text(ec, file), why);
  } else {
    (void)folder.sync();
    report = fmt::format(kSetAside, path_text(file), path_text(aside), why);
  }
  if (!kept.empty()) {
    std::string names;
    for (const fs::path& path : kept) names += (names.empty() ? "" : ", ") + path_text(path);
    report += "\n" + fmt::format(kStagedKept, names);
  }
  return report;
}

// Of the staged names a journal names, those that stand in the server folder now.
std::vector<fs::path> staged_in_place(const FolderHandle& server, const std::optional<Journal>& journal) {
  std::vector<fs::path> out;
  if (!journal) return out;
  std::set<std::string> names;
  add_staged_names(*journal, names);
  for (const std::string& name : names) {
    if (auto info = server.info(name); info && info->type != ItemType::none) out.push_back(server.path_of(name));
  }
  return out;
}

// The old tree into the backup folder: by rename, else (another file system) by a copy.
std::expected<void, std::string> keep_old(const FolderHandle& server, const fs::path& from, const fs::path& kept) {
  std::error_code ec = server.rename(from, server, kept, RenameMode::no_replace);
  if (!ec) return {};
  if (ec != std::errc::cross_device_link) return std::unexpected(step_error_text(ec, server.path_of(from)));
  TRY(remove_item(server, kept));
  if (TRY(copy_item(server, from, server, kept))) {
    if (std::error_code synced = server.sync_file_system()) return std::unexpected(common::error_text(synced));
    TRY(remove_item(server, from));
  }
  return {};
}

bool stands(const FolderHandle& server, const fs::path& item) {
  auto info = server.info(item);
  return info && info->type != ItemType::none;
}

// Acts on a journal of this folder whose paths were checked. The first step that cannot be taken
// (a link on the way, a disk's error) stops it with its text: the journal is then set aside, and
// every staged tree it names stays.
std::expected<void, std::string> recover_journal(const FolderHandle& server, const Journal& journal) {
  const fs::path folder = journal.folder;
  for (const JournalItem& item : journal.items) {
    const platform::FileIdentity fresh{item.device, item.inode};
    const fs::path staged = item.staged, kept = item.kept;
    platform::ItemInfo at_kept = TRY(item_info(server, kept));
    if (at_kept.type != ItemType::none && at_kept.identity == fresh) {
      TRY(remove_item(server, kept));
      at_kept.type = ItemType::none;
    }
    const platform::ItemInfo at_staged = TRY(item_info(server, staged));
    if (at_staged.type == ItemType::none) continue;
    if (at_staged.identity == fresh) {
      TRY(remove_item(server, staged));
    } else if (at_kept.type == ItemType::none) {
      if (std::error_code ec = server.make_folders(folder)) return std::unexpected(step_error_text(ec, server.path_of(folder)));
      TRY(keep_old(server, staged, kept));
    }
  }
  if (journal.manifest) {
    std::vector<std::string> held;
    for (const auto& name : *journal.manifest) {
      if (TRY(item_info(server, folder / name)).type != ItemType::none) held.push_back(name);
    }
    if (held.empty()) {
      TRY(remove_item(server, folder));
    } else {
      TRY(replace_server_file(server, folder / kManifestName, json::to_pretty(held)));
    }
  } else if (TRY(item_info(server, folder)).type == ItemType::folder) {
    const FolderHandle backup = TRY(open_folder(server, folder));
    auto listing = backup.list();
    if (!listing) return std::unexpected(step_error_text(listing.error(), server.path_of(folder)));
    if (listing->empty()) TRY(remove_item(server, folder));
  }
  (void)server.sync();
  return {};
}

// How a journal stands to this folder: written for this very folder (its device and inode, and
// its id where the journal recorded one), for a folder of this id that is no longer the same
// folder (copied elsewhere: the staged trees' identities are not the journal's), or for another.
enum class Belonging { here, copy, other };

Belonging belonging(const FolderHandle& server, const Journal& journal) {
  auto identity = server.info({});
  if (!identity) return Belonging::other;
  const std::optional<std::string> id = read_folder_id(server);
  const bool same_id = journal.folderId && id == journal.folderId;
  const bool same_inode =
      journal.serverDevice == identity->identity.device && journal.serverInode == identity->identity.inode;
  if (same_inode && (!journal.folderId || same_id)) return Belonging::here;
  return same_id ? Belonging::copy : Belonging::other;
}

bool belongs_here(const FolderHandle& server, const Journal& journal) { return belonging(server, journal) == Belonging::here; }

// Journals are found by the folder's identity, whatever record wrote them: a folder removed from
// the list and added again, or moved and added, finds its own under its old record's name.
bool is_live_journal_name(const std::string& name) {
  return name.ends_with(".json") && name.find(kSetAsideMark) == std::string::npos && !name.starts_with(kReportPrefix);
}

// The staged names that journals set aside before name, in the data folder (this server's by
// its record's name or by the folder's identity) and in the server folder: they stay until the
// user has dealt with them.
void add_names_of_set_aside(const FolderHandle& server, const std::optional<FolderHandle>& journals,
                            std::string_view server_id, std::set<std::string>& names) {
  auto add_from = [&](const FolderHandle& folder, std::string_view prefix, bool by_identity) {
    auto listing = folder.list();
    if (!listing) return;
    for (const platform::ListedItem& entry : *listing) {
      if (entry.name.find(kSetAsideMark) == std::string::npos) continue;
      const bool named_here = entry.name.starts_with(prefix);
      if (!named_here && !by_identity) continue;
      auto journal = read_journal(folder, entry.name);
      if (journal && (named_here || belonging(server, *journal) != Belonging::other)) add_staged_names(*journal, names);
    }
  };
  if (journals) add_from(*journals, journal_name(server_id), true);
  add_from(server, kFolderJournalPrefix.substr(1), false);
}

// A journal of the data folder: acted on when it belongs to this very folder and holds to the
// swap's paths, else set aside. One under this record's name is this server's whatever it holds;
// one under another name is this folder's only by its identity (nothing: another folder's, left
// alone). One for a folder that cannot be looked at now (a disk not mounted) waits for it.
std::optional<std::string> recover_data_journal(const FolderHandle& journals, const std::string& name, bool named_here,
                                                const FolderHandle& server, std::set<std::string>& kept) {
  if (named_here) (void)remove_entry(journals, name + ".tmp");  // a write cut short: that swap never began
  if (!stands(journals, name)) return std::nullopt;
  auto journal = read_journal(journals, name);
  if (!named_here && (!journal || belonging(server, *journal) == Belonging::other)) return std::nullopt;
  std::string why;
  if (!journal) {
    why = fmt::format(kUnreadable, journal.error());
  } else if (!belongs_here(server, *journal)) {
    why = kOtherFolder;
  } else if (!holds_to_swap_paths(*journal)) {
    why = kPathsOutside;
  } else if (auto recovered = recover_journal(server, *journal); !recovered) {
    why = fmt::format(kNotRecovered, recovered.error());
  } else {
    remove_swap_journal(journals.path_of(name));
    return std::nullopt;
  }
  const std::optional<Journal> named = journal ? std::optional(*journal) : std::nullopt;
  if (named) add_staged_names(*named, kept);
  return set_aside(journals, name, why, staged_in_place(server, named));
}

// A journal found in the server folder is never acted on: it is judged for the report's sake
// alone, and set aside.
std::string set_aside_folder_journal(const FolderHandle& server, const std::string& name, std::set<std::string>& kept) {
  auto journal = read_journal(server, name);
  std::string why = kInServerFolder;
  if (!journal) {
    why = fmt::format(kUnreadable, journal.error());
  } else if (!holds_to_swap_paths(*journal)) {
    why = kPathsOutside;
  }
  const std::optional<Journal> named = journal ? std::optional(*journal) : std::nullopt;
  if (named) add_staged_names(*named, kept);
  return set_aside(server, name, why, staged_in_place(server, named));
}

// A recovery's report kept for the folder it came from, found again by the folder's identity.
struct PendingReport {
  std::optional<std::string> folderId;
  std::uint64_t device = 0, inode = 0;
  std::string serverFolder;
  std::string text;
  static const json::Kind& json_kind();
};

const json::Kind& PendingReport::json_kind() {
  static const json::RecordDesc desc("PendingReport", {
      json::field<&PendingReport::folderId>("folderId", json::Omitted),
      json::field<&PendingReport::device>("device"),
      json::field<&PendingReport::inode>("inode"),
      json::field<&PendingReport::serverFolder>("serverFolder"),
      json::field<&PendingReport::text>("text"),
  });
  return desc.kind;
}

bool report_belongs_here(const FolderHandle& server, const PendingReport& report) {
  if (report.folderId) return read_folder_id(server) == report.folderId;
  auto identity = server.info({});
  return identity && identity->identity.device == report.device && identity->identity.inode == report.inode;
}

void keep_report(const FolderHandle& journals, const FolderHandle& server, const std::string& text) {
  PendingReport report;
  report.folderId = read_folder_id(server);
  if (auto identity = server.info({})) {
    report.device = identity->identity.device;
    report.inode = identity->identity.inode;
  }
  report.serverFolder = path_text(server.path());
  report.text = text;
  const std::string name = fmt::format("{}-{}.json", make_timestamped_id(kReportPrefix.substr(0, kReportPrefix.size() - 1)),
                                       new_folder_id().substr(0, 8));
  bool created = false;
  (void)journals.create(name, json::to_pretty(report), created);
  (void)journals.sync();
}

// The mark of a staged tree a set-aside journal named, by the tree's identity (which a rename keeps).
std::string noted_name(const platform::FileIdentity& identity) {
  return fmt::format("{}{}-{}", kNotedPrefix, identity.device, identity.inode);
}

}  // namespace

std::expected<fs::path, std::string> write_swap_journal(std::string_view server_id, const FolderHandle& server,
                                                        const fs::path& kept_folder, const std::vector<TreeSwap>& swaps,
                                                        const std::optional<std::vector<std::string>>& manifest_names) {
  Journal journal{kept_folder.string(), manifest_names, {}, path_text(server.path()), {}, {}, {}};
  const platform::ItemInfo identity = TRY(item_info(server, {}));
  journal.serverDevice = identity.identity.device;
  journal.serverInode = identity.identity.inode;
  journal.folderId = folder_id_for_journal(server);
  for (const TreeSwap& swap : swaps) {
    if (!swap.has_new) continue;
    const platform::ItemInfo item = TRY(item_info(server, swap.staged));
    journal.items.push_back({swap.staged.string(), swap.kept.string(), item.identity.device, item.identity.inode});
  }
  const FolderHandle journals = TRY(hold_journals_folder());
  const std::string name = journal_name(server_id);
  const std::string temporary = name + ".tmp";
  // What a killed write left at the temporary name goes first: the new file is made there whole.
  (void)journals.remove(temporary);
  bool created = false;
  std::error_code ec = journals.create(temporary, json::to_pretty(journal), created);
  if (!ec) ec = journals.rename(temporary, journals, name, platform::RenameMode::replace);
  if (!ec) ec = journals.sync();
  if (ec) {
    if (created) (void)journals.remove(temporary);
    return std::unexpected(common::error_text(ec));
  }
  return journals.path_of(name);
}

void remove_swap_journal(const fs::path& journal) {
  auto journals = hold_folder(journal.parent_path());
  if (!journals) return;
  (void)journals->remove(journal.filename());
  (void)journals->sync();
}

std::expected<void, TreeSwapsFailure> swap_all_in(const FolderHandle& server, std::vector<TreeSwap>& swaps,
                                                  const fs::path& journal,
                                                  const std::function<std::expected<void, std::string>()>& undo) {
  for (auto& swap : swaps) {
    auto done = swap_in(server, swap);
    if (done) continue;
    auto undone = undo();
    if (undone) remove_swap_journal(journal);
    return std::unexpected(TreeSwapsFailure{std::move(done.error()), std::move(undone)});
  }
  remove_swap_journal(journal);
  return {};
}

std::expected<void, std::string> swap_all_back(const FolderHandle& server, std::vector<TreeSwap>& swaps) {
  for (auto swap = swaps.rbegin(); swap != swaps.rend(); ++swap) TRY(swap_back(server, *swap));
  return {};
}

std::optional<std::string> recover_swaps(std::string_view server_id, const fs::path& server_folder) {
  auto server = hold_folder(server_folder);
  if (!server) return std::nullopt;  // a folder not there now (a disk not mounted): its journal waits
  std::vector<std::string> reports;
  std::set<std::string> kept;
  std::optional<FolderHandle> journals;
  if (auto held = hold_journals_folder()) journals = std::move(*held);
  if (journals) {
    const std::string own = journal_name(server_id);
    if (auto report = recover_data_journal(*journals, own, true, *server, kept)) reports.push_back(std::move(*report));
    if (auto listing = journals->list()) {
      for (const platform::ListedItem& entry : *listing) {
        if (entry.name == own || !is_live_journal_name(entry.name)) continue;
        if (auto report = recover_data_journal(*journals, entry.name, false, *server, kept)) reports.push_back(std::move(*report));
      }
    }
  }
  std::vector<std::string> folder_journals, staged;
  if (auto listing = server->list()) {
    for (const platform::ListedItem& entry : *listing) {
      const std::string& name = entry.name;
      if (name.starts_with(kFolderJournalPrefix)) {
        // A journal's temporary, whose swap never began, is staged like the rest.
        (name.ends_with(".json") ? folder_journals : staged).push_back(name);
      } else if (is_staged_name(name)) {
        staged.push_back(name);
      }
    }
  }
  for (const auto& journal : folder_journals) reports.push_back(set_aside_folder_journal(*server, journal, kept));
  add_names_of_set_aside(*server, journals, server_id, kept);
  // A staged tree a set-aside journal named may hold the old world: it is marked, and kept by
  // the mark when that journal is gone too.
  for (const auto& name : staged) {
    auto info = server->info(name);
    if (!info || info->type == ItemType::none || !journals) continue;
    const std::string mark = noted_name(info->identity);
    if (kept.contains(name)) {
      bool created = false;
      if (!stands(*journals, mark)) (void)journals->create(mark, path_text(server->path_of(name)), created);
    } else if (stands(*journals, mark)) {
      kept.insert(name);
    }
  }
  // What is still staged now was built before any journal named it: new, never swapped in.
  for (const auto& name : staged) {
    if (!kept.contains(name)) (void)remove_item(*server, name);
  }
  if (reports.empty()) return std::nullopt;
  std::string joined = reports.front();
  for (std::size_t i = 1; i < reports.size(); ++i) joined += "\n" + reports[i];
  // Kept until a screen has shown it: a scheduled backup's recovery may come first.
  if (journals) keep_report(*journals, *server, joined);
  return joined;
}

std::optional<std::string> take_swap_reports(const fs::path& server_folder) {
  auto server = hold_folder(server_folder);
  if (!server) return std::nullopt;
  auto journals = hold_journals_folder();
  if (!journals) return std::nullopt;
  auto listing = journals->list();
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  for (const platform::ListedItem& entry : *listing) {
    if (entry.name.starts_with(kReportPrefix) && entry.name.ends_with(".json")) names.push_back(entry.name);
  }
  std::ranges::sort(names);  // in the order they were made
  std::string joined;
  for (const std::string& name : names) {
    auto text = read_managed_file(*journals, name, kJournalReadLimit);
    if (!text || !*text) continue;
    auto report = json::from_text<PendingReport>(**text);
    if (!report || !report_belongs_here(*server, *report)) continue;
    joined += (joined.empty() ? "" : "\n") + report->text;
    (void)remove_entry(*journals, name);
  }
  (void)journals->sync();
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace storage
