/*
 * Both sizes come from one statvfs query as a block count times the fragment size; a failure is
 * passed on as the system's error code.
 */
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/volume.h"

namespace platform {
namespace {

std::expected<struct statvfs, std::error_code> query(const std::filesystem::path& path) {
  struct statvfs st {};
  int rc;
  do {
    // A signal may interrupt the call, which is then simply repeated.
    rc = ::statvfs(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return st;
}

}  // namespace

std::expected<std::uint64_t, std::error_code> volume_total_bytes(const std::filesystem::path& path) {
  auto st = query(path);
  if (!st) return std::unexpected(st.error());
  // Counts are in f_frsize units: 26214400 blocks of 4096 bytes make 107374182400.
  return static_cast<std::uint64_t>(st->f_blocks) * st->f_frsize;
}

std::expected<std::uint64_t, std::error_code> volume_available_bytes(const std::filesystem::path& path) {
  auto st = query(path);
  if (!st) return std::unexpected(st.error());
  return static_cast<std::uint64_t>(st->f_bavail) * st->f_frsize;
}

}  // namespace platform
