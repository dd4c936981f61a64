/*
 * Copies bytes between two open descriptors inside the kernel, and falls back to a read and write
 * loop once the kernel refuses the pair. Both loops use and move the descriptors' own positions,
 * so the fallback goes on where the kernel copy stopped. The form that takes paths opens both
 * parent folders and leaves the checks on the names to copy_regular_file.
 */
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
    // A write may take less than it was given; the rest of the block must go out before the next
    // read overwrites it.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(last_error());
      done += w;
    }
  }
  return most - left;
}

}  // namespace

std::expected<std::uintmax_t, std::error_code> copy_descriptor(int in, int out, std::uintmax_t most) {
  std::uintmax_t left = most;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<std::size_t>(std::min<std::uintmax_t>(left, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    // The failed call moved nothing, so the fallback gets only what is left: of 100 bytes with 40
    // copied it is asked for 60, and the sum is 100 - 60 + 60 = 100.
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
  // The folders on the way are the caller's to trust; the file's own name is where the checks lie.
  const Fd from_dir = open_parent_folder(from);
  if (!from_dir.ok()) return last_error();
  const Fd to_dir = open_parent_folder(to);
  if (!to_dir.ok()) return last_error();
  return copy_regular_file(from_dir.get(), from.filename().c_str(), follow == FollowLink::yes, to_dir.get(),
                           to.filename().c_str(), limit);
}

}  // namespace platform
