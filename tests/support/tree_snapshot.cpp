/*
 * Captures a folder tree as a map from relative path to kind, content and optional permission
 * bits, and compares two such maps for a test. snapshot_tree fills the map from disk and
 * tree_of_files from a plain list of expected files; both name the root "." and list folders as
 * entries, so same_tree can compare them path by path.
 */
#include "support/tree_snapshot.h"

#include <cstdio>
#include <sstream>

#include "support/run_program.h"

namespace testing_support {
namespace fs = std::filesystem;
namespace {

// symlink_status does not follow links, so a link to a folder is recorded as a link with its
// target text and not as a folder. Links never get a mode.
TreeEntry entry_of(const fs::path& path, Modes modes) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  TreeEntry entry;
  if (fs::is_symlink(status)) {
    entry = {'l', fs::read_symlink(path, ec).string()};
  } else if (fs::is_directory(status)) {
    entry = {'d', ""};
  } else if (fs::is_regular_file(status)) {
    entry = {'f', read_file(path)};
  }
  // The bits with a marker above them, so that a mode of 0000 still counts as taken.
  if (modes == Modes::compare && entry.type != 'l') entry.mode = 0x10000 | static_cast<unsigned>(status.permissions());
  return entry;
}

std::string mode_text(const TreeEntry& entry) {
  if (entry.mode == 0) return "";
  char text[16];
  // The mask removes the marker bit: a stored 0x10000 | 0755 prints as "(mode 0755)".
  std::snprintf(text, sizeof text, " (mode %04o)", entry.mode & 07777);
  return text;
}

std::string describe(const Tree& tree, const std::string& path) {
  auto it = tree.find(path);
  if (it == tree.end()) return "nothing";
  const TreeEntry& entry = it->second;
  switch (entry.type) {
    case 'f': return "a file of " + std::to_string(entry.content.size()) + " bytes" + mode_text(entry);
    case 'd': return "a folder" + mode_text(entry);
    case 'l': return "a link to " + entry.content;
    default: return "something else";
  }
}

}  // namespace

Tree snapshot_tree(const fs::path& root, const std::set<std::string>& skip, Modes modes) {
  Tree tree;
  std::error_code ec;
  // A missing root gives an empty tree, whereas a root that is a file gives the single entry ".".
  if (!fs::exists(fs::symlink_status(root, ec))) return tree;
  tree["."] = entry_of(root, modes);
  if (tree["."].type != 'd') return tree;
  fs::recursive_directory_iterator it(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Names are skipped only directly under the root: with "logs" in `skip`, "logs" and its
    // contents are left out but "a/logs" is kept.
    if (it.depth() == 0 && skip.contains(relative)) {
      it.disable_recursion_pending();
      continue;
    }
    tree[relative] = entry_of(it->path(), modes);
  }
  // A failed step ends the walk early, so the test is marked as failed and the entries gathered so
  // far are returned.
  if (ec) ADD_FAILURE() << "cannot walk " << root << ": " << ec.message();
  return tree;
}

::testing::AssertionResult same_tree(const Tree& expected, const Tree& actual) {
  std::set<std::string> paths;
  for (const auto& [path, entry] : expected) paths.insert(path);
  for (const auto& [path, entry] : actual) paths.insert(path);
  std::ostringstream out;
  int differences = 0;
  for (const auto& path : paths) {
    auto a = expected.find(path), b = actual.find(path);
    bool same = a != expected.end() && b != actual.end() && a->second == b->second;
    if (same) continue;
    // Details stop after twenty paths, but the count goes on and covers all of them.
    if (++differences <= 20) {
      std::string want = describe(expected, path), got = describe(actual, path);
      // Two files of equal size but different content would read the same in the message, so the
      // difference is spelled out.
      if (want == got) want += " (other bytes)";
      out << "\n  " << path << ": expected " << want << ", found " << got;
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " paths differ:" << out.str();
}

Tree tree_of_files(const std::map<std::string, std::string>& files) {
  Tree tree;
  tree["."] = {'d', ""};
  for (const auto& [path, content] : files) {
    tree[path] = {'f', content};
    // Adds the folders a file implies: "a/b/c.txt" brings in "a/b" and then "a". Paths must be
    // relative, as the parent of "/" is "/" again and the loop would not end.
    for (fs::path parent = fs::path(path).parent_path(); !parent.empty(); parent = parent.parent_path()) {
      tree[parent.generic_string()] = {'d', ""};
    }
  }
  return tree;
}

}  // namespace testing_support
