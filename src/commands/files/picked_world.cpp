/*
 * Turns a world folder chosen in the system's picker into a preview, and later into a held folder
 * to copy from. select_world_folder starts the picker in the usual saves folder and hands the
 * choice to inspect_world_folder, which requires level.dat before it measures anything. The nether
 * and the end are looked for both inside the world and in folders beside it. Nothing is kept
 * between calls, so resolving and holding take the path afresh.
 */
#include "commands/files/picked_world.h"

#include <system_error>

#include "commands/storage/file_tree.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNotAWorld = "Minecraft 월드 폴더가 아닙니다. level.dat 파일이 들어 있는 폴더를 선택하세요.";

// "saves/World/" names the folder "World", as "saves/World" does.
fs::path without_trailing_separator(const fs::path& path) {
  // A path ending in a separator has an empty filename, and its parent_path is the same folder
  // without the separator. A bare name such as "World" comes back unchanged.
  return path.has_filename() || !path.has_parent_path() ? path : path.parent_path();
}

std::uint64_t player_data_count(const fs::path& world) {
  std::error_code ec;
  // A missing or unreadable "playerdata" sets `ec` instead of throwing, and the count stays 0. An
  // error midway ends the loop with the files counted so far.
  fs::directory_iterator it(world / "playerdata", ec);
  std::uint64_t count = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The extension must match exactly: "a.dat" counts, while "a.dat_old" has the extension
    // ".dat_old" and does not.
    if (it->path().extension() == ".dat") ++count;
  }
  return count;
}

}  // namespace

std::optional<fs::path> sibling_dimension_folder(const fs::path& world, std::string_view suffix) {
  const fs::path folder = without_trailing_separator(world);
  if (!folder.has_parent_path() || !folder.has_filename()) return std::nullopt;
  // The suffix is joined to the name as text, because `/` would make it a subfolder:
  // "saves/World/" with "_nether" gives "saves/World_nether".
  fs::path sibling = folder.parent_path() / (folder.filename().native() + std::string(suffix));
  if (!storage::is_folder(sibling)) return std::nullopt;
  return sibling;
}

std::string world_picker_start_folder() {
  for (const char* variable : {"APPDATA", "HOME"}) {
    auto base = common::env_value(variable);
    if (!base || base->empty()) continue;
    const fs::path saves = fs::path(std::string(*base)) / ".minecraft" / "saves";
    // A variable that is set but has no saves folder below it does not end the search; the next
    // one is tried.
    if (storage::is_folder(saves)) return saves.string();
  }
  return "";
}

std::expected<std::optional<WorldFolderPreview>, std::string> select_world_folder(platform::Shell& shell) {
  auto picked = shell.pick_folder(kPickWorldTitle, world_picker_start_folder());
  // Cancelling is a success with an empty value, so callers must tell it apart from an error.
  if (!picked) return std::optional<WorldFolderPreview>{};
  return TRY(inspect_world_folder(*picked));
}

std::expected<WorldFolderPreview, std::string> inspect_world_folder(const fs::path& folder) {
  std::error_code ec;
  // `status` follows links, so a link to a regular level.dat passes; a missing one fails the test
  // without throwing.
  if (!storage::is_folder(folder) || !fs::is_regular_file(fs::status(folder / "level.dat", ec))) {
    return std::unexpected(kNotAWorld);
  }
  const std::string name = without_trailing_separator(folder).filename().native();
  WorldFolderPreview preview;
  preview.sourcePath = storage::path_text(folder);
  // The root folder has no name, and a name that is not UTF-8 cannot be shown as text; both get a
  // general label.
  preview.name = !name.empty() && utf8::valid(name) ? name : "Minecraft 월드";
  preview.sizeBytes = storage::dir_size(folder);
  preview.hasNether = picked_world_holds(folder, "DIM-1") || sibling_dimension_folder(folder, "_nether").has_value();
  preview.hasEnd = picked_world_holds(folder, "DIM1") || sibling_dimension_folder(folder, "_the_end").has_value();
  preview.playerDataCount = player_data_count(folder);
  return preview;
}


std::optional<fs::path> resolve_picked_world(std::string_view picked) {
  std::error_code ec;
  // `canonical` needs every part of the path to exist, so a folder removed since it was picked
  // yields nothing here.
  fs::path folder = fs::canonical(fs::path(std::string(picked)), ec);
  if (ec) return std::nullopt;
  return folder;
}

std::expected<platform::FolderHandle, std::string> hold_picked_world(const fs::path& picked) {
  auto folder = platform::FolderHandle::open(picked);
  if (!folder) return std::unexpected(common::error_text(folder.error()));
  return std::move(*folder);
}

bool picked_world_holds(const fs::path& picked, std::string_view inner) {
  return storage::exists_not_following_links(picked / inner);
}

}  // namespace files
