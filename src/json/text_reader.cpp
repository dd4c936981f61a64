/*
 * Reads JSON text in one forward pass, with index_ as the shared cursor for all the reading
 * methods. parse_any and parse_array build a generic document by recursion. ignore_value checks
 * and skips a value without keeping it. The sequence and map steps let a caller walk a container
 * itself: seq_next or map_next_key before each element until it gives false, then end_seq or
 * end_map to take the closing bracket. Syntax errors are returned at once with the line and column
 * worked out from index_, so the cursor must stand at the right byte when an error is made.
 */
#include "json/text_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/utf8.h"

namespace json {
namespace {

// These texts are the front part of a message; at() appends the line and column to them.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlChar = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Takes an int so that the -1 standing for the end of the text can be passed in and simply is no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ParsedNumber::found() const {
  switch (type) {
    case Type::Unsigned: return found_unsigned(u);
    case Type::Signed: return found_signed(i);
    case Type::Float: return found_float(f);
  }
  // Reached only when type holds none of the three values above.
  return {};
}

// Skips the four JSON white space bytes and gives the next byte without consuming it, or -1 at the
// end. The cast to unsigned char matters: a byte 0xFF in a signed char would otherwise look like
// the end.
int TextReader::parse_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++index_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

ReadError TextReader::at(std::size_t index, std::string_view code) const {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return ReadError{fmt::format("{} at line {} column {}", code, line, index - start_of_line), true};
}

// For use once the byte at fault has been consumed; index_ then already counts it.
ReadError TextReader::error(std::string_view code) const { return at(index_, code); }

// For use while the byte at fault is only peeked at: it counts that byte as if consumed, so both
// forms name the same column. At the end of the text there is no such byte, hence the limit to the
// text's size.
ReadError TextReader::peek_error(std::string_view code) const {
  return at(std::min(text_.size(), index_ + 1), code);
}

// An error that already has a position keeps it, so passing through several enclosing readers
// neither moves it nor appends a second position. Others get the present one.
ReadError TextReader::fix(ReadError e) const {
  if (e.positioned) return e;
  return error(e.message);
}

// Matches what is left of a literal after its first letter, which the caller has eaten. What
// follows the literal is not looked at: in "nullx" the x is left for the next step to refuse.
ReadResult TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
    char c = text_[index_++];
    if (c != expected) return std::unexpected(error(kExpectedIdent));
  }
  return {};
}

// The opening quote must already be consumed; on success the closing one is consumed too. Each
// round copies one run of plain bytes, then handles the quote, escape or control character that
// stopped it.
std::expected<std::string, ReadError> TextReader::parse_str() {
  std::string out;
  for (;;) {
    std::size_t start = index_;
    while (index_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    std::string_view raw = text_.substr(start, index_ - start);
    // A run stops at ASCII bytes or at the end, and ASCII bytes never occur inside a multi-byte
    // UTF-8 sequence, so checking run by run refuses the same strings as checking all raw bytes
    // together.
    if (!utf8::valid(raw)) {
      // The serializer checks the bytes of a string once it has ended.
      while (index_ < text_.size() && text_[index_] != '"') ++index_;
      if (index_ < text_.size()) ++index_;
      return std::unexpected(error(kInvalidCodePoint));
    }
    out.append(raw);
    if (index_ == text_.size()) return std::unexpected(error(kEofString));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return out;
    }
    if (c != '\\') {
      ++index_;
      return std::unexpected(error(kControlChar));
    }
    ++index_;
    if (index_ == text_.size()) return std::unexpected(error(kEofString));
    char e = text_[index_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [this]() -> std::expected<std::uint32_t, ReadError> {
          // Must come before the four bytes are indexed. With fewer left, the cursor moves to the
          // end so the error is placed there.
          if (text_.size() - index_ < 4) {
            index_ = text_.size();
            return std::unexpected(error(kEofString));
          }
          std::uint32_t v = 0;
          bool ok = true;
          // All four digits are gone through even after a bad one, so that the error lies behind
          // the whole group: for 12G4 it is placed after the 4, not at the G.
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(text_[index_ + static_cast<std::size_t>(k)]);
            if (h < 0) ok = false;
            v = v * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
          }
          index_ += 4;
          if (!ok) return std::unexpected(error(kInvalidEscape));
          return v;
        };
        auto n = hex4();
        if (!n) return std::unexpected(n.error());
        std::uint32_t cp = *n;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error(kLoneSurrogate));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (index_ >= text_.size()) return std::unexpected(peek_error(kEofString));
          if (text_[index_] != '\\') {
            ++index_;
            return std::unexpected(error(kEndOfHexEscape));
          }
          ++index_;
          if (index_ >= text_.size()) return std::unexpected(peek_error(kEofString));
          if (text_[index_] != 'u') {
            ++index_;
            return std::unexpected(error(kEndOfHexEscape));
          }
          ++index_;
          auto n2 = hex4();
          if (!n2) return std::unexpected(n2.error());
          if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error(kLoneSurrogate));
          cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
        }
        utf8::append(out, cp);
        break;
      }
      default: return std::unexpected(error(kInvalidEscape));
    }
  }
}

