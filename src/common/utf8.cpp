/*
 * Checks, decodes, encodes and repairs UTF-8. valid, decode and sanitize share one judge,
 * sequence, which either measures the well-formed character at a position or says how many bytes
 * to skip as ill-formed, so the three agree on what is broken. Both outcomes move at least one
 * byte forward, which is what lets the loops end. append encodes without consulting it.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace utf8 {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the ill-formed
// prefix to replace (at least 1).
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 up would exceed U+10FFFF,
  // so they are refused along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // The narrowed second byte shuts out overlong forms (after E0 and F0), surrogates (after ED)
    // and values above U+10FFFF (after F4).
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) {
      // The offending byte is not counted, so it is read again as a possible start: in E2 41 only
      // E2 is bad and the "A" survives.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

bool valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs, thirty-two and then eight bytes at a time.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      while (i + 32 <= bytes.size()) {
        std::uint64_t words[4];
        std::memcpy(words, bytes.data() + i, 32);
        // A set top bit in any byte means non-ASCII. `i` stays before the block, and the outer
        // loop finds the exact byte.
        if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
        i += 32;
      }
      while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      continue;
    }
    std::size_t bad;
    std::size_t n = sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Needs `i` inside the text. On ill-formed input the length is still usable for stepping on.
Decoded decode(std::string_view bytes, std::size_t i) {
  std::size_t bad;
  std::size_t n = sequence(bytes, i, bad);
  if (n == 0) return {invalid, bad};
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])); };
  switch (n) {
    case 1:
      return {b(0), 1};
    case 2:
      return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3:
      // EA B0 80 gives 0xA000 | 0x0C00 | 0 = U+AC00.
      return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    default:
      return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
  }
}

// `cp` is encoded unchecked, so callers must pass a scalar value no higher than U+10FFFF.
void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string sanitize(std::string_view bytes) {
  if (valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad;
    std::size_t n = sequence(bytes, i, bad);
    if (n == 0) {
      // U+FFFD, once per ill-formed prefix: "a", E2 82, "b" yields a single replacement between
      // the letters.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace utf8
