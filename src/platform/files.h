#pragma once

// Whole-file reading and writing with the system's own error codes, and writes that survive a crash
// or a power loss once the call returns.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The whole file as bytes.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and flushes them to the disk before it returns.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename or a new name inside it) to the disk.
std::error_code sync_folder(const std::filesystem::path& folder);

}  // namespace platform
