/*
 * Appends bytes to a file opened for the one call, going on after short writes until nothing is
 * left or an error ends it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_append.h"

namespace platform {

std::error_code append_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code result;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing yet reports no error becomes io_error, so the loop cannot spin.
    if (n <= 0) {
      result = n < 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

}  // namespace platform
