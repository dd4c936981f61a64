#pragma once

// One file's bytes, mode and modification time copied in the kernel where it can.

#include <filesystem>
#include <system_error>

namespace platform {

// Whether a link given as the file to copy is followed: an item of the server folder that is itself
// a link (a world kept on another disk) is copied through; a link met inside a tree is not.
enum class FollowLink { yes, no };

// What a copy answers, in `unusual_file_category()`, when the source is no regular file: a link it
// was told not to follow, or a FIFO, socket or device (opening and reading one could block forever).
enum class UnusualFile { link = 1, special = 2 };
const std::error_category& unusual_file_category();

// Creates or truncates `to` with the bytes, the permission bits and the last-modified time of
// `from`. `limit` stops the copy after that many bytes, as a full disk would. The source is checked
// to be a regular file on the opened descriptor, so nothing can be swapped in between.
std::error_code copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                   FollowLink follow = FollowLink::yes,
                                   std::uintmax_t limit = static_cast<std::uintmax_t>(-1));

}  // namespace platform
