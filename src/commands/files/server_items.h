#pragma once

// The folders of a held server folder that hold a server's own items (Paper's files, a map
// plugin's configuration), reached below it: the first component followed where it is one of the
// folders a user may keep elsewhere ("plugins", "mods", "config"), and no other link on the way.

#include <cstdint>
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

// The file `name` of `folder` read within `limit` bytes: a link, a FIFO, socket or device, or a
// larger file is refused with the managed read's texts naming `shown`; none when nothing is there
// or it cannot be read otherwise (a folder in its place), as the server itself may leave it.
std::expected<std::optional<std::string>, std::string> read_server_item(const platform::FolderHandle& folder,
                                                                       const std::filesystem::path& name,
                                                                       const std::filesystem::path& shown,
                                                                       std::uint64_t limit);

// What stands at `relative` below the server folder (a link at the item itself counts as a link).
std::expected<platform::ItemInfo, std::string> server_item_info(const platform::FolderHandle& server,
                                                                const std::filesystem::path& relative);

}  // namespace files
