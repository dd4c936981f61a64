#pragma once

// Renames that keep a name holding a whole item at every instant: two names swapped in one step,
// and a rename that never replaces what stands at its target. Also the identity of an item, which
// a rename keeps, so that a tree can be recognised after it has been moved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace platform {

// Swaps what `a` and `b` name (both must exist, on one file system), in one step where the file
// system can; one that cannot (some network and FAT file systems) gets three plain renames.
std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Renames `from` to `to` and fails with EEXIST when anything stands at `to`.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The device and inode of what the path names itself (a link is not followed).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace platform
