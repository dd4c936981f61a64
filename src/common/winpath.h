#pragma once

// Windows path rules, applied on every platform: names that reach a server folder, an archive
// entry or an uploaded file are judged as Windows would judge them, so a folder made here stays
// usable when it is copied to a Windows machine and an archive cannot escape by a Windows-only trick.

#include <string_view>
#include <vector>

#include "common/text.h"

namespace common::winpath {

// '/' and '\' both separate.
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

enum class ComponentKind {
  Prefix,     // "C:", "\\server\share", "\\?\…", "\\.\…"
  RootDir,    // a separator right at the start (or right after the prefix)
  CurDir,     // a leading "."
  ParentDir,  // ".."
  Normal,     // an ordinary name
};

struct Component {
  ComponentKind kind;
  std::string_view text;  // points into the path
  friend bool operator==(const Component&, const Component&) = default;
};

// The components of a path by Windows rules: a drive or UNC prefix and a leading separator are
// components of their own; repeated and trailing separators, and "." after the first component,
// vanish; a leading "." and every ".." are components.
std::vector<Component> components(std::string_view path);

// The components of the argument point into it, so a temporary is refused.
template <TemporaryString S>
std::vector<Component> components(S&&) = delete;

// True when the path is exactly one ordinary name ("a.jar" and "a.jar/" are; "a/b", "..", "C:a",
// "./a" and "" are not).
bool is_single_normal_component(std::string_view path);

// A drive prefix: an ASCII letter and a colon ("C:", "c:x").
bool starts_with_drive(std::string_view path);

// The reserved device names CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9 (ASCII case ignored), as the
// whole name: "con" is one, "con.txt" and "console" are not.
bool is_reserved_device_name(std::string_view name);

// The same test on the part before the first '.', which is how Windows itself resolves a file
// name: "con.txt" and "nul.tar.gz" name the device too.
bool has_reserved_device_stem(std::string_view name);

// Characters that Windows refuses in a file or folder name: < > : " / \ | ? * and U+0000–U+001F.
constexpr bool is_forbidden_name_char(char32_t c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
         c == '?' || c == '*';
}

}  // namespace common::winpath
