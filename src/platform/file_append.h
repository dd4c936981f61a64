#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Opens `path` for appending (created when missing), adds `bytes` in one write and closes it, so
// appenders on other threads or processes never split one another's bytes.
std::error_code append_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
