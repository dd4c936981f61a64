#pragma once

// The folders of a held server folder that hold a server's own items (Paper's files, a map
// plugin's configuration), reached below it: the first component followed where it is one of the
// folders a user may keep elsewhere ("plugins", "mods", "config"), and no other link on the way.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/folder_handle.h"

namespace files {

// The folder `relative_folder` below the server folder; nothing when it does not exist, unless
// `make` has it made with its parents.
std::expected<std::optional<platform::FolderHandle>, std::string> server_item_folder(
    const platform::FolderHandle& server, const std::filesystem::path& relative_folder, bool make);

// What stands at `relative` below the server folder (a link at the item itself counts as a link).
std::expected<platform::ItemInfo, std::string> server_item_info(const platform::FolderHandle& server,
                                                                const std::filesystem::path& relative);

}  // namespace files
