#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The plain way, for file systems (or pairs of them) that copy_file_range does not serve.
std::expected<std::uintmax_t, std::error_code> copy_by_reading(int in, int out, std::uintmax_t most) {
  std::vector<char> buffer(1 << 17);
  std::uintmax_t left = most;
  while (left > 0) {
    ssize_t n = ::read(in, buffer.data(), static_cast<std::size_t>(std::min<std::uintmax_t>(buffer.size(), left)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    left -= static_cast<std::uintmax_t>(n);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(last_error());
      done += w;
    }
  }
  return most - left;
}

class UnusualFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "unusual file"; }
  std::string message(int value) const override {
    return value == static_cast<int>(UnusualFile::link) ? "a link" : "not a regular file";
  }
};

}  // namespace

const std::error_category& unusual_file_category() {
  static const UnusualFileCategory category;
  return category;
}

std::expected<std::uintmax_t, std::error_code> copy_descriptor(int in, int out, std::uintmax_t most) {
  std::uintmax_t left = most;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<std::size_t>(std::min<std::uintmax_t>(left, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      auto rest = copy_by_reading(in, out, left);
      if (!rest) return rest;
      return most - left + *rest;
    }
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;  // the file was shorter than its size said
    left -= static_cast<std::uintmax_t>(n);
  }
  return most - left;
}

std::error_code copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                   FollowLink follow, std::uintmax_t limit) {
  // O_NONBLOCK: opening a FIFO to read would otherwise wait for a writer that never comes. It
  // changes nothing for the regular files that pass the check below.
  const int no_follow = follow == FollowLink::no ? O_NOFOLLOW : 0;
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow));
  if (in.get() < 0) {
    const std::error_code failure = last_error();
    if (failure.value() == ELOOP && no_follow) return {static_cast<int>(UnusualFile::link), unusual_file_category()};
    // A socket cannot be opened at all (ENXIO), nor a device on a "nodev" mount: still no file.
    struct stat info{};
    const int looked = no_follow ? ::lstat(from.c_str(), &info) : ::stat(from.c_str(), &info);
    if (looked == 0 && (S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode))) {
      return {static_cast<int>(UnusualFile::special), unusual_file_category()};
    }
    return failure;
  }
  struct stat info{};
  if (::fstat(in.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return {static_cast<int>(UnusualFile::special), unusual_file_category()};
  // O_NONBLOCK here too: a FIFO standing where the copy goes fails at once instead of waiting.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, info.st_mode & 07777));
  if (out.get() < 0) return last_error();

  auto copied = copy_descriptor(in.get(), out.get(), std::min<std::uintmax_t>(limit, static_cast<std::uintmax_t>(info.st_size)));
  if (!copied) return copied.error();
  // A file that already stood there keeps its old mode through O_CREAT.
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return last_error();
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(out.get(), times);
  return out.close();
}

}  // namespace platform
