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
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// By path relative to the root ("." for the root itself, "/" between parts); links are not
// followed. A root that does not exist gives an empty tree; top-level names in `skip` are left out.
using Tree = std::map<std::string, TreeEntry>;
Tree snapshot_tree(const std::filesystem::path& root, const std::set<std::string>& skip = {});

// Success when both are the same; else the paths that differ, each with what both sides hold.
::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual);

// A tree made of files given by relative path and content, with their folders (for expected trees).
Tree tree_of_files(const std::map<std::string, std::string>& files);

}  // namespace testing_support
