#pragma once

// The identity of an item, which a rename keeps, so that a tree can be recognised after it has been
// moved.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The device and inode of what the path names itself (a link is not followed).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace platform
