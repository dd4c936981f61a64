/*
 * Decodes UTF-8 one code point at a time and trims white space on top of that, beside a
 * lower-casing limited to ASCII. Trimming advances by the decoded length, which is at least 1 even
 * for ill-formed bytes, so its scans end on any input.
 */
#pragma once

// Stand-ins for the shared text rules (Unicode white space, ASCII lower-case) until common/text.h
// is on main; removed then.

#include <cstdint>
#include <string>
#include <string_view>

namespace storage::detail {

// One code point decoded from well-formed UTF-8; an ill-formed byte comes back alone as
// 0xFFFFFFFF with a length of 1.
struct Decoded {
  std::uint32_t cp;
  std::size_t length;
};

// The lead byte is read unchecked, so i must be below s.size().
inline Decoded decode_utf8(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    // A sequence cut off by the end of the text counts as ill-formed.
    if (i + k >= s.size()) return -1;
    auto c = static_cast<unsigned char>(s[i + k]);
    return (c & 0xC0) == 0x80 ? (c & 0x3F) : -1;
  };
  constexpr Decoded bad{0xFFFFFFFFu, 1};
  if (b < 0x80) return {b, 1};
  if (b >= 0xC2 && b <= 0xDF) {
    int c1 = cont(1);
    // For example, C2 A0 gives (2 << 6) | 0x20 = 0xA0, a no-break space.
    return c1 < 0 ? bad : Decoded{((b & 0x1Fu) << 6) | static_cast<std::uint32_t>(c1), 2};
  }
  if (b >= 0xE0 && b <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return bad;
    std::uint32_t cp = ((b & 0x0Fu) << 12) | (static_cast<std::uint32_t>(c1) << 6) | static_cast<std::uint32_t>(c2);
    // Refuses overlong forms and surrogates.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, 3};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return bad;
    std::uint32_t cp = ((b & 0x07u) << 18) | (static_cast<std::uint32_t>(c1) << 12) |
                       (static_cast<std::uint32_t>(c2) << 6) | static_cast<std::uint32_t>(c3);
    if (cp < 0x10000 || cp > 0x10FFFF) return bad;
    return {cp, 4};
  }
  return bad;
}

// The Unicode White_Space property.
inline bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

inline std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto d = decode_utf8(s, begin);
    if (!is_unicode_space(d.cp)) break;
    begin += d.length;
  }
  // One forward pass remembers where the last non-space ended: "a b " gives 3. Text of spaces
  // alone leaves end equal to begin, an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    auto d = decode_utf8(s, i);
    i += d.length;
    if (!is_unicode_space(d.cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters are 0x80 or above, so they pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace storage::detail
