#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

namespace storage {

// The highest number a same-second backup copy takes before the folder counts as full.
inline constexpr unsigned kMaxBackupNumber = 9999;

// The first name in `backup_folder` that nothing stands at: "{stamp}-{file_name}", then
// "{stamp}({n})-{file_name}" for n = 1, 2, … (the stamp stays first, the file name last, so the
// copies still sort by time and end in the file's own name).
std::expected<std::filesystem::path, std::string> free_backup_name(const std::filesystem::path& backup_folder,
                                                                   std::string_view stamp,
                                                                   std::string_view file_name);

// Copies `folder/file_name` into `folder/backups/{kind}` under `free_backup_name` of `timestamp_text`,
// keeping its last-modified time, and gives the copy's path; nothing when nothing stands there. A
// second copy within the same second gets the next free name, so no earlier copy is lost. The
// steps are taken below the folder (beneath.h): a link at the name is kept as the link, never read
// through, and a FIFO, socket or device is refused.
std::expected<std::optional<std::filesystem::path>, std::string> backup_existing_file(
    const std::filesystem::path& folder, std::string_view file_name, std::string_view kind);
std::expected<std::optional<std::filesystem::path>, std::string> backup_existing_file(
    const platform::FolderHandle& folder, std::string_view file_name, std::string_view kind);

}  // namespace storage
