#include "commands/files/worlds.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <system_error>

#include "commands/files/paper_config.h"
#include "commands/files/server_properties.h"
#include "commands/models/app_state.h"
#include "commands/models/backup_jobs.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/tree_swap.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "common/winpath.h"
#include "platform/folder_handle.h"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOverworld = "오버월드";
constexpr const char* kNether = "네더";
constexpr const char* kEnd = "엔드";
constexpr const char* kNotStopped = "서버를 완전히 종료한 뒤 월드를 변경할 수 있습니다.";
constexpr const char* kSourceMissing = "선택한 월드 폴더를 찾을 수 없습니다.";
constexpr const char* kSameWorld = "현재 서버가 사용 중인 월드와 같은 폴더입니다. 다른 월드를 선택하세요.";

// Files and folders the server, its loader or the market keep beside the worlds, which a world of
// that name would replace on an import even before they exist; the second and third world of the
// default level are no level of their own either.
constexpr std::string_view kServerItems[] = {
    "ops.json",        "whitelist.json", "banned-players.json", "banned-ips.json", "usercache.json",
    "quellorin-market-lock.json", "versions", ".fabric", "user_jvm_args.txt", "run.sh", "run.bat",
    "world_nether",    "world_the_end"};

std::string dimension_of(std::string_view name) {
  if (name.find("nether") != std::string_view::npos) return kNether;
  if (name.find("end") != std::string_view::npos) return kEnd;  // "the_end" included
  return kOverworld;
}

using platform::FolderHandle;
using platform::ItemType;

void remove_session_lock(const FolderHandle& server, const fs::path& world) {
  (void)storage::remove_item(server, world / "session.lock");
}

using WorldFolders = std::array<fs::path, 3>;


// The picked world (followed where it was picked: the user chose it) copied into the staged
// folders below the server folder.
std::expected<void, std::string> copy_picked(const fs::path& picked, const FolderHandle& server, const fs::path& staged) {
  const FolderHandle source = TRY(hold_picked_world(picked));
  // A link inside a picked world could reach any file of the user's (a key, a whole home folder).
  return storage::copy_tree(source, server, staged, storage::InnerLinks::refuse);
}

std::expected<std::vector<std::string>, std::string> copy_world_dimensions(const fs::path& source,
                                                                           const std::optional<fs::path>& nether,
                                                                           const std::optional<fs::path>& end,
                                                                           const FolderHandle& server,
                                                                           const WorldFolders& staged) {
  if (auto copied = copy_picked(source, server, staged[0]); !copied) {
    return std::unexpected(fmt::format("월드 파일 복사에 실패했습니다: {}", copied.error()));
  }
  remove_session_lock(server, staged[0]);
  std::vector<std::string> dimensions{kOverworld};
  struct Extra {
    const std::optional<fs::path>& sibling;
    const fs::path& target;
    const char* inner;
    const char* label;
    const char* failure;
  };
  const Extra extras[] = {{nether, staged[1], "DIM-1", kNether, "네더 월드 복사에 실패했습니다: {}"},
                          {end, staged[2], "DIM1", kEnd, "엔드 월드 복사에 실패했습니다: {}"}};
  for (const Extra& extra : extras) {
    if (extra.sibling) {
      if (auto copied = copy_picked(*extra.sibling, server, extra.target); !copied) {
        return std::unexpected(fmt::format(fmt::runtime(extra.failure), copied.error()));
      }
      remove_session_lock(server, extra.target);
      dimensions.push_back(extra.label);
    } else if (picked_world_holds(source, extra.inner)) {
      dimensions.push_back(extra.label);  // it came inside the overworld folder
    }
  }
  return dimensions;
}

// The text of a swap that failed: bringing the new world in, or setting the old one aside.
std::string world_swap_error(const storage::TreeSwapFailure& failure) {
  return fmt::format(
      fmt::runtime(failure.setting_aside ? "기존 월드 폴더를 교체하지 못했습니다: {}" : "새 월드를 적용하지 못했습니다: {}"),
      failure.error);
}

