/*
 * Collects the user's standard folders from the desktop's user-dirs.dirs file and then from a
 * fixed list of English names. Everything hangs on HOME: without it the list stays empty and the
 * file is not looked for. A line that cannot be understood is passed over, and a missing file
 * leaves just the English names.
 */
#include "platform/user_folders.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kEnglishFolders[] = {"Desktop", "Documents", "Downloads", "Music",
                                                "Pictures", "Videos",    "Public",    "Templates"};
// A desktop's file is a handful of short lines; anything larger is not one.
constexpr std::size_t kUserDirsLimit = 64 * 1024;

// Unset, empty and relative values count alike as not given; an empty one fails because its first
// character is the terminator.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

// One `XDG_…_DIR="$HOME/…"` or `XDG_…_DIR="/…"` line's folder, as xdg-user-dirs writes it: the
// value in double quotes, with `\` escaping the next character.
std::optional<fs::path> user_dirs_entry(std::string_view line, const fs::path& home) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with("XDG_")) return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || !line.substr(0, equals).ends_with("_DIR")) return std::nullopt;
  std::string_view value = line.substr(equals + 1);
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  std::string text;
  bool closed = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is taken as it is; the value then
    // lacks its closing quote and is refused below.
    if (value[i] == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (value[i] == '"') {
      closed = true;
      break;
    } else {
      text += value[i];
    }
  }
  // Text after the closing quote is ignored, but a value that never closes is refused.
  if (!closed) return std::nullopt;
  fs::path folder;
  if (text.starts_with("$HOME")) {
    std::string_view rest = std::string_view(text).substr(5);
    // "$HOMEWORK/x" names some other variable, so the prefix counts only when "/" or nothing
    // follows it.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;  // "$HOME/": the folder is switched off
    // The leading slashes had to go first: joining an absolute path would replace the home instead
    // of extending it.
    folder = home / fs::path(rest);
  } else if (text.starts_with('/')) {
    folder = fs::path(text);
  } else {
    return std::nullopt;
  }
  folder = folder.lexically_normal();
  // Normalising "/data/x/" keeps the last slash, which would make it differ from "/data/x"; the
  // parent path drops it. The root "/" has no relative part and stays.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

}  // namespace

std::optional<fs::path> home_folder() { return absolute_env("HOME"); }

std::vector<fs::path> standard_user_folders() {
  std::vector<fs::path> folders;
  const std::optional<fs::path> home = home_folder();
  if (!home) return folders;
  const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  if (std::ifstream file(config / "user-dirs.dirs", std::ios::binary); file) {
    std::string line;
    std::size_t read = 0;
    // The added 1 stands for the line break. Once the limit is passed reading stops, and folders
    // found so far are kept.
    while (std::getline(file, line) && (read += line.size() + 1) <= kUserDirsLimit) {
      // An entry that names the home itself is left out, since it is no separate folder.
      if (auto folder = user_dirs_entry(line, *home); folder && *folder != home->lexically_normal()) {
        folders.push_back(std::move(*folder));
      }
    }
  }
  for (std::string_view name : kEnglishFolders) {
    fs::path folder = *home / name;
    // The file's folders are already in the list, so an English name is added only where the same
    // path is not there yet.
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace platform
