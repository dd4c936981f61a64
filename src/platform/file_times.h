#pragma once

// What tells that a file has changed.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// What a change of a file shows in its metadata (links followed): a rename over it gives another
// inode; a write changes its size or times.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Nothing when the metadata cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace platform