// Every swap undone, last first; a backup folder left empty by that goes.
std::expected<void, std::string> restore_world_folders(const FolderHandle& server, std::vector<storage::TreeSwap>& swaps,
                                                       const fs::path& backup) {
  TRY(storage::swap_all_back(server, swaps));
  if (auto folder = server.folder(backup)) {
    if (auto listing = folder->list(); listing && listing->empty()) (void)storage::remove_item(server, backup);
  }
  return {};
}

// Each world's own Paper settings ("paper-world.yml", in the scheme the server's files use) go with
// the world name into the staged worlds, where the picked world brought none of its own: the
// anti-xray and the other per-world settings stay as the server had them. Only a regular file is
// carried; one the server does not have (or reaches only through a link) is left alone.
std::expected<void, std::string> carry_paper_world_files(const ServerInstance& server, const FolderHandle& folder,
                                                         const fs::path& staging) {
  const std::string level = TRY(level_name(folder));
  const WorldConfigPaths paths = world_paper_config_paths(server.minecraftVersion, folder, level);
  for (const fs::path& relative : {paths.overworld, paths.nether, paths.end}) {
    if (folder.info(relative).value_or(platform::ItemInfo{}).type != ItemType::file) continue;
    const fs::path target = staging / relative;
    if (TRY(storage::item_info(folder, target)).type != ItemType::none) continue;
    auto copied = [&]() -> std::expected<void, std::string> {
      TRY(storage::make_folder(folder, target.parent_path()));
      return storage::copy_file(folder, relative, folder, target);
    }();
    if (!copied) {
      return std::unexpected(fmt::format("{} 파일을 새 월드로 옮기지 못했습니다: {}",
                                         storage::path_text(folder.path_of(relative)), copied.error()));
    }
  }
  return {};
}

std::optional<std::string> modified_text(const platform::ItemInfo& info) {
  return storage::rfc3339_local(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(info.modified_ns)));
}

}  // namespace

bool holds_level(const FolderHandle& server, const std::string& name) {
  return std::ranges::any_of(std::array<std::string_view, 2>{"level.dat", "level.dat_old"}, [&](std::string_view file) {
    return storage::item_info(server, fs::path(name) / file).value_or(platform::ItemInfo{}).type != ItemType::none;
  });
}

std::array<fs::path, 3> world_dimension_folders(const fs::path& folder, std::string_view level) {
  const std::string name(level);
  return {folder / name, folder / (name + "_nether"), folder / (name + "_the_end")};
}

void sort_worlds_by_name(std::vector<WorldEntry>& worlds) {
  std::ranges::stable_sort(worlds, std::less<>(), &WorldEntry::name);
}

std::expected<std::vector<WorldEntry>, std::string> list_worlds(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  std::vector<WorldEntry> out;
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  if (!folder) return out;
  auto listing = folder->list();
  if (!listing) return out;
  for (const platform::ListedItem& entry : *listing) {
    const std::string& name = entry.name;
    // A world kept elsewhere through a link is listed by its name, and nothing is read through it.
    const bool world = entry.type == ItemType::folder
                           ? name.starts_with("world") || holds_level(*folder, name)
                           : entry.type == ItemType::link && name.starts_with("world");
    if (!world) continue;
    auto info = folder->info(name);
    if (!info) continue;
    out.push_back(WorldEntry{utf8::sanitize(name), storage::path_text(folder->path_of(name)), storage::item_size(*folder, name),
                             dimension_of(name), modified_text(*info)});
  }
  sort_worlds_by_name(out);
  return out;
}

std::expected<std::string, std::string> level_name(const FolderHandle& server) {
  const std::optional<std::string> value = TRY(read_trimmed_property(server, "level-name"));
  if (!value || value->empty()) return std::string("world");
  TRY(check_level_name(server, *value));
  return std::string(common::winpath::components(*value).front().text);
}

std::expected<std::string, std::string> level_name(const fs::path& server_folder) {
  const auto server = TRY(storage::hold_folder_if_present(server_folder));
  if (!server) return std::string("world");  // no folder, no file
  return level_name(*server);
}