ReadResult TextReader::ignore_str() {
  for (;;) {
    std::size_t start = index_;
    while (index_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (!utf8::valid(text_.substr(start, index_ - start))) {
      while (index_ < text_.size() && text_[index_] != '"') ++index_;
      if (index_ < text_.size()) ++index_;
      return std::unexpected(error(kInvalidCodePoint));
    }
    if (index_ == text_.size()) return std::unexpected(error(kEofString));
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') {
      ++index_;
      return std::unexpected(error(kControlChar));
    }
    ++index_;
    if (index_ == text_.size()) return std::unexpected(error(kEofString));
    char e = text_[index_++];
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        if (text_.size() - index_ < 4) {
          index_ = text_.size();
          return std::unexpected(error(kEofString));
        }
        bool ok = true;
        for (int k = 0; k < 4; ++k) ok = ok && hex_value(text_[index_ + static_cast<std::size_t>(k)]) >= 0;
        index_ += 4;
        if (!ok) return std::unexpected(error(kInvalidEscape));
        break;
      }
      default: return std::unexpected(error(kInvalidEscape));
    }
  }
}

// Converts the bytes from start up to index_, whose grammar the caller has already checked.
std::expected<double, ReadError> TextReader::parse_float_text(std::size_t start) {
  double v = 0;
  std::string_view s = text_.substr(start, index_ - start);
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is out of range.
    bool tiny = false;
    auto e = s.find_first_of("eE");
    // from_chars reports both directions with the same code, so a minus behind the exponent letter
    // is taken as the sign of underflow: 1e-400 reads as 0.0 and -1e-400 as -0.0, while 1e400 is
    // refused.
    if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') tiny = true;
    if (!tiny) return std::unexpected(error(kNumberOutOfRange));
    return s.front() == '-' ? -0.0 : 0.0;
  }
  if (!std::isfinite(v)) return std::unexpected(error(kNumberOutOfRange));
  return v;
}

