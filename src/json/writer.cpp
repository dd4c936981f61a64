/*
 * Turns calls or a whole nlohmann document into JSON text, appended to one string. Each value
 * first passes through before_value(), which uses the top of the level stack to decide on a comma
 * and line break; key() does this itself and sets a flag so that its value adds neither. Begin and
 * end calls must pair up, and in an object each value needs a key() before it.
 */
#include "json/writer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>

#include "common/utf8.h"
#include "json/number_format.h"

namespace json {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// True when one of the eight bytes needs escaping (exact for the word as a whole, not for the
// byte that a test flags).
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Subtracting sets the high bit of a byte below the limit: 0x1F - 0x20 gives 0xFF. `~w` drops
  // bytes from 0x80 up, so UTF-8 bytes such as 0xC3 do not count. A borrow can flag a neighbour
  // wrongly, but only after a real hit.
  const auto below = [&](std::uint64_t w, std::uint64_t limit) { return (w - limit * kOnes) & ~w & kHigh; };
  // XOR turns a matching byte into zero, the only value below 1.
  return (below(word, 0x20) | below(word ^ ('"' * kOnes), 1) | below(word ^ ('\\' * kOnes), 1)) != 0;
}

// The first byte from `i` on that needs escaping, or the end. Most text has none: it is passed
// over eight bytes at a time.
std::size_t next_escape(std::string_view s, std::size_t i) {
  for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    // The byte loop below then finds the exact position; it also handles a tail of fewer than
    // eight bytes.
    if (word_needs_escape(word)) break;
  }
  while (i < s.size() && !needs_escape(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

void escape_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the bytes not yet copied. For a"b the quote is found at 1, "a" is copied, run becomes
  // 2, and "b" follows after the loop.
  std::size_t run = 0;
  for (std::size_t i = next_escape(s, 0); i < s.size(); i = next_escape(s, run)) {
    out.append(s.data() + run, i - run);
    run = i + 1;
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

}  // namespace

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(levels_.size() * 2, ' ');
}

// At the top level nothing is written, so two values in a row would run together.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& l = levels_.back();
  if (l.has_value) out_.push_back(',');
  l.has_value = true;
  if (pretty_) newline_indent();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::unsigned_int(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::signed_int(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::floating(double v) {
  before_value();
  out_ += format_json_float(v);
}

// Only ill-formed text pays for a sanitized copy; the escaping itself passes bytes from 0x80 up
// unchanged.
void append_string(std::string& out, std::string_view s) {
  if (utf8::valid(s)) {
    escape_into(out, s);
  } else {
    escape_into(out, utf8::sanitize(s));
  }
}

void append_valid_string(std::string& out, std::string_view s) { escape_into(out, s); }

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({true, false});
}

// Needs an open level, since back() on an empty stack is undefined.
void Writer::key(std::string_view k) {
  Level& l = levels_.back();
  if (l.has_value) out_.push_back(',');
  l.has_value = true;
  if (pretty_) newline_indent();
  if (utf8::valid(k)) {
    escape_into(out_, k);
  } else {
    escape_into(out_, utf8::sanitize(k));
  }
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  bool had = levels_.back().has_value;
  // Popped before the line break, so that the bracket lines up with the parent's indent. An empty
  // object stays {} even in the pretty form.
  levels_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({false, false});
}

void Writer::end_array() {
  bool had = levels_.back().has_value;
  levels_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back(']');
}

// Recurses once per nesting level, so the depth of the document costs stack.
void Writer::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_unsigned: unsigned_int(v.get<std::uint64_t>()); break;
    case T::number_integer: signed_int(v.get<std::int64_t>()); break;
    case T::number_float: floating(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      end_array();
      break;
    case T::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      break;
    // Bytes are written as an array of numbers, e.g. [1,255], the form from which parse_any packs
    // them.
    case T::binary:
      begin_array();
      for (auto b : v.get_binary()) unsigned_int(b);
      end_array();
      break;
  }
}

std::string write_compact(const nlohmann::json& v) {
  Writer w(false);
  w.value(v);
  return w.take();
}

std::string write_pretty(const nlohmann::json& v) {
  Writer w(true);
  w.value(v);
  return w.take();
}

}  // namespace json
