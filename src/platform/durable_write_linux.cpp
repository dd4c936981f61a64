/*
 * Writes files and forces them to disk with Linux calls, reporting the first failure as an error
 * code. Both write_file_synced forms end in open_and_write_synced, which opens, writes, syncs and
 * closes in that order. The folder must be synced separately, with sync_folder, for a new name in
 * it to last.
 */
#include "platform/durable_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_fd.h"

namespace platform {
namespace {

// Call it right after the failing call, before another one can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code open_and_write_synced(const std::filesystem::path& path, int flags, std::string_view bytes,
                                      bool& created) {
  created = false;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
  if (fd.get() < 0) return last_error();
  created = true;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked: if 4 of 10 go out, the loop goes on at byte 4 with 6
  // left.
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return last_error();
  // Closed by hand so that an error from close is returned too.
  return fd.close();
}

}  // namespace

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  bool created = false;
  return write_file_synced(path, bytes, created);
}

std::error_code write_file_synced(const std::filesystem::path& path, std::string_view bytes, bool& created) {
  return open_and_write_synced(path, O_TRUNC, bytes, created);
}

void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
  // Only a hint: a file system that cannot do it syncs everything at the end instead.
  (void)::sync_file_range(::fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

std::error_code sync_file(std::FILE* file) {
  // The stream's own buffer must reach the kernel first, or fdatasync would miss it.
  if (std::fflush(file) != 0) return last_error();
  if (::fdatasync(::fileno(file)) != 0) return last_error();
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

std::error_code sync_file_system(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  if (::syncfs(fd.get()) != 0) return last_error();
  return fd.close();
}

}  // namespace platform
