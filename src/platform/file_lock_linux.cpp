#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/posix_fd.h"

namespace platform {
namespace {

class FlockedFile final : public FileLock {
 public:
  explicit FlockedFile(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it releases the lock
};

}  // namespace

std::expected<std::unique_ptr<FileLock>, std::error_code> try_lock_file(const std::filesystem::path& file) {
  // Close-on-exec: a server this program starts must not keep the lock after this program ends.
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.ok()) return std::unexpected(std::error_code(errno, std::generic_category()));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return std::make_unique<FlockedFile>(std::move(fd));
}

}  // namespace platform
