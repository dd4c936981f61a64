#pragma once

// A file descriptor closed when it goes out of scope; for the Linux files of this folder only.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <system_error>
#include <string>
#include <utility>

#include "platform/folder_handle.h"

namespace platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, ignoring what close reports.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Hands the descriptor over; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, reporting what close reports (a delayed write error shows up here).
  std::error_code close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return {errno, std::generic_category()};
    return {};
  }

 private:
  int fd_ = -1;
};

// Up to `most` bytes from `in`'s position to `out`'s, in the kernel where the pair of file systems
// allows it: the bytes copied (fewer when `in` ends first).
std::expected<std::uintmax_t, std::error_code> copy_descriptor(int in, int out, std::uintmax_t most);

// The regular file `from` of the folder `from_dir` copied to `to` of `to_dir` with its bytes (up
// to `limit`), permission bits and times; `follow`: a link at `from` is followed. The source is
// looked at before it is opened and checked again on its descriptor (a link not followed, a FIFO,
// socket or device: a refusal of folder_handle.h); a link at the target is replaced.
std::error_code copy_regular_file(int from_dir, const char* from, bool follow, int to_dir, const char* to,
                                  std::uint64_t limit);

// The folder that holds `path`, reached as the path says (links on the way followed), for a step
// on the path's last name.
Fd open_parent_folder(const std::filesystem::path& path);

// The entry `from` of `from_dir` renamed to `to` of `to_dir` as `FolderHandle::rename` does.
std::error_code rename_entry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                             RenameMode mode);

}  // namespace platform
