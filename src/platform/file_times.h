#pragma once

// When the file system says an entry was made.

#include <chrono>
#include <filesystem>
#include <optional>

namespace platform {

// The entry's birth time (links followed) where the file system records one, else its last
// modification; nothing when its metadata cannot be read.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> creation_time(const std::filesystem::path& path);

}  // namespace platform
