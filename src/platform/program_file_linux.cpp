/*
 * Resolves the kernel's /proc/self/exe link to the running program's path; an error yields
 * nullopt.
 */
#include "platform/program_file.h"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> program_file_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace platform