// With positive false the minus has already been eaten, so start steps back one byte to include it
// in the text for parse_float_text. Whole numbers are gathered in significand; a fraction, an
// exponent or an overflow sends the whole text through the float conversion instead.
std::expected<ParsedNumber, ReadError> TextReader::parse_number(bool positive) {
  const std::size_t start = positive ? index_ : index_ - 1;
  if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
  char first = text_[index_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      std::uint64_t digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // Tests before multiplying, as the product could wrap. With 1844674407370955161 gathered, a
      // next digit 5 still fits and gives UINT64_MAX, while a 6 sets overflow. The remaining
      // digits are still consumed, so index_ ends behind the number.
      if (!overflow && (significand > (UINT64_MAX - digit) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return std::unexpected(error(kInvalidNumber));
  }
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    ++index_;
    bool digit = false;
    while (is_digit(peek())) {
      ++index_;
      digit = true;
    }
    if (!digit) {
      if (peek() < 0) return std::unexpected(peek_error(kEofValue));
      return std::unexpected(peek_error(kInvalidNumber));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
    char c = text_[index_++];
    if (!is_digit(c)) return std::unexpected(error(kInvalidNumber));
    while (is_digit(peek())) ++index_;
  }
  ParsedNumber n;
  if (is_float) {
    auto f = parse_float_text(start);
    if (!f) return std::unexpected(f.error());
    n.type = ParsedNumber::Type::Float;
    n.f = *f;
    return n;
  }
  if (positive) {
    n.type = ParsedNumber::Type::Unsigned;
    n.u = significand;
    return n;
  }
  // "-0" and values below the signed range read as floats, as in the serializer.
  if (significand == 0 || significand > static_cast<std::uint64_t>(INT64_MAX) + 1) {
    n.type = ParsedNumber::Type::Float;
    n.f = -static_cast<double>(significand);
    return n;
  }
  n.type = ParsedNumber::Type::Signed;
  // The negation is done unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which converts
  // to -5. Negating as signed would overflow for the lowest value.
  n.i = static_cast<std::int64_t>(0 - significand);
  return n;
}

// Skips a number with any fraction and exponent, the minus already eaten. No value is computed, so
// there is no range check: 1e999 passes here although parse_number refuses it. At the end of the
// text c is 0, which ends in "invalid number".
ReadResult TextReader::ignore_integer() {
  int c = index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : 0;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return std::unexpected(error(kInvalidNumber));
  }
  if (peek() == '.') {
    ++index_;
    bool digit = false;
    while (is_digit(peek())) {
      ++index_;
      digit = true;
    }
    if (!digit) return std::unexpected(peek_error(kInvalidNumber));
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    int d = index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : 0;
    if (!is_digit(d)) return std::unexpected(error(kInvalidNumber));
    while (is_digit(peek())) ++index_;
  }
  return {};
}

// Describes the next value for a type error. White space must be skipped beforehand. Scalars are
// consumed, while an array or object is left at its bracket, so this is for a reading that is
// about to fail.
std::expected<std::string, ReadError> TextReader::peek_found() {
  switch (peek()) {
    case 'n': {
      eat();
      if (auto r = parse_ident("ull"); !r) return std::unexpected(r.error());
      return std::string("null");
    }
    case 't': {
      eat();
      if (auto r = parse_ident("rue"); !r) return std::unexpected(r.error());
      return found_bool(true);
    }
    case 'f': {
      eat();
      if (auto r = parse_ident("alse"); !r) return std::unexpected(r.error());
      return found_bool(false);
    }
    case '-': {
      eat();
      auto n = parse_number(false);
      if (!n) return std::unexpected(n.error());
      return n->found();
    }
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      return found_string(*s);
    }
    case '[': return std::string("sequence");
    case '{': return std::string("map");
    default:
      if (is_digit(peek())) {
        auto n = parse_number(true);
        if (!n) return std::unexpected(n.error());
        return n->found();
      }
      return std::unexpected(peek_error(kExpectedValue));
  }
}

// A malformed value reports its own syntax error in place of the type error. The position follows
// from what peek_found consumed: a whole text of "true" gives column 4, one starting with "["
// gives column 0.
ReadError TextReader::peek_invalid_type(std::string_view expected) {
  auto found = peek_found();
  if (!found) return found.error();
  return error(invalid_type(*found, expected));
}

// Counts down before testing, so a starting value of 3 would let two containers nest. Callers pair
// a success with leave(); this bound is what limits the recursion of parse_any and parse_array.
ReadResult TextReader::enter() {
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(kRecursionLimit));
  return {};
}

// Takes the closing bracket that seq_next leaves in place. It also serves a caller that stopped
// before the end of the array: a further element is then "trailing characters", and a comma
// straight before the bracket is "trailing comma".
ReadResult TextReader::end_seq() {
  switch (parse_whitespace()) {
    case ']': eat(); return {};
    case ',': {
      eat();
      if (parse_whitespace() == ']') return std::unexpected(peek_error(kTrailingComma));
      return std::unexpected(peek_error(kTrailingCharacters));
    }
    case -1: return std::unexpected(peek_error(kEofList));
    default: return std::unexpected(peek_error(kTrailingCharacters));
  }
}

ReadResult TextReader::end_map() {
  switch (parse_whitespace()) {
    case '}': eat(); return {};
    case ',': return std::unexpected(peek_error(kTrailingComma));
    case -1: return std::unexpected(peek_error(kEofObject));
    default: return std::unexpected(peek_error(kTrailingCharacters));
  }
}

// Call after the outermost value: in "1 2" the second number is refused at column 3.
ReadResult TextReader::end() {
  if (parse_whitespace() >= 0) return std::unexpected(peek_error(kTrailingCharacters));
  return {};
}

// Moves to the next element and gives true with the cursor on its first byte, or false with the
// cursor still on the closing bracket. The caller starts with first set to true and passes the
// same flag each time; it is what makes a comma required between elements but not before the
// first. In "[,1]" the comma is handed on as the element, and reading that fails.
std::expected<bool, ReadError> TextReader::seq_next(bool& first) {
  int c = parse_whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_error(kListCommaOrEnd));
    first = false;
  } else {
    return std::unexpected(peek_error(kEofList));
  }
  if (c == ']') return std::unexpected(peek_error(kTrailingComma));
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  return true;
}