bool is_safe_level_name(std::string_view value) {
  if (value.empty()) return true;
  // A NUL would cut the path short where the folder is opened (and a cut "backups\0x" names the
  // backups folder itself); no other control character belongs in a folder name either.
  if (std::ranges::any_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return false;
  if (!common::winpath::is_single_normal_component(value)) return false;
  const std::string_view name = common::winpath::components(value).front().text;
  if (storage::is_own_item_name(name)) return false;
  return std::ranges::find(kServerItems, common::ascii_lower(name)) == std::end(kServerItems);
}

std::expected<void, std::string> check_level_name(const FolderHandle& server, std::string_view value) {
  if (!is_safe_level_name(value)) return std::unexpected(std::string(kUnsafeLevelName));
  if (value.empty()) return {};
  // A folder under the name is the world whatever it holds: a crash while the server saves leaves
  // one with "level.dat_old" alone, which the server loads, and which must be backed up and
  // restored over. Anything else standing there (a file, a link, a FIFO) is no world.
  const std::string name(common::winpath::components(value).front().text);
  auto item = server.info(name);
  if (!item) return std::unexpected(std::string(kUnsafeLevelName));
  if (item->type == ItemType::none || item->type == ItemType::folder) return {};
  return std::unexpected(fmt::format(kNotAWorldFolder, utf8::sanitize(name)));
}

bool is_safe_level_name(const FolderHandle& server, std::string_view value) {
  return check_level_name(server, value).has_value();
}

namespace {

// The import's places in the server folder: the worlds it replaces, the staging folder beside
// them with the new worlds, and the backup folder the old ones go to.
struct ImportPlaces {
  WorldFolders targets;
  fs::path staging;
  WorldFolders staged;
  fs::path backup;
};

ImportPlaces import_places(const std::string& level) {
  const std::string stamp = storage::timestamp_text();
  ImportPlaces places{.targets = world_dimension_folders({}, level),
                      .staging = fmt::format(".quellorin-world-import-{}", stamp),
                      .backup = fs::path("backups") / "worlds" / fmt::format("import-{}", stamp)};
  places.staged = world_dimension_folders(places.staging, level);
  return places;
}

// The picked world is one of the server's own, or holds the server folder.
std::expected<void, std::string> refuse_own_world(const FolderHandle& folder,
                                                  const fs::path& source, const WorldFolders& targets) {
  // The same folder as one of its worlds.
  if (auto picked = hold_picked_world(source)) {
    const auto picked_identity = picked->info({});
    for (const auto& target : targets) {
      auto info = folder.info(target);
      if (picked_identity && info && info->type == ItemType::folder && info->identity == picked_identity->identity) {
        return std::unexpected(kSameWorld);
      }
    }
  }
  // A folder that holds the server folder would be copied into its own new world, backups and all.
  if (auto real = folder.real_path(); real && storage::path_is_within(*real, source)) return std::unexpected(kSameWorld);
  return {};
}

// The picked world and its sibling dimensions copied into the staging folder with the server's
// own per-world files; a failure takes the staging folder away again.
std::expected<std::vector<std::string>, std::string> stage_world(const ServerInstance& server, const FolderHandle& folder,
                                                                 const fs::path& source, const ImportPlaces& places) {
  const auto nether = sibling_dimension_folder(source, "_nether");
  const auto end = sibling_dimension_folder(source, "_the_end");
  TRY(storage::remove_item(folder, places.staging));
  TRY(storage::make_folder(folder, places.staging));
  auto dimensions = copy_world_dimensions(source, nether, end, folder, places.staged);
  if (!dimensions) {
    (void)storage::remove_item(folder, places.staging);
    return std::unexpected(dimensions.error());
  }
  if (auto carried = carry_paper_world_files(server, folder, places.staging); !carried) {
    (void)storage::remove_item(folder, places.staging);
    return std::unexpected(carried.error());
  }
  return dimensions;
}

// What an import that stopped before its first swap leaves: nothing of its own.
void discard_staged_world(const FolderHandle& folder, const ImportPlaces& places, bool any_existing) {
  (void)storage::remove_item(folder, places.staging);
  if (any_existing) (void)storage::remove_item(folder, places.backup);
}

// A swap per world name, the backup folder made when an old world stands, and the staged worlds
// on the disk before the first target changes.
std::expected<std::vector<storage::TreeSwap>, std::string> prepare_world_swaps(const FolderHandle& folder,
                                                                             const ImportPlaces& places,
                                                                             bool& any_existing) {
  auto stands = [&](const fs::path& item) {
    auto info = folder.info(item);
    return info && info->type != ItemType::none;
  };
  std::vector<storage::TreeSwap> swaps;
  auto prepared = [&]() -> std::expected<void, std::string> {
    for (std::size_t i = 0; i < places.targets.size(); ++i) {
      // A world kept elsewhere through a link goes into the backup as that link.
      storage::TreeSwap swap{.target = places.targets[i], .staged = places.staged[i], .has_new = stands(places.staged[i])};
      swap.old_exists = stands(places.targets[i]);
      any_existing = any_existing || swap.old_exists;
      swap.kept = places.backup / places.targets[i].filename();
      swaps.push_back(std::move(swap));
    }
    if (any_existing) TRY(storage::make_folder(folder, places.backup));
    // The staged world is on the disk before the first target changes.
    if (std::error_code synced = folder.sync_file_system()) {
      return std::unexpected(fmt::format("기존 월드 백업에 실패했습니다: {}", common::error_text(synced)));
    }
    return {};
  }();
  if (!prepared) {
    discard_staged_world(folder, places, any_existing);
    return std::unexpected(prepared.error());
  }
  return swaps;
}

// The staged worlds take the targets' places one by one, each in one exchange (or one rename where
// the server had no such folder), and each old one goes into the backup folder by rename: the
// server never has half a world, nor none, under the world's name.
std::expected<void, std::string> swap_worlds_in(const ServerInstance& server, const FolderHandle& folder,
                                                const ImportPlaces& places, std::vector<storage::TreeSwap>& swaps,
                                                bool any_existing) {
  auto journal = storage::write_swap_journal(server.id, folder, places.backup, swaps, std::nullopt);
  if (!journal) {
    discard_staged_world(folder, places, any_existing);
    return std::unexpected(journal.error());
  }
  auto swapped = storage::swap_all_in(folder, swaps, *journal, [&] {
    auto restored = restore_world_folders(folder, swaps, places.backup);
    (void)storage::remove_item(folder, places.staging);
    return restored;
  });
  if (!swapped) {
    const std::string error = world_swap_error(swapped.error().failure);
    const auto& restored = swapped.error().undone;
    if (restored) return std::unexpected(fmt::format("{}\n기존 월드는 자동으로 복원했습니다.", error));
    return std::unexpected(fmt::format("{}\n자동 복원에도 실패했습니다: {}\n백업 위치: {}", error, restored.error(),
                                       storage::path_text(folder.path_of(places.backup))));
  }
  (void)storage::remove_item(folder, places.staging);
  return {};
}

}  // namespace

std::expected<WorldImportResult, std::string> import_world(AppState& state, std::string_view server_id,
                                                           std::string_view source_path) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  // Held to the end of the swap or its restore: a start from another thread waits for it.
  auto gate = state.update_gate.lock();
  TRY(server::refuse_while_running(state, server_id, kNotStopped));
  if (server.status != ServerStatus::stopped && server.status != ServerStatus::error) return std::unexpected(kNotStopped);
  // A backup taken while the worlds are swapped would miss them or hold half of them.
  Claim job = TRY(claim_backup_job(state, server.id));
  (void)storage::recover_server_folder(server.id, server.path);  // what a killed backup, restore or import left

  const std::optional<fs::path> source_found = resolve_picked_world(source_path);
  if (!source_found) return std::unexpected(kSourceMissing);
  const fs::path& source = *source_found;
  const WorldFolderPreview preview = TRY(inspect_world_folder(source));
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  const std::string level = TRY(level_name(folder));
  const ImportPlaces places = import_places(level);
  TRY(refuse_own_world(folder, source, places.targets));

  std::vector<std::string> dimensions = TRY(stage_world(server, folder, source, places));
  bool any_existing = false;
  std::vector<storage::TreeSwap> swaps = TRY(prepare_world_swaps(folder, places, any_existing));
  TRY(swap_worlds_in(server, folder, places, swaps, any_existing));
  const std::string backup_text = storage::path_text(folder.path_of(places.backup));
  return WorldImportResult{level, any_existing ? std::optional<std::string>(backup_text) : std::nullopt, preview.sizeBytes,
                           std::move(dimensions),
                           any_existing ? "기존 월드를 백업하고 선택한 월드로 교체했습니다." : "선택한 월드를 서버에 적용했습니다."};
}

}  // namespace files
