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

// Copies `folder/file_name` into `folder/backups/{kind}` under the first free name of
// "{stamp}-{file_name}", "{stamp}({n})-{file_name}" for n = 1, 2, … (anything standing at a name, a
// dangling link too, takes it; the stamp stays first and the file name last, so the copies still
// sort by time and end in the file's own name), the stamp `timestamp_text`,
// keeping its last-modified time, and gives the copy's path; nothing when nothing stands there. A
// second copy within the same second gets the next free name, so no earlier copy is lost. The
// steps are taken below the folder (beneath.h): a link at the name is kept as the link, never read
// through, and a FIFO, socket or device is refused.
std::expected<std::optional<std::filesystem::path>, std::string> backup_existing_file(
    const platform::FolderHandle& folder, std::string_view file_name, std::string_view kind);

}  // namespace storage
