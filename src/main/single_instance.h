#pragma once

// One program per data folder: the window and the driver's `serve` each hold a lock file in it,
// and a second window on the folder hands over to the first through the session bus.

#include <filesystem>
#include <string>
#include <system_error>

namespace single_instance {

// The lock file in the data folder.
std::filesystem::path lock_file(const std::filesystem::path& data_dir);

// The window's name on the session bus for this data folder: the program's identifier followed by
// a digest of the folder's canonical path, so windows on other data folders stay apart.
std::string application_id(const std::filesystem::path& data_dir);

// What a second copy ends with when the data folder's lock cannot be taken: that another program
// holds it (`error` is resource_unavailable_try_again), or why the lock file cannot be opened.
std::string refusal_text(const std::filesystem::path& data_dir, const std::error_code& error);

}  // namespace single_instance
