#pragma once

// Copies, removals, renames and sizes of files and folder trees. Every copy of a file, removal and
// rename passes the test seam of file_faults.h.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace storage {

// Copies one file over whatever file stands at `to`, keeping its last-modified time. A link given
// as `from` is followed; a FIFO, socket or device is refused with a text naming it.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// What a tree copy does with a link inside the tree: copies it as a link (a server's own folders),
// or refuses it with a text naming it (a world picked from outside, whose links could reach any
// file of the user's).
enum class InnerLinks { copy_as_link, refuse };

// Copies the tree under `source` into `target` (created with its parents), overwriting same-named
// files and keeping the others. `source` itself may be a link and is followed; nothing inside it
// is. A FIFO, socket or device inside is refused with a text naming it. A missing source copies
// nothing. The first failure stops the copy with the file system's text; what was copied stays.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target,
                                                    InnerLinks links = InnerLinks::copy_as_link);

// A folder's tree (as `copy_dir_recursive`) or a file copied to `to`; false when nothing is at `from`.
std::expected<bool, std::string> copy_item(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a folder with everything in it, or whatever else stands at the path (a link itself, not
// what it points to); nothing there is a success. A failure gives the file system's text.
std::expected<void, std::string> remove_path_if_present(const std::filesystem::path& path);

// Removes a file, a link (itself) or an empty folder; a folder with anything in it stays, with the
// file system's text. Nothing there is a success.
std::expected<void, std::string> remove_entry_if_present(const std::filesystem::path& path);

// Moves `from` to `to` within one file system; an empty folder or a file at `to` is replaced.
std::expected<void, std::string> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// A folder stands at the path (links followed); false when its metadata cannot be read.
bool is_folder(const std::filesystem::path& path);
// Something stands at the path, a link judged by what it leads to: a dangling link is absent.
// False as well when the metadata cannot be read.
bool exists_following_links(const std::filesystem::path& path);
// Something stands at the path, a link counted as itself: a dangling link is present. False as
// well when the metadata cannot be read.
bool exists_not_following_links(const std::filesystem::path& path);

// The path as replies and messages carry it: its bytes as UTF-8, each ill-formed sequence replaced
// by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `inner` is `outer` or lies below it, compared component by component (no file access).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The size in bytes of a file, or of the files under a folder (links inside it are not followed
// and count 0); 0 for what cannot be read.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace storage