// Works as seq_next does, but also reads the key. The colon stays unread, so map_colon has to
// follow before the value is read. The key is written only on success.
std::expected<bool, ReadError> TextReader::map_next_key(bool& first, std::string& key) {
  int c = parse_whitespace();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_error(kObjectCommaOrEnd));
    first = false;
  } else {
    return std::unexpected(peek_error(kEofObject));
  }
  if (c == '"') {
    eat();
    auto s = parse_str();
    if (!s) return std::unexpected(s.error());
    key = std::move(*s);
    return true;
  }
  if (c == '}') return std::unexpected(peek_error(kTrailingComma));
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  return std::unexpected(peek_error(kKeyMustBeString));
}

ReadResult TextReader::map_colon() {
  int c = parse_whitespace();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(peek_error(kEofObject));
  return std::unexpected(peek_error(kExpectedColon));
}

// The stack holds the opening bracket of each container still open, and every outer round skips
// one scalar or opens one container. It does not use enter(), so the depth limit does not apply to
// skipped values.
ReadResult TextReader::ignore_value() {
  // Iterative, so depth costs no stack.
  std::vector<char> stack;
  for (;;) {
    int c = parse_whitespace();
    if (c < 0) return std::unexpected(peek_error(kEofValue));
    bool opened = false;
    switch (c) {
      case 'n': eat(); if (auto r = parse_ident("ull"); !r) return r; break;
      case 't': eat(); if (auto r = parse_ident("rue"); !r) return r; break;
      case 'f': eat(); if (auto r = parse_ident("alse"); !r) return r; break;
      case '-': eat(); if (auto r = ignore_integer(); !r) return r; break;
      case '"': eat(); if (auto r = ignore_str(); !r) return r; break;
      case '[': case '{':
        eat();
        stack.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          if (auto r = ignore_integer(); !r) return r;
          break;
        }
        return std::unexpected(peek_error(kExpectedValue));
    }
    if (stack.empty()) return {};
    // Right after an opening bracket a comma is not acceptable, but a closing bracket is. In
    // "[1,{}]" this is false after "[", true after 1, false after "{", and true again once "}" has
    // been popped.
    bool accept_comma = !opened;
    // Close every container that ends here.
    for (;;) {
      char frame = stack.back();
      int d = parse_whitespace();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        stack.pop_back();
        if (stack.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (d < 0) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
      if (accept_comma) return std::unexpected(peek_error(frame == '[' ? kListCommaOrEnd : kObjectCommaOrEnd));
      break;
    }
    // Inside an object the next value is preceded by a key and a colon, so both are consumed here
    // and the next round starts at the value.
    if (stack.back() == '{') {
      int d = parse_whitespace();
      if (d == '"') {
        eat();
      } else if (d < 0) {
        return std::unexpected(peek_error(kEofObject));
      } else {
        return std::unexpected(peek_error(kKeyMustBeString));
      }
      if (auto r = ignore_str(); !r) return r;
      if (auto r = map_colon(); !r) return r;
    }
  }
}

// The usual form of a byte array, values of one to three digits each followed straight by a comma
// or the closing bracket, read in one loop. It stops before anything else (white space, a sign, a
// fraction, an exponent, a leading zero, a larger value, the end), which the general reading then
// takes from the same place, with its own errors.
void TextReader::take_plain_bytes(std::vector<std::uint8_t>& bytes, bool& first) {
  const std::size_t size = text_.size();
  for (;;) {
    std::size_t i = index_;
    if (!first) {
      if (i >= size || text_[i] != ',') return;
      ++i;
    }
    std::size_t start = i;
    unsigned value = 0;
    // The fourth digit is read merely to show that the number is too long; stopping there also
    // keeps value at 9999 or less, so it cannot overflow.
    while (i < size && i - start < 4 && is_digit(static_cast<unsigned char>(text_[i]))) {
      value = value * 10 + static_cast<unsigned>(text_[i] - '0');
      ++i;
    }
    std::size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 0xFF || (digits > 1 && text_[start] == '0')) return;
    // Without this look ahead, the 12 of "12.5" would be taken as a byte and the rest left
    // stranded.
    if (i >= size || (text_[i] != ',' && text_[i] != ']')) return;
    bytes.push_back(static_cast<std::uint8_t>(value));
    // The cursor moves only once the comma, the digits and the byte behind them have all been
    // accepted. From "7,1234]" the 7 is taken and the cursor stays on the comma, where seq_next
    // expects it.
    index_ = i;
    first = false;
  }
}

