#include "commands/server/server_deletion.h"

#include <fmt/format.h>

#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/server/status.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/try.h"
#include "platform/folder_handle.h"

namespace server {
namespace fs = std::filesystem;
namespace {

// The program's own files, which every server it made or adopted holds: a folder holding only a
// "mods" or a "world" may be anything a user keeps (a mod pack's download, a game folder).
constexpr std::string_view kMarkers[] = {"runtime.json", "core.json"};
constexpr const char* kTooBroad = "너무 큰 상위 폴더는 전체 삭제할 수 없습니다.";
constexpr const char* kRelativePath =
    "서버 폴더 경로가 절대 경로가 아니어서 전체 삭제를 중단했습니다. 파일은 그대로 두고 목록에서만 제거할 수 있습니다.";

std::expected<fs::path, std::string> canonical_of(const fs::path& path) {
  std::error_code ec;
  auto out = fs::canonical(path, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return out;
}

// The home folder, when one is set and resolves; a deletion must never take it.
std::optional<fs::path> canonical_home() {
  auto home = common::env_value("HOME");
  if (!home) return std::nullopt;
  std::error_code ec;
  auto out = fs::canonical(*home, ec);
  if (ec) return std::nullopt;
  return out;
}

std::expected<void, std::string> check_deletable_folder(std::string_view id, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected("서버 폴더가 아니어서 전체 삭제를 중단했습니다.");

  const fs::path data = TRY(canonical_of(TRY(storage::app_data_dir())));
  const fs::path servers = TRY(canonical_of(TRY(storage::servers_root_dir())));
  auto home = canonical_home();
  if (storage::path_is_within(data, folder) || folder == servers || !folder.has_relative_path() || (home && folder == *home))
    return std::unexpected(kTooBroad);
  if (!folder_has_any(folder, kMarkers))
    return std::unexpected("Minecraft 서버 폴더로 확인되지 않아 전체 삭제를 중단했습니다.");

  for (const auto& other : TRY(storage::load_servers())) {
    if (other.id == id) continue;
    auto other_folder = fs::canonical(other.path, ec);
    if (!ec && (storage::path_is_within(other_folder, folder) || storage::path_is_within(folder, other_folder)))
      return std::unexpected("다른 서버가 함께 사용하는 폴더라서 전체 삭제를 중단했습니다.");
  }
  return {};
}

// The deletion's one removal: a link itself, or a folder with everything inside it.
std::expected<void, std::string> remove_for_deletion(const fs::path& path, bool whole_folder) {
  if (std::error_code fault = storage::file_faults::take(storage::file_faults::Step::remove)) {
    return std::unexpected(folder_delete_error_text(fault));
  }
  // Below the folder that holds it, each step without following a link: a link planted inside
  // goes as the link, and nothing it leads to is touched.
  auto parent = platform::FolderHandle::open_holding(path);
  if (!parent) return std::unexpected(folder_delete_error_text(parent.error()));
  const std::error_code ec = whole_folder ? storage::remove_tree(*parent, path.filename()) : parent->remove(path.filename());
  if (ec) return std::unexpected(folder_delete_error_text(ec));
  return {};
}

}  // namespace

bool folder_has_any(const fs::path& folder, std::span<const std::string_view> names) {
  for (auto name : names) {
    if (storage::exists_not_following_links(folder / name)) return true;
  }
  return false;
}

std::string folder_delete_error_text(const std::error_code& error) {
  return fmt::format("서버 폴더 전체 삭제에 실패했습니다: {}", common::error_text(error));
}

std::expected<void, std::string> delete_server(AppState& state, std::string_view id, bool delete_files) {
  // No start, stop or restart of the server runs beside its deletion (a start waiting here then
  // finds no server), and no backup, restore or world import copies from or into a folder that is
  // being removed.
  Claim turn = state.power_turns.take(std::string(id));
  TRY(refuse_while_running(state, id, "서버 실행 중에는 목록에서 제거할 수 없습니다. 먼저 서버를 종료해 주세요."));
  Claim copies = TRY(claim_backup_job(state, std::string(id)));
  return delete_stopped_server(id, delete_files);
}

std::expected<void, std::string> delete_stopped_server(std::string_view id, bool delete_files) {
  // The checks under one registry lock, so the record and the other records' folders stay as they
  // were checked; the removal itself outside it, so a large folder's removal keeps no status save
  // and no server list waiting (the caller holds the server's turn: nothing starts it meanwhile).
  auto registry = storage::lock_registry();
  const ServerInstance record = TRY(storage::find_server_by_id(id));
  if (record.status != ServerStatus::stopped && record.status != ServerStatus::error)
    return std::unexpected("정지된 서버만 목록에서 제거할 수 있습니다.");

  if (delete_files) {
    std::error_code ec;
    fs::path path = record.path;
    // A relative path would be taken from wherever the program runs, not where the server is.
    if (!path.is_absolute()) return std::unexpected(kRelativePath);
    // "…/link/" names what the link points to; the record's entry is the link.
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      // The user's link to a folder elsewhere goes; the folder it names is not this record's to take.
      registry.unlock();
      TRY(remove_for_deletion(path, false));
    } else if (fs::exists(status)) {
      const fs::path folder = TRY(canonical_of(path));
      TRY(check_deletable_folder(id, folder));
      registry.unlock();
      TRY(remove_for_deletion(folder, true));
    }
  }
  TRY(storage::remove_server_record(id));
  return {};
}

}  // namespace server
