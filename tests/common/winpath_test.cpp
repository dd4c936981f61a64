/*
 * Pins how paths are read by Windows rules, whatever system the test runs on, since all inputs are
 * plain strings. The first table fixes how a path splits into prefix, root and names; the next
 * tests ask whether a string is one plain name, a reserved device name, or holds a forbidden
 * character or a drive.
 */
#include "common/winpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::winpath::Component;
using K = common::winpath::ComponentKind;

// Both slashes separate, and repeated or trailing ones add no part. A "." counts only at the very
// start, while ".." is kept and not resolved against the name before it. A drive needs a letter,
// so "1:x" is a plain name, and "\\server" without a share is a root and a name. Prefixes and
// roots keep their spelling.
TEST(WinPath, Components) {
  struct Case {
    std::string path;
    std::vector<Component> parts;
  } cases[] = {
      {"", {}},
      {"a.jar", {{K::Normal, "a.jar"}}},
      {"a.jar/", {{K::Normal, "a.jar"}}},
      {"a//b\\.\\c", {{K::Normal, "a"}, {K::Normal, "b"}, {K::Normal, "c"}}},
      {"./a", {{K::CurDir, "."}, {K::Normal, "a"}}},
      {".", {{K::CurDir, "."}}},
      {"/./a", {{K::RootDir, "/"}, {K::Normal, "a"}}},
      {"a/../../b", {{K::Normal, "a"}, {K::ParentDir, ".."}, {K::ParentDir, ".."}, {K::Normal, "b"}}},
      {"\\a", {{K::RootDir, "\\"}, {K::Normal, "a"}}},
      {"C:evil.class", {{K::Prefix, "C:"}, {K::Normal, "evil.class"}}},
      {"c:\\x", {{K::Prefix, "c:"}, {K::RootDir, "\\"}, {K::Normal, "x"}}},
      {"1:x", {{K::Normal, "1:x"}}},
      {"\\\\server\\share\\f", {{K::Prefix, "\\\\server\\share"}, {K::RootDir, "\\"}, {K::Normal, "f"}}},
      {"//server/share", {{K::Prefix, "//server/share"}}},
      {"\\\\server", {{K::RootDir, "\\"}, {K::Normal, "server"}}},
      {"\\\\?\\C:\\x", {{K::Prefix, "\\\\?\\C:"}, {K::RootDir, "\\"}, {K::Normal, "x"}}},
      {"\\\\?\\UNC\\srv\\sh\\x", {{K::Prefix, "\\\\?\\UNC\\srv\\sh"}, {K::RootDir, "\\"}, {K::Normal, "x"}}},
      {"\\\\.\\COM1", {{K::Prefix, "\\\\.\\COM1"}}},
      {"서버/월드", {{K::Normal, "서버"}, {K::Normal, "월드"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(common::winpath::components(c.path), c.parts) << c.path;
}

TEST(WinPath, SingleNormalComponent) {
  // Only the shape counts here: a device name such as "con" passes, and so does a trailing slash.
  for (const char* yes : {"a.jar", "a.jar/", " a ", "서버.jar", "con"}) {
    EXPECT_TRUE(common::winpath::is_single_normal_component(yes)) << yes;
  }
  for (const char* no : {"", ".", "..", "/", "a/b", "..\\x.jar", "C:x.jar", "C:", "/a", "./a"}) {
    EXPECT_FALSE(common::winpath::is_single_normal_component(no)) << no;
  }
}

TEST(WinPath, ReservedDeviceNames) {
  struct Case {
    std::string name;
    // For whole the entire name must be a device name; for stem the part before the first dot is
    // enough, so "nul.tar.gz" is false and true.
    bool whole, stem;
  } cases[] = {
      {"CON", true, true},   {"con", true, true},         {"Nul", true, true},      {"aux", true, true},
      {"prn", true, true},   {"COM1", true, true},        {"lpt9", true, true},     {"COM0", false, false},
      {"LPT0", false, false}, {"COM10", false, false},    {"con.txt", false, true}, {"nul.tar.gz", false, true},
      {"console", false, false}, {"CON_server", false, false}, {"", false, false},  {".con", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::winpath::is_reserved_device_name(c.name), c.whole) << c.name;
    EXPECT_EQ(common::winpath::has_reserved_device_stem(c.name), c.stem) << c.name;
  }
}

TEST(WinPath, ForbiddenNameCharactersAndDrives) {
  for (char32_t c : std::u32string(U"<>:\"/\\|?*\x01\x1F")) EXPECT_TRUE(common::winpath::is_forbidden_name_char(c));
  // NUL is tested by itself because a string built from a literal would end at it.
  EXPECT_TRUE(common::winpath::is_forbidden_name_char(0));
  for (char32_t c : std::u32string(U"a .-_서\x7F")) EXPECT_FALSE(common::winpath::is_forbidden_name_char(c));
  EXPECT_TRUE(common::winpath::starts_with_drive("z:"));
  // This letter takes more than one byte in UTF-8 and is not an ASCII drive letter.
  EXPECT_FALSE(common::winpath::starts_with_drive("ä:"));
  EXPECT_FALSE(common::winpath::starts_with_drive("C"));
}

}  // namespace