// Elements are read exactly as parse_any reads them, so a packed array gives the same errors at the
// same places; the first element that is not a byte value unpacks what was read so far.
ReadResult TextReader::parse_array(nlohmann::json& out) {
  if (auto r = enter(); !r) return r;
  eat();
  out = nlohmann::json::array();
  std::vector<std::uint8_t> bytes;
  bool packing = pack_bytes_;
  bool first = true;
  ReadResult result;
  for (;;) {
    if (packing) take_plain_bytes(bytes, first);
    auto more = seq_next(first);
    if (!more) {
      result = std::unexpected(more.error());
      break;
    }
    if (!*more) break;
    nlohmann::json item;
    if (packing && is_digit(parse_whitespace())) {
      auto n = parse_number(true);
      if (!n) {
        result = std::unexpected(n.error());
        break;
      }
      // Byte values that take_plain_bytes passed over, such as the 2 in "[1, 2]" with its space,
      // still join the packed form; the next round tries the fast loop again.
      if (n->type == ParsedNumber::Type::Unsigned && n->u <= 0xFF) {
        bytes.push_back(static_cast<std::uint8_t>(n->u));
        continue;
      }
      switch (n->type) {
        case ParsedNumber::Type::Unsigned: item = n->u; break;
        case ParsedNumber::Type::Signed: item = n->i; break;
        case ParsedNumber::Type::Float: item = n->f; break;
      }
    } else if (auto r = parse_any(item); !r) {
      result = r;
      break;
    }
    // The bytes go into the document first to keep the order: "[1,2,300]" has 1 and 2 in bytes
    // when 300 arrives and becomes an ordinary array of three numbers.
    if (packing) {
      packing = false;
      for (std::uint8_t b : bytes) out.push_back(b);
      std::vector<std::uint8_t>().swap(bytes);
    }
    out.push_back(std::move(item));
  }
  // Both calls run even after a failed element, but that element's error takes precedence over one
  // about the closing bracket.
  leave();
  auto closed = end_seq();
  if (!result) return std::unexpected(fix(result.error()));
  if (!closed) return closed;
  // An empty array stays an array; "[1,2,255]" becomes a binary value of three bytes.
  if (packing && !bytes.empty()) out = nlohmann::json::binary(std::move(bytes));
  return {};
}

// Reads one value of any type at the cursor, leading white space included, and leaves the cursor
// behind it. Nested containers recurse back into this method. On failure out may be partly filled.
ReadResult TextReader::parse_any(nlohmann::json& out) {
  int c = parse_whitespace();
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  switch (c) {
    case 'n': eat(); if (auto r = parse_ident("ull"); !r) return r; out = nullptr; return {};
    case 't': eat(); if (auto r = parse_ident("rue"); !r) return r; out = true; return {};
    case 'f': eat(); if (auto r = parse_ident("alse"); !r) return r; out = false; return {};
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      out = std::move(*s);
      return {};
    }
    case '[': return parse_array(out);
    case '{': {
      if (auto r = enter(); !r) return r;
      eat();
      out = nlohmann::json::object();
      bool first = true;
      ReadResult result;
      std::string key;
      for (;;) {
        auto more = map_next_key(first, key);
        if (!more) {
          result = std::unexpected(more.error());
          break;
        }
        if (!*more) break;
        if (auto r = map_colon(); !r) {
          result = r;
          break;
        }
        // The value is built apart and stored after it has been read in full, so a failing value
        // adds no entry for its key.
        nlohmann::json item;
        if (auto r = parse_any(item); !r) {
          result = r;
          break;
        }
        out[key] = std::move(item);  // the last of a repeated key wins
      }
      leave();
      auto closed = end_map();
      if (!result) return std::unexpected(fix(result.error()));
      if (!closed) return closed;
      return {};
    }
    default: {
      bool positive = true;
      // parse_number expects the minus to be gone and is told of it through positive.
      if (c == '-') {
        eat();
        positive = false;
      } else if (!is_digit(c)) {
        return std::unexpected(peek_error(kExpectedValue));
      }
      auto n = parse_number(positive);
      if (!n) return std::unexpected(n.error());
      switch (n->type) {
        case ParsedNumber::Type::Unsigned: out = n->u; break;
        case ParsedNumber::Type::Signed: out = n->i; break;
        case ParsedNumber::Type::Float: out = n->f; break;
      }
      return {};
    }
  }
}

}  // namespace json
