#pragma once

// Copies and sizes of files and folder trees.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace storage {

// Copies one file over whatever file stands at `to`, keeping its last-modified time.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// Copies the tree under `source` into `target` (created with its parents), overwriting same-named
// files and keeping the others. Links count by what they point to. A missing source copies nothing.
// The first failure stops the copy with the file system's text; what was copied stays.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// The size in bytes of a file, or of everything under a folder; 0 for what cannot be read.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace storage
