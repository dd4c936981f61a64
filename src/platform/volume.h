#pragma once

// The size of the volume (file system) that holds a path, and the room on it left to this user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

std::expected<std::uint64_t, std::error_code> volume_total_bytes(const std::filesystem::path& path);

// Free space that an unprivileged user may use (the blocks kept for root do not count).
std::expected<std::uint64_t, std::error_code> volume_available_bytes(const std::filesystem::path& path);

}  // namespace platform
