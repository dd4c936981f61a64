#pragma once

// A folder tree as a comparable value: every entry below the root by its relative path, with its
// kind and, for files, its bytes. Two snapshots are equal exactly when the trees are byte-identical.

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// "d" for a folder, "l:TARGET" for a link (not followed), "f:BYTES" for a file; a missing root is empty.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

}  // namespace testing_support
