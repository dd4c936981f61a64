#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool valid(std::string_view bytes);

// One character of the text: its code point and byte length. An ill-formed sequence gives
// `invalid` with the length of the part that a decoder replaces by one U+FFFD (at least 1).
struct Decoded {
  std::uint32_t code_point;
  std::size_t length;
};
inline constexpr std::uint32_t invalid = 0xFFFFFFFFu;
Decoded decode(std::string_view bytes, std::size_t index);

// Appends the UTF-8 form of a code point.
void append(std::string& out, std::uint32_t code_point);

// The text with each ill-formed sequence replaced by U+FFFD (maximal subparts, as decoders do).
std::string sanitize(std::string_view bytes);

}  // namespace utf8
