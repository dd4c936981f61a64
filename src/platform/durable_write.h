#pragma once

// Writes that survive a crash or a power loss once the call returns.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Creates or truncates `path`, writes `bytes` and flushes them to the disk before it returns.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// The same; `created` tells whether the file was created (or truncated) before a failure.
std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes, bool& created);

// Starts writing the open file's bytes in [offset, offset + length) to the disk without waiting
// for them, so that a large file written piece by piece has little left for its final sync.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t length);
// Flushes the open file's data (flushed from the stream first) to the disk.
std::error_code sync_file(std::FILE* file);

// Flushes a folder's entries (a rename or a new name inside it) to the disk.
std::error_code sync_folder(const std::filesystem::path& folder);

// Flushes everything written to the file system that holds `path` (a file or folder on it) to the
// disk, so that copies made before stand complete after a crash or a power loss.
std::error_code sync_file_system(const std::filesystem::path& path);

}  // namespace platform
