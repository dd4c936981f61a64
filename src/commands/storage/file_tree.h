#pragma once

// Copies, removals, renames and sizes of files and folder trees: below a held folder
// (beneath.h), where no link is followed, and by path for the data folder's own files and what the
// user picked, where the path's folders are taken as they stand and nothing inside a tree is
// followed. Every copy of a file or link, removal and rename passes the test seam of file_faults.h.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/folder_handle.h"

namespace storage {

// What a tree copy does with a link inside the tree: copies it as a link (a server's own folders),
// or refuses it with a text naming it (a world picked from outside, whose links could reach any
// file of the user's).
enum class InnerLinks { copy_as_link, refuse };

// Below held folders. A path names an item below its folder; no link is followed on the way
// ("링크는 따라가지 않습니다: {item}").
//
// The tree of the folder `from` copied into `to` (made with its parents), overwriting same-named
// files and keeping the others. A FIFO, socket or device inside is refused with a text naming it.
// The first failure stops the copy; what was copied stays.
std::expected<void, std::string> copy_tree(const platform::FolderHandle& from_base, const std::filesystem::path& from,
                                           const platform::FolderHandle& to_base, const std::filesystem::path& to,
                                           InnerLinks links = InnerLinks::copy_as_link);
// The same from a folder held already (a world picked from outside, followed where it was picked).
std::expected<void, std::string> copy_tree(const platform::FolderHandle& source, const platform::FolderHandle& to_base,
                                           const std::filesystem::path& to, InnerLinks links);
// The item at `from` as what it is: a folder's tree, a file, a link as the link; false when
// nothing stands there. A FIFO, socket or device is refused.
std::expected<bool, std::string> copy_item(const platform::FolderHandle& from_base, const std::filesystem::path& from,
                                           const platform::FolderHandle& to_base, const std::filesystem::path& to);
// One regular file over whatever file stands at `to` (a link there is replaced), keeping its
// last-modified time; a link at `from` is refused.
std::expected<void, std::string> copy_file(const platform::FolderHandle& from_base, const std::filesystem::path& from,
                                           const platform::FolderHandle& to_base, const std::filesystem::path& to);
// Whatever stands at the name, a folder with everything in it, a link as itself; nothing there
// is a success. No removal enters another mount (a folder the user shares through a bind mount, a
// disk mounted inside): one met fails the removal with a text naming it, and what it holds stays.
std::expected<void, std::string> remove_item(const platform::FolderHandle& base, const std::filesystem::path& item);
// The removal of `remove_item` for a caller that takes its own step of the test seam: the system's
// failure as it is, `Refusal::mount` for another mount met.
std::error_code remove_tree(const platform::FolderHandle& base, const std::filesystem::path& item);
// The same for a full deletion of a server, which takes what it can: another mount met stays, with
// all it holds and the folders above it, and everything else goes. True when something stayed so.
std::expected<bool, std::error_code> remove_tree_keeping_mounts(const platform::FolderHandle& base,
                                                                const std::filesystem::path& item);
// A file, a link (itself) or an empty folder; a folder with anything in it stays, with the file
// system's text. Nothing there is a success.
std::expected<void, std::string> remove_entry(const platform::FolderHandle& base, const std::filesystem::path& item);
// `from` renamed to `to` (one file system) over whatever file or link stands there, a link as
// itself; a step of the test seam.
std::expected<void, std::string> rename_item(const platform::FolderHandle& from_base, const std::filesystem::path& from,
                                             const platform::FolderHandle& to_base, const std::filesystem::path& to);
// The size in bytes of a file, or of the files below a folder; a link (never followed), a FIFO,
// socket or device counts 0, and so does what cannot be read.
std::uint64_t item_size(const platform::FolderHandle& base, const std::filesystem::path& item);

// By path: for the data folder's own files and for what the user picked outside any server folder
// alone; nothing beneath a server folder is reached this way.
//
// Copies one file over whatever file stands at `to` (a link there is replaced), keeping its
// last-modified time. A link given as `from` is followed; a FIFO, socket or device is refused
// with a text naming it.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// A file the user picked outside any server folder (a link there followed, as picked) copied to
// `to` below a held folder, as `copy_file` does; the very file that stands at `to` is left as it
// is, as copying it onto itself would empty it.
std::expected<void, std::string> copy_picked_file(const std::filesystem::path& from,
                                                  const platform::FolderHandle& to_base,
                                                  const std::filesystem::path& to);

// Moves `from` to `to` within one file system; an empty folder or a file at `to` is replaced.
std::expected<void, std::string> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// A folder stands at the path (links followed); false when its metadata cannot be read.
bool is_folder(const std::filesystem::path& path);
// Something stands at the path, a link counted as itself: a dangling link is present. False as
// well when the metadata cannot be read.
bool exists_not_following_links(const std::filesystem::path& path);

// The path as replies and messages carry it: its bytes as UTF-8, each ill-formed sequence replaced
// by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `inner` is `outer` or lies below it, compared component by component (no file access).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The size in bytes of a file, or of the files under a folder (the path itself followed; links
// inside it are not followed and count 0); 0 for what cannot be read.
std::uint64_t dir_size(const std::filesystem::path& path);

}  // namespace storage
