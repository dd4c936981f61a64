#pragma once

// A whole folder tree as data (paths, entry types and bytes), so that a test can check that an
// operation left files exactly as they were, or made them exactly as expected.
//
//   auto before = testing_support::snapshot_tree(server_folder, {"backups"});
//   ... a restore that fails ...
//   EXPECT_TRUE(testing_support::same_tree(before, testing_support::snapshot_tree(server_folder, {"backups"})));

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace testing_support {

struct TreeEntry {
  char type = '?';      // 'f' a file, 'd' a folder, 'l' a link, '?' anything else
  std::string content;  // a file's bytes, a link's target
  unsigned mode = 0;    // permission bits, when the snapshot took them (0: not taken, matches any)
  friend bool operator==(const TreeEntry& a, const TreeEntry& b) {
    return a.type == b.type && a.content == b.content && (a.mode == 0 || b.mode == 0 || a.mode == b.mode);
  }
};

enum class Modes { ignore, compare };

// By path relative to the root ("." for the root itself, "/" between parts); links are not
// followed. A root that does not exist gives an empty tree; top-level names in `skip` are left out.
// With Modes::compare each entry also carries its permission bits (a lost executable bit differs).
using Tree = std::map<std::string, TreeEntry>;
Tree snapshot_tree(const std::filesystem::path& root, const std::set<std::string>& skip = {},
                   Modes modes = Modes::ignore);

// Success when both are the same; else the paths that differ, each with what both sides hold.
::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual);

// A tree made of files given by relative path and content, with their folders (for expected trees).
Tree tree_of_files(const std::map<std::string, std::string>& files);

}  // namespace testing_support
