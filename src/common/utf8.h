#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool valid(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append(std::string& out, std::uint32_t code_point);

// The text with each ill-formed sequence replaced by U+FFFD (maximal subparts, as decoders do).
std::string sanitize(std::string_view bytes);

}  // namespace utf8
