#include "platform/file_swap.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code renamed(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) {
  const Fd from_dir = open_parent_folder(from);
  if (!from_dir.ok()) return last_error();
  const Fd to_dir = open_parent_folder(to);
  if (!to_dir.ok()) return last_error();
  return rename_entry(from_dir.get(), from.filename().native(), to_dir.get(), to.filename().native(), mode);
}

}  // namespace

std::error_code exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return renamed(a, b, RenameMode::exchange);
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return renamed(from, to, RenameMode::no_replace);
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
