/*
 * Works on UTF-8 text byte by byte: trimming, ASCII case folding, line splitting, decimal reading
 * and the choice of Korean particles. Both trims rest on white_space_at, which recognises a
 * white-space character from its bytes without decoding it; trim_end reaches it through
 * white_space_before. particle_after first has final_of sort the end of the word into a Final, by
 * digits, Latin letter or Hangul syllable, and then picks the particle from that class alone.
 * Functions that return views copy nothing, so the argument's bytes must stay alive as long as the
 * result.
 */
#include "common/text.h"

#include <algorithm>

#include "common/utf8.h"

namespace common {
namespace {

bool is_ascii_white_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Byte length of the white-space character that starts at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  // The cast matters where char is signed: a byte such as 0xC2 would be negative and match none of
  // the constants below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t left = s.size() - i;
  unsigned char c = b(i);
  if (is_ascii_white_space(c)) return 1;
  // These two bytes encode U+0085 and U+00A0. A lone 0xC2 at the end of the text falls to the
  // length check below and counts as no white space.
  if (c == 0xC2 && left >= 2) return (b(i + 1) == 0x85 || b(i + 1) == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  unsigned char c1 = b(i + 1), c2 = b(i + 2);
  switch (c) {
    case 0xE1:  // U+1680
      return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    case 0xE2:
      if (c1 == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
      }
      return c1 == 0x81 && c2 == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Byte length of the white-space character that ends just before `end`, or 0. A sequence is only
// taken whole, so the bytes of another character are never split.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // No white-space character is longer than three bytes. The found length must equal `len`, so
  // that the character ends exactly at `end`: the last byte of "à" (C3 A0) is 0xA0, yet neither A0
  // nor C3 A0 is accepted.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(s, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

// The same set as white_space_at, for code points already decoded; a change to one must be made in
// the other, or trimming and this test disagree.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = white_space_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {
bool same_ignoring_case(char x, char y) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(x) == lower(y);
}
}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, same_ignoring_case); }

bool ascii_icontains(std::string_view text, std::string_view part) {
  // Searching for an empty part yields an empty range, just as a failed search does, so that case
  // is accepted separately.
  return !std::ranges::search(text, part, same_ignoring_case).empty() || part.empty();
}

std::vector<std::string> normalize_categories(std::vector<std::string> categories) {
  std::vector<std::string> out;
  out.reserve(categories.size());
  for (const auto& category : categories) {
    std::string_view trimmed = trim(category);
    if (!trimmed.empty()) out.push_back(ascii_lower(trimmed));
  }
  return out;
}

void remove_adjacent_repeats(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    // Without `nl > start`, an empty line would look at the byte before its own start, which for a
    // leading "\n" lies outside the text. Just one "\r" is dropped: "a\r\r\n" gives "a\r".
    std::size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::size_t utf8_prefix_size(std::string_view text, std::size_t scalars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < scalars; ++n) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the step, so the text should be well-formed UTF-8. The minimum
    // keeps a cut-off last character from moving past the end.
    i += std::min<std::size_t>(b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2, text.size() - i);
  }
  return i;
}

std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes, while a digit 6 is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    // The test is on the output, not the position: "", "a", "", "b" joined with ", " gives "a, ,
    // b".
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

}  // namespace common

namespace common {
namespace {

// The sound a word ends in: a vowel, the consonant ㄹ, another consonant, or nothing that can be
// read. ㄹ is kept apart because only the direction particle treats it like a vowel.
enum class Final { none, rieul, other, unknown };

// How a number ends when read: its last non-zero digit, or the unit its trailing zeros make
// (십, 백, 천, 만, 억, 조 all end in a consonant other than ㄹ; 영 for zero itself).
Final number_final(std::string_view digits) {
  std::size_t last = digits.find_last_not_of('0');
  if (last == std::string_view::npos) return Final::other;  // 영
  // Zeros follow the last non-zero digit, so a unit is read last: "100" ends in 백.
  if (last + 1 < digits.size()) return Final::other;
  switch (digits[last]) {
    case '1':
    case '7':
    case '8': return Final::rieul;  // 일, 칠, 팔
    case '3':
    case '6': return Final::other;  // 삼, 육
    default: return Final::none;     // 이, 사, 오, 구
  }
}

// Expects an ASCII letter; setting bit 0x20 turns upper case into lower case.
Final letter_final(char letter) {
  switch (letter | 0x20) {
    case 'l':
    case 'r': return Final::rieul;  // 엘, 알
    case 'm':
    case 'n': return Final::other;  // 엠, 엔
    default: return Final::none;
  }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

Final final_of(std::string_view word) {
  word = trim_end(word);
  if (word.empty()) return Final::unknown;
  const char last = word.back();
  if (is_ascii_digit(last)) {
    std::size_t start = word.size();
    while (start > 0 && is_ascii_digit(word[start - 1])) --start;
    // Passes the whole run of digits at the end, because trailing zeros change the reading; in
    // "1.5" that run is just "5".
    return number_final(word.substr(start));
  }
  if (is_ascii_letter(last)) return letter_final(last);
  // The last character, decoded from its first byte.
  std::size_t start = word.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
  const utf8::Decoded decoded = utf8::decode(word, start);
  if (decoded.code_point < 0xAC00 || decoded.code_point > 0xD7A3) return Final::unknown;
  // Hangul syllables are laid out in blocks of 28, one place per final consonant: 0 is none and 8
  // is ㄹ. For 울 (U+C6B8), 50872 - 44032 = 6840, and 6840 % 28 = 8.
  const std::uint32_t jong = (decoded.code_point - 0xAC00) % 28;
  if (jong == 0) return Final::none;
  return jong == 8 ? Final::rieul : Final::other;
}

}  // namespace

std::string_view particle_after(std::string_view word, Particle particle) {
  const Final end = final_of(word);
  switch (particle) {
    case Particle::topic: return end == Final::unknown ? "은(는)" : end == Final::none ? "는" : "은";
    case Particle::subject: return end == Final::unknown ? "이(가)" : end == Final::none ? "가" : "이";
    case Particle::object: return end == Final::unknown ? "을(를)" : end == Final::none ? "를" : "을";
    // The one case where ㄹ and a vowel agree: "서울" takes "로" here but "은" as a topic.
    case Particle::direction: return end == Final::unknown ? "(으)로" : end == Final::other ? "으로" : "로";
  }
  return {};
}

}  // namespace common
