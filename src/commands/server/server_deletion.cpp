#include "commands/server/server_deletion.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/server/status.h"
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

// Where the folder at `path` lies, when it can be held: the data folder, the servers folder, the
// home, another record's folder.
std::optional<fs::path> real_folder(const fs::path& path) {
  auto held = storage::hold_folder_if_present(path);
  if (!held || !*held) return std::nullopt;
  auto real = real_path_of(**held);
  if (!real) return std::nullopt;
  return *real;
}

std::expected<void, std::string> check_deletable_folder(std::string_view id, const FolderHandle& held) {
  const fs::path folder = TRY(real_path_of(held));
  const fs::path data = TRY(real_path_of(TRY(storage::hold_folder(TRY(storage::app_data_dir())))));
  const fs::path servers = TRY(real_path_of(TRY(storage::hold_folder(TRY(storage::servers_root_dir())))));
  std::optional<fs::path> home;
  if (auto value = common::env_value("HOME")) home = real_folder(*value);
  if (storage::path_is_within(data, folder) || folder == servers || !folder.has_relative_path() || (home && folder == *home))
    return std::unexpected(kTooBroad);
  if (!folder_has_any(held, kMarkers))
    return std::unexpected("Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다.");

  for (const auto& other : TRY(storage::load_servers())) {
    if (other.id == id) continue;
    auto other_folder = real_folder(other.path);
    if (other_folder && (storage::path_is_within(*other_folder, folder) || storage::path_is_within(folder, *other_folder)))
      return std::unexpected("다른 서버가 함께 사용하는 폴더라서 전체 삭제를 중단했습니다.");
  }
  return {};
}

// One removal beneath `base`, through the test seam: a link goes as the link, a folder with
// everything inside it, and nothing a link leads to is touched.
std::expected<void, std::string> remove_for_deletion(const FolderHandle& base, const fs::path& name, bool whole_folder) {
  if (std::error_code fault = storage::file_faults::take(storage::file_faults::Step::remove)) {
    return std::unexpected(folder_delete_error_text(fault));
  }
  const std::error_code ec = whole_folder ? storage::remove_tree(base, name) : base.remove(name);
  if (ec) return std::unexpected(folder_delete_error_text(ec));
  return {};
}

// The top names of what a modpack put into the folder ("kubejs/…", "defaultconfigs/…"), which
// its "quellorin-modpack.json" lists: the server's as much as its mods.
std::set<std::string> modpack_items(const FolderHandle& held) {
  std::set<std::string> names;
  auto text = storage::read_managed_file(held, "quellorin-modpack.json", storage::kPropertiesReadLimit);
  if (!text || !*text) return names;
  const nlohmann::json info = nlohmann::json::parse(**text, nullptr, false);
  if (!info.is_object() || !info.contains("installedFiles") || !info["installedFiles"].is_array()) return names;
  for (const nlohmann::json& file : info["installedFiles"]) {
    if (!file.is_string() || file.get_ref<const std::string&>().empty()) continue;
    const fs::path first = *fs::path(file.get<std::string>()).begin();
    if (first.is_relative() && first != "." && first != "..") names.insert(first.string());
  }
  return names;
}

// The server's items of the held folder removed, the user's left; the folder itself goes when
// nothing is left in it.
std::expected<FilesKept, std::string> remove_server_items(const FolderHandle& parent, const fs::path& name,
                                                          const FolderHandle& held) {
  const std::string level = storage::level_name_of(held);
  const std::set<std::string> modpack = modpack_items(held);
  auto listing = held.list();
  if (!listing) return std::unexpected(folder_delete_error_text(listing.error()));
  FilesKept kept;
  for (const platform::ListedItem& item : *listing) {
    if (storage::is_server_item(item.name, level) || modpack.contains(item.name)) {
      TRY(remove_for_deletion(held, item.name, true));
    } else {
      ++kept.count;
    }
  }
  if (kept.count == 0) {
    TRY(remove_for_deletion(parent, name, false));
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
      // The user's link to a folder elsewhere goes; the folder it names is not this record's to take.
      registry.unlock();
      TRY(remove_for_deletion(*parent, path.filename(), false));
    } else if (entry.type == ItemType::folder) {
      const FolderHandle held = TRY(storage::open_folder(*parent, path.filename()));
      TRY(check_deletable_folder(id, held));
      registry.unlock();
      kept = TRY(remove_server_items(*parent, path.filename(), held));
    } else if (entry.type != ItemType::none) {
      return std::unexpected("서버 폴더가 아니어서 전체 삭제를 중단했습니다.");
    }
  }
  TRY(storage::remove_server_record(id));
  return kept;
}

}  // namespace server
