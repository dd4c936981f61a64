#pragma once

// The user's own places: the home folder and the standard folders the desktop keeps there
// (Desktop, Documents, Downloads …, by the names the user's language gives them). Nothing of a
// server may be put straight into them or followed into them.

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// The home folder (HOME), when it names an absolute path.
std::optional<std::filesystem::path> home_folder();

// The standard folders as the desktop names them (XDG user-dirs.dirs, in the user's language,
// "~/바탕화면"), followed by the English names under the home (Desktop, Documents, Downloads,
// Music, Pictures, Videos, Public, Templates), each once; as written, not resolved. Empty when
// there is no home.
std::vector<std::filesystem::path> standard_user_folders();

}  // namespace platform
