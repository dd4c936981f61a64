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

}  // namespace platform
