#pragma once

// An exclusive lock on a file, held for as long as this program keeps it. The system drops it when
// the process ends, however it ends, so a killed program leaves no stale lock; the programs this
// one starts do not inherit it.

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

namespace platform {

class FileLock {
 public:
  virtual ~FileLock() = default;  // releases the lock
};

// Takes the lock on `file` (made when missing) without waiting. Another process holding it gives
// std::errc::resource_unavailable_try_again; a file that cannot be opened, the system's reason.
std::expected<std::unique_ptr<FileLock>, std::error_code> try_lock_file(const std::filesystem::path& file);

}  // namespace platform
