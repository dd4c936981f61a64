#pragma once

// One file's bytes, mode and modification time copied in the kernel where it can.

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace platform {

// Whether a link given as the file to copy is followed: an item of the server folder that is itself
// a link is copied through where a caller allows it; a link met inside a tree is not.
enum class FollowLink { yes, no };

// Creates or truncates `to` with the bytes, the permission bits and the last-modified time of
// `from`; a link standing at `to` is replaced, never written through. `limit` stops the copy after
// that many bytes, as a full disk would. The source is checked to be a regular file on the opened
// descriptor, so nothing can be swapped in between; a link not followed, a FIFO, socket or device
// answers its refusal (folder_handle.h), and none of them is ever opened.
std::error_code copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                   FollowLink follow = FollowLink::yes,
                                   std::uintmax_t limit = static_cast<std::uintmax_t>(-1));

}  // namespace platform
