#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

std::chrono::sys_time<std::chrono::nanoseconds> instant_of(const struct statx_timestamp& t) {
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(t.tv_sec) +
                                                         std::chrono::nanoseconds(t.tv_nsec));
}

}  // namespace

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> creation_time(const std::filesystem::path& path) {
  struct statx info{};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
  if ((info.stx_mask & STATX_BTIME) != 0) return instant_of(info.stx_btime);
  if ((info.stx_mask & STATX_MTIME) != 0) return instant_of(info.stx_mtime);
  return std::nullopt;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  constexpr std::int64_t kNanos = 1'000'000'000;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanos + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanos + info.st_ctim.tv_nsec};
}

}  // namespace platform
