/*
 * Repeats pread, which takes its offset as an argument, until the whole range has arrived.
 */
#include "platform/read_at.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool read_at(std::FILE* file, std::uint64_t offset, std::size_t length, unsigned char* out) {
  if (file == nullptr) return false;
  const int fd = ::fileno(file);
  while (length > 0) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early; bytes already read stay in `out`.
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
