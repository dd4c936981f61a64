#pragma once

// Copies, removals, renames and sizes of files and folder trees. Every copy of a file, removal and
// rename passes the test seam of file_faults.h.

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

// Removes a folder with everything in it, or whatever else stands at the path (a link itself, not
// what it points to); nothing there is a success. A failure gives the file system's text.
std::expected<void, std::string> remove_path_if_present(const std::filesystem::path& path);

// Moves `from` to `to` within one file system; an empty folder or a file at `to` is replaced.
std::expected<void, std::string> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// True when `inner` is `outer` or lies below it, compared component by component (no file access).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The size in bytes of a file, or of everything under a folder; 0 for what cannot be read.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace storage
