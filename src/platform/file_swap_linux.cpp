#include "platform/file_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The file system does not know the flag (EINVAL), or the kernel the call.
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (!unsupported(errno)) return last_error();
  std::filesystem::path aside = a;
  aside += ".exchange";
  if (::rename(a.c_str(), aside.c_str()) != 0) return last_error();
  if (::rename(b.c_str(), a.c_str()) != 0) {
    const std::error_code failure = last_error();
    (void)::rename(aside.c_str(), a.c_str());
    return failure;
  }
  if (::rename(aside.c_str(), b.c_str()) != 0) return last_error();
  return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (!unsupported(errno)) return last_error();
  struct stat info{};
  if (::lstat(to.c_str(), &info) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
