/*
 * Builds a file's stamp from one stat call, which follows links, with both times in nanoseconds
 * since the epoch.
 */
#include "platform/file_times.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Joins seconds and nanoseconds: 2 s and 5 ns give 2,000,000,005.
  constexpr std::int64_t kNanos = 1'000'000'000;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanos + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanos + info.st_ctim.tv_nsec};
}

}  // namespace platform
