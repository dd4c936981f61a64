#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The path of the running program file, or nothing when the system cannot tell.
std::optional<std::filesystem::path> program_file_path();

}  // namespace platform
