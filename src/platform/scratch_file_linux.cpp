/*
 * Creates uniquely named files that are deleted on destruction unless kept, and fills them by
 * positioned writes or by a copy from a source file. A snapshot taken by snapshot_file goes to
 * open_unchanged, and the SourceFile it yields lends its descriptor to copy_from. In both classes
 * fd_ marks ownership: at -1 the destructor does nothing.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/posix_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

FileSnapshot snapshot_of(const std::filesystem::path& path, const struct stat& info) {
  // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
  return {path, static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::expected<FileSnapshot, std::error_code> snapshot_file(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_error());
  return snapshot_of(path, info);
}

std::expected<std::optional<SourceFile>, std::error_code> SourceFile::open_unchanged(const FileSnapshot& seen) {
  // O_NONBLOCK: a FIFO put in the file's place must not hold the open; it fails the check below.
  Fd fd(::open(seen.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return std::unexpected(last_error());
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  const FileSnapshot now = snapshot_of(seen.path, info);
  // Device and inode tell a replaced file, size and modification time a rewritten one.
  if (!S_ISREG(info.st_mode) || now.device != seen.device || now.inode != seen.inode || now.size != seen.size ||
      now.modified_ns != seen.modified_ns) {
    return std::nullopt;
  }
  return SourceFile(fd.release(), now.size);
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<ScratchFile, std::error_code> ScratchFile::create(const std::filesystem::path& folder,
                                                                std::string_view suffix) {
  // Makes only the last folder level: a missing parent fails with ENOENT. An existing folder keeps
  // its mode.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  // The six X's are overwritten in place with the unique part, so `name` then holds the real path.
  std::string name = (folder / "XXXXXX").string();
  name += suffix;
  // mkstemps opens with O_EXCL and mode 0600.
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return ScratchFile(fd, std::filesystem::path(name));
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

ScratchFile::~ScratchFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::error_code ScratchFile::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A short write goes on where it stopped: 3 of 10 bytes at offset 100 leave 7 for offset 103.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<std::uint64_t, std::error_code> ScratchFile::copy_from(SourceFile& source, std::uint64_t most) {
  return copy_descriptor(source.fd_, fd_, most);
}

std::error_code ScratchFile::keep() {
  // Cleared first, so the destructor neither closes the descriptor again nor unlinks the kept
  // file.
  int fd = std::exchange(fd_, -1);
  // Linux frees the descriptor even when close reports EINTR, so that counts as success.
  if (::close(fd) != 0 && errno != EINTR) {
    // Taken before unlink can overwrite errno.
    std::error_code error = last_error();
    ::unlink(path_.c_str());
    return error;
  }
  return {};
}

}  // namespace platform
