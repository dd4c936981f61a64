#include "common/winpath.h"

#include "common/text.h"

namespace common::winpath {
namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// End of the name that starts at `from`: the next separator or the end of the text.
std::size_t name_end(std::string_view s, std::size_t from) {
  while (from < s.size() && !is_separator(s[from])) ++from;
  return from;
}

// Length of the prefix at the start of the path, or 0 when there is none.
std::size_t prefix_length(std::string_view s) {
  if (s.size() >= 2 && is_separator(s[0]) && is_separator(s[1])) {
    if (s.size() >= 4 && (s[2] == '?' || s[2] == '.') && is_separator(s[3])) {
      // Verbatim ("\\?\") and device ("\\.\") paths: the prefix runs to the next separator, and a
      // verbatim UNC path ("\\?\UNC\server\share") carries its server and share too.
      std::size_t end = name_end(s, 4);
      if (s[2] == '?' && s.substr(4, end - 4) == "UNC" && end < s.size()) {
        end = name_end(s, end + 1);
        if (end < s.size()) end = name_end(s, end + 1);
      }
      return end;
    }
    // "\\server\share" needs both names; anything less is a rooted path with repeated separators.
    std::size_t server_end = name_end(s, 2);
    if (server_end == 2 || server_end >= s.size()) return 0;
    std::size_t share_end = name_end(s, server_end + 1);
    if (share_end == server_end + 1) return 0;
    return share_end;
  }
  return starts_with_drive(s) ? 2 : 0;
}

}  // namespace

bool is_reserved_device_name(std::string_view name) {
  if (name.size() == 3) {
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
      if (ascii_iequals(name, device)) return true;
    }
    return false;
  }
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') {
    return ascii_iequals(name.substr(0, 3), "COM") || ascii_iequals(name.substr(0, 3), "LPT");
  }
  return false;
}

bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t pos = prefix_length(path);
  if (pos > 0) out.push_back({ComponentKind::Prefix, path.substr(0, pos)});
  bool rooted = pos < path.size() && is_separator(path[pos]);
  if (rooted) out.push_back({ComponentKind::RootDir, path.substr(pos, 1)});
  bool first = true;
  while (pos < path.size()) {
    while (pos < path.size() && is_separator(path[pos])) ++pos;
    if (pos >= path.size()) break;
    std::size_t end = name_end(path, pos);
    std::string_view name = path.substr(pos, end - pos);
    if (name == ".") {
      if (first && !rooted) out.push_back({ComponentKind::CurDir, name});
    } else if (name == "..") {
      out.push_back({ComponentKind::ParentDir, name});
    } else {
      out.push_back({ComponentKind::Normal, name});
    }
    first = false;
    pos = end;
  }
  return out;
}

bool is_single_normal_component(std::string_view path) {
  auto parts = components(path);
  return parts.size() == 1 && parts[0].kind == ComponentKind::Normal;
}

bool has_reserved_device_stem(std::string_view name) { return is_reserved_device_name(name.substr(0, name.find('.'))); }

}  // namespace common::winpath
