#pragma once

// The worlds of a server: their listing, a world folder picked on the PC with its preview, and the
// import of such a folder in place of the server's world (the old one backed up first, the new one
// staged, a failed swap rolled back from the backup).

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

struct AppState;

namespace platform {
class Shell;
}

namespace files {

inline constexpr std::string_view kUnsafeLevelName = "server.properties의 level-name 값이 안전하지 않습니다.";
inline constexpr std::string_view kPickWorldTitle = "가져올 Minecraft 월드 폴더 선택";

// The folders of the server folder whose name starts with "world" or that hold "level.dat", by name.
std::expected<std::vector<WorldEntry>, std::string> list_worlds(std::string_view server_id);

// Sorts in place by `name` ascending, bytewise, stable.
void sort_worlds_by_name(std::vector<WorldEntry>& worlds);

// The picker's folder with its preview; nothing when the user cancels.
std::expected<std::optional<WorldFolderPreview>, std::string> select_world_folder(platform::Shell& shell);

// Where the picker starts: the ".minecraft/saves" folder of APPDATA, else of HOME, when it exists;
// empty for the picker's own default.
std::string world_picker_start_folder();

std::expected<WorldFolderPreview, std::string> inspect_world_folder(const std::filesystem::path& folder);

// The `level-name` of the folder's server.properties as one plain name; "world" when it is unset.
// A name that is not one plain component, that names an item the program or the server keeps in
// the server folder ("backups", "mods", "server.jar", "ops.json" …), or that names anything in the
// folder other than a world folder, is refused.
std::expected<std::string, std::string> level_name(const std::filesystem::path& server_folder);

// The test of `level_name` on a trimmed value (empty stands for "world"), the one judgement of a
// level name that every reader of it shares: its name alone (one plain folder name, no NUL or
// other control character, none of the server folder's own items), and then what stands under
// that name in the server folder, which must be nothing, a world folder (one holding "level.dat"),
// or a link (which a backup refuses and a restore or an import moves as the link).
bool is_safe_level_name(std::string_view value);
bool is_safe_level_name(const std::filesystem::path& server_folder, std::string_view value);

// F/L, F/L_nether and F/L_the_end, in this order.
std::array<std::filesystem::path, 3> world_dimension_folders(const std::filesystem::path& folder,
                                                             std::string_view level);

// The folder beside `world` named like it with `suffix` added, when it exists as a folder.
std::optional<std::filesystem::path> sibling_dimension_folder(const std::filesystem::path& world,
                                                              std::string_view suffix);

// Copies of the paths whose metadata can be read (links followed); the others count as missing.
std::vector<std::filesystem::path> existing_world_folders(std::span<const std::filesystem::path> paths);

std::expected<WorldImportResult, std::string> import_world(AppState& state, std::string_view server_id,
                                                           std::string_view source_path);

}  // namespace files
