/*
 * Takes an item's device and inode from lstat, so a link gives its own identity; failure gives
 * nothing.
 */
#include "platform/file_swap.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
