#include "commands/server/server_deletion.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/models/modpack_records.h"
#include "commands/models/stored_file.h"
#include "commands/server/status.h"
#include "commands/storage/adoption_record.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_items.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "json/record.h"
#include "platform/folder_handle.h"

namespace server {
namespace fs = std::filesystem;
using platform::FolderHandle;
using platform::ItemType;
namespace {

// The program's own files, which every server it made or adopted holds: a folder holding only a
// "mods" or a "world" may be anything a user keeps (a mod pack's download, a game folder).
constexpr std::string_view kMarkers[] = {"runtime.json", "core.json"};
constexpr const char* kTooBroad = "너무 큰 상위 폴더는 전체 삭제할 수 없습니다.";
constexpr const char* kRelativePath =
    "서버 폴더 경로가 절대 경로가 아니어서 전체 삭제를 중단했습니다. 파일은 그대로 두고 목록에서만 제거할 수 있습니다.";

// Where a held folder lies, every link on the way resolved: the guard compares folders so.
std::expected<fs::path, std::string> real_path_of(const FolderHandle& folder) {
  auto path = folder.real_path();
  if (!path) return std::unexpected(common::error_text(path.error()));
  return *path;
}

// Refusals of a folder the deletion must not take; else whether the folder lies directly in the
// servers folder, where the program makes each server's folder of its own.
std::expected<bool, std::string> check_deletable_folder(std::string_view id, const FolderHandle& held) {
  const fs::path folder = TRY(real_path_of(held));
  const fs::path data = TRY(real_path_of(TRY(storage::hold_folder(TRY(storage::app_data_dir())))));
  const fs::path servers = TRY(real_path_of(TRY(storage::hold_folder(TRY(storage::servers_root_dir())))));
  std::optional<fs::path> home;
  if (auto value = common::env_value("HOME")) home = storage::real_folder(*value);
  if (storage::path_is_within(data, folder) || folder == servers || !folder.has_relative_path() || (home && folder == *home))
    return std::unexpected(kTooBroad);
  if (!folder_has_any(held, kMarkers))
    return std::unexpected("Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다.");

  for (const auto& other : TRY(storage::load_servers())) {
    if (other.id == id) continue;
    auto other_folder = storage::real_folder(other.path);
    if (other_folder && (storage::path_is_within(*other_folder, folder) || storage::path_is_within(folder, *other_folder)))
      return std::unexpected("다른 서버가 함께 사용하는 폴더라서 전체 삭제를 중단했습니다.");
  }
  return folder.parent_path() == servers;
}

// One removal beneath `base`, through the test seam: a link goes as the link, an empty folder or a
// file as itself, and a folder with everything inside it but another mount met there, which stays
// with the folders above it. Nothing a link leads to is touched.
std::expected<void, std::string> remove_for_deletion(const FolderHandle& base, const fs::path& name, bool whole_folder) {
  if (std::error_code fault = storage::file_faults::take(storage::file_faults::Step::remove)) {
    return std::unexpected(folder_delete_error_text(fault));
  }
  if (!whole_folder) {
    if (std::error_code ec = base.remove(name)) return std::unexpected(folder_delete_error_text(ec));
    return {};
  }
  auto removed = storage::remove_tree_keeping_mounts(base, name);
  if (!removed) return std::unexpected(folder_delete_error_text(removed.error()));
  return {};
}

// The item at `name` of `base` is the root of another mount than `base`'s own.
bool is_mount_point(const FolderHandle& base, const fs::path& name) {
  auto own = base.mount_id({});
  auto item = base.mount_id(name);
  return own && item && *own != *item;
}

// Where the record's link leads: the folder standing there now, every link on the way resolved;
// for a link that leads to no folder, its own target, taken from the folder that holds it.
LinkKept link_target(const FolderHandle& parent, const fs::path& name) {
  if (auto held = storage::hold_folder_if_present(parent.path_of(name)); held && *held) {
    if (auto real = (*held)->real_path()) return {storage::path_text(*real), true};
  }
  fs::path target = parent.read_link(name).value_or(fs::path());
  if (target.is_relative()) target = parent.real_path().value_or(parent.path()) / target;
  return {storage::path_text(target.lexically_normal()), false};
}

// The files a modpack's install put into the folder, as the installer's "quellorin-modpack.json"
// lists them. Only a record the program wrote counts: one in a folder the program made for the
// pack, inside the servers folder, and never adopted (a record found at an adoption is set aside
// there, and one a user's folder holds may name anything of theirs).
std::vector<fs::path> modpack_files(const FolderHandle& held, bool made_by_program) {
  if (!made_by_program) return {};
  auto adopted = storage::read_adoption_record(held);
  if (!adopted || *adopted) return {};
  auto text = storage::read_managed_file(held, "quellorin-modpack.json", stored_file::kRecordReadLimit);
  if (!text || !*text) return {};
  auto info = json::from_text<ModpackInfo>(**text);
  if (!info) return {};
  std::vector<fs::path> files;
  for (const std::string& entry : info->installedFiles) {
    const fs::path file(entry);
    if (entry.empty() || !file.is_relative() || !file.has_filename()) continue;
    if (std::ranges::any_of(file, [](const fs::path& part) { return part == "." || part == ".."; })) continue;
    files.push_back(file);
  }
  return files;
}

// One file a modpack's install listed removed as the regular file it wrote, and then each folder
// it lay in that is empty after; a folder of the user's with anything else in it stays, and so
// does anything on another mount, a link, or what is no regular file.
std::expected<void, std::string> remove_listed_file(const FolderHandle& held, const fs::path& file) {
  const fs::path folder = file.parent_path();
  auto holder = held.folder(folder);
  if (!holder) return {};  // gone, or a link on the way
  auto own = held.mount_id({}), there = holder->mount_id({});
  if (!own || !there || *own != *there) return {};
  const fs::path name = file.filename();
  auto info = holder->info(name);
  if (!info || info->type != ItemType::file || is_mount_point(*holder, name)) return {};
  TRY(remove_for_deletion(*holder, name, false));
  for (fs::path above = folder; !above.empty(); above = above.parent_path()) {
    auto emptied = held.folder(above);
    if (!emptied) break;
    auto listing = emptied->list();
    if (!listing || !listing->empty() || is_mount_point(held, above)) break;
    TRY(remove_for_deletion(held, above, false));
  }
  return {};
}

// The server's items of the held folder removed, the user's left; the folder itself goes when
// nothing is left in it.
std::expected<FilesKept, std::string> remove_server_items(const FolderHandle& parent, const fs::path& name,
                                                          const FolderHandle& held, bool made_by_program) {
  const storage::ServerItems items(held);
  // Read before the record goes with the program's other own items.
  const std::vector<fs::path> listed_files = modpack_files(held, made_by_program);
  auto listing = held.list();
  if (!listing) return std::unexpected(folder_delete_error_text(listing.error()));
  std::vector<std::string> kept_items;
  for (const platform::ListedItem& item : *listing) {
    if (items.is_server_item(item.name)) {
      TRY(remove_for_deletion(held, item.name, true));
    } else {
      kept_items.push_back(item.name);
    }
  }
  // A modpack's files among the user's folders go one by one; what else those folders hold stays.
  for (const fs::path& file : listed_files) {
    const std::string top = file.begin()->string();
    if (std::ranges::any_of(kept_items, [&](const std::string& kept) { return kept == top; })) {
      TRY(remove_listed_file(held, file));
    }
  }

  // What stands there now: the user's items, another mount, whatever a listed file left.
  auto left = held.list();
  if (!left) return std::unexpected(folder_delete_error_text(left.error()));
  FilesKept kept;
  kept.count = left->size();
  if (kept.count == 0) {
    // A folder that is a mount of its own is left empty: its removal would only fail as busy.
    if (!is_mount_point(parent, name)) TRY(remove_for_deletion(parent, name, false));
    return kept;
  }
  kept.folder = storage::path_text(parent.path_of(name));
  return kept;
}

}  // namespace

bool folder_has_any(const FolderHandle& folder, std::span<const std::string_view> names) {
  for (auto name : names) {
    if (folder.info(name).value_or(platform::ItemInfo{}).type != ItemType::none) return true;
  }
  return false;
}

std::string folder_delete_error_text(const std::error_code& error) {
  return fmt::format("서버 폴더 전체 삭제에 실패했습니다: {}", common::error_text(error));
}

std::expected<FilesKept, std::string> delete_server(AppState& state, std::string_view id, bool delete_files) {
  // No start, stop or restart of the server runs beside its deletion (a start waiting here then
  // finds no server), and no backup, restore or world import copies from or into a folder that is
  // being removed.
  Claim turn = state.power_turns.take(std::string(id));
  TRY(refuse_while_running(state, id, "서버 실행 중에는 목록에서 제거할 수 없습니다. 먼저 서버를 종료해 주세요."));
  Claim copies = TRY(claim_backup_job(state, std::string(id)));
  return delete_stopped_server(id, delete_files);
}

std::expected<FilesKept, std::string> delete_stopped_server(std::string_view id, bool delete_files) {
  // The checks under one registry lock, so the record and the other records' folders stay as they
  // were checked; the removal itself outside it, so a large folder's removal keeps no status save
  // and no server list waiting (the caller holds the server's turn: nothing starts it meanwhile).
  auto registry = storage::lock_registry();
  const ServerInstance record = TRY(storage::find_server_by_id(id));
  if (record.status != ServerStatus::stopped && record.status != ServerStatus::error)
    return std::unexpected("정지된 서버만 목록에서 제거할 수 있습니다.");

  FilesKept kept;
  if (delete_files) {
    fs::path path = record.path;
    // A relative path would be taken from wherever the program runs, not where the server is.
    if (!path.is_absolute()) return std::unexpected(kRelativePath);
    // "…/link/" names what the link points to; the record's entry is the link.
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    if (!path.has_filename()) return std::unexpected(kTooBroad);  // the file system's root
    // Every step below the folder that holds the record's entry, none following a link; a folder
    // whose parent is gone is gone too.
    const std::optional<FolderHandle> parent = TRY(storage::hold_folder_if_present(path.parent_path()));
    const platform::ItemInfo entry = parent ? TRY(storage::item_info(*parent, path.filename())) : platform::ItemInfo{};
    if (entry.type == ItemType::link) {
      // The user's link to a folder elsewhere goes; the folder it names is not this record's to
      // take, and the page is told where it stays.
      kept.link = link_target(*parent, path.filename());
      registry.unlock();
      TRY(remove_for_deletion(*parent, path.filename(), false));
    } else if (entry.type == ItemType::folder) {
      const FolderHandle held = TRY(storage::open_folder(*parent, path.filename()));
      const bool made_by_program = TRY(check_deletable_folder(id, held));
      registry.unlock();
      kept = TRY(remove_server_items(*parent, path.filename(), held, made_by_program));
    } else if (entry.type != ItemType::none) {
      return std::unexpected("서버 폴더가 아니어서 전체 삭제를 중단했습니다.");
    }
  }
  TRY(storage::remove_server_record(id));
  return kept;
}

}  // namespace server
