#pragma once

// One file's bytes, mode and modification time copied in the kernel where it can.

#include <filesystem>
#include <system_error>

namespace platform {

// Creates or truncates `to` with the bytes, the permission bits and the last-modified time of
// `from` (links followed). `limit` stops the copy after that many bytes, as a full disk would.
std::error_code copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::uintmax_t limit = static_cast<std::uintmax_t>(-1));

}  // namespace platform
