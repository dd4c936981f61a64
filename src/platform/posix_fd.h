#pragma once

// A file descriptor closed when it goes out of scope; for the Linux files of this folder only.

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting what close reports (a delayed write error shows up here).
  std::error_code close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return {errno, std::generic_category()};
    return {};
  }

 private:
  int fd_;
};

}  // namespace platform
