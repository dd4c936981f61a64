#pragma once

// A world folder the user picked on the PC to import, outside any server folder: where the picker
// starts, the folder's preview, its sibling dimension folders, and the folder held for the copy.
// The user chose it, so the path is taken as it is, a link on it followed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/reply_records.h"
#include "platform/folder_handle.h"

namespace platform {
class Shell;
}

namespace files {

inline constexpr std::string_view kPickWorldTitle = "가져올 Minecraft 월드 폴더 선택";

// The picker's folder with its preview; nothing when the user cancels.
std::expected<std::optional<WorldFolderPreview>, std::string> select_world_folder(platform::Shell& shell);

// Where the picker starts: the ".minecraft/saves" folder of APPDATA, else of HOME, when it exists;
// empty for the picker's own default.
std::string world_picker_start_folder();

std::expected<WorldFolderPreview, std::string> inspect_world_folder(const std::filesystem::path& folder);

// The folder beside `world` named like it with `suffix` added, when it exists as a folder.
std::optional<std::filesystem::path> sibling_dimension_folder(const std::filesystem::path& world,
                                                              std::string_view suffix);

// The picked path as the folder it names (links resolved); none when nothing is there.
std::optional<std::filesystem::path> resolve_picked_world(std::string_view picked);

// The picked folder held for a copy out of it; the system's text when it cannot be.
std::expected<platform::FolderHandle, std::string> hold_picked_world(const std::filesystem::path& picked);

// Something stands at `inner` in the picked folder (a link counts as itself).
bool picked_world_holds(const std::filesystem::path& picked, std::string_view inner);

}  // namespace files
