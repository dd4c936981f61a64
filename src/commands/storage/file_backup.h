#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// Copies `folder/file_name` to `folder/backups/{kind}/{timestamp_text}-{file_name}` (a copy of the
// same second is replaced) and gives the copy's path; nothing when the file is not there.
std::expected<std::optional<std::filesystem::path>, std::string> backup_existing_file(
    const std::filesystem::path& folder, std::string_view file_name, std::string_view kind);

}  // namespace storage
