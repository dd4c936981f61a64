#pragma once

// The worlds of a server: their listing, and the import of a world folder picked on the PC
// (picked_world.h) in place of the server's world (the old one backed up first, the new one
// staged, a failed swap rolled back from the backup).

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files/picked_world.h"
#include "commands/models/reply_records.h"

struct AppState;

namespace platform {
class FolderHandle;
}

namespace files {

inline constexpr std::string_view kUnsafeLevelName = "server.properties의 level-name 값이 안전하지 않습니다.";
inline constexpr std::string_view kNotAWorldFolder = "server.properties의 level-name 값이 안전하지 않습니다: {}은(는) 월드 폴더가 아닙니다.";

// The folders of the server folder whose name starts with "world" or that hold "level.dat" (or
// "level.dat_old" alone), by name.
std::expected<std::vector<WorldEntry>, std::string> list_worlds(std::string_view server_id);

// Sorts in place by `name` ascending, bytewise, stable.
void sort_worlds_by_name(std::vector<WorldEntry>& worlds);

// The `level-name` of the folder's server.properties as one plain name; "world" when it is unset.
// Refused as `check_level_name` refuses it. The path form holds the folder first.
std::expected<std::string, std::string> level_name(const platform::FolderHandle& server);
std::expected<std::string, std::string> level_name(const std::filesystem::path& server_folder);

// The one judgement of a level name (trimmed; empty stands for "world") that every reader of it
// shares. Its name alone: one plain folder name, no NUL or other control character, none of the
// server folder's own items (the first form, without the server folder). Then what stands under
// that name in the server folder: nothing, or a folder, which is the world whatever it holds;
// anything else (a file, a link, a FIFO) is refused naming it (`kNotAWorldFolder`).
bool is_safe_level_name(std::string_view value);
std::expected<void, std::string> check_level_name(const platform::FolderHandle& server, std::string_view value);
bool is_safe_level_name(const platform::FolderHandle& server, std::string_view value);

// The folder `name` of the server folder holds a level: "level.dat", or "level.dat_old" alone,
// which a crash while the server saved leaves and which the server then loads.
bool holds_level(const platform::FolderHandle& server, const std::string& name);

// F/L, F/L_nether and F/L_the_end, in this order.
std::array<std::filesystem::path, 3> world_dimension_folders(const std::filesystem::path& folder,
                                                             std::string_view level);

std::expected<WorldImportResult, std::string> import_world(AppState& state, std::string_view server_id,
                                                           std::string_view source_path);

}  // namespace files
