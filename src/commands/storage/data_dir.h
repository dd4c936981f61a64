#pragma once

// The program's data folder and its servers folder.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace storage {

inline constexpr std::string_view kNoDataHome = "Windows 로컬 앱 데이터 폴더를 찾을 수 없습니다.";

// `Quellorin` in the data home (LOCALAPPDATA when set and not empty, else $XDG_DATA_HOME when it is
// an absolute path, else $HOME/.local/share), created with its parents.
std::expected<std::filesystem::path, std::string> app_data_dir();

// `servers` in the data folder, created with its parents.
std::expected<std::filesystem::path, std::string> servers_root_dir();

}  // namespace storage
