#include "commands/storage/properties_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace storage {
namespace {

// One line as Java's `Properties.load` reads it: a comment, or an entry's natural lines joined.
struct JavaLine {
  std::size_t begin = 0;    // the start of the natural line it begins on
  std::size_t end = 0;      // past the line end of its last natural line (or the end of the text)
  std::string content;      // what Java takes: continuations joined, their backslashes dropped
  bool comment = false;     // first character "#" or "!"; its content is the rest of its one line
  bool terminated = false;  // its last natural line has a line end
  std::size_t first_start = 0;   // where its content starts in the text
  std::size_t first_length = 0;  // how much of its content its first natural line gives
};

struct JavaLines {
  std::vector<JavaLine> lines;
  // The text ends while Java waits for a continued line: a line appended now would join it.
  bool waiting = false;
};

bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_java_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Past the line end at `at` (CR LF counts as one).
std::size_t past_line_end(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

std::size_t natural_line_start(std::string_view text, std::size_t at) {
  while (at > 0 && !is_line_end(text[at - 1])) --at;
  return at;
}

// Java's line reader (`Properties.LineReader.readLine`) over the bytes; its structure characters
// are ASCII, which UTF-8 and ISO-8859-1 spell alike, so the encoding does not matter here.
JavaLines java_lines(std::string_view text) {
  JavaLines out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    JavaLine line;
    bool skip_blanks = true, continued = false, backslash = false, continued_once = false;
    for (;;) {
      if (i >= n) {
        if (!line.content.empty()) {
          if (backslash) line.content.pop_back();
          if (!continued_once) line.first_length = line.content.size();
          line.end = n;
          out.waiting = skip_blanks && continued;
          out.lines.push_back(std::move(line));
        }
        return out;
      }
      const char c = text[i];
      if (skip_blanks) {
        if (is_java_blank(c) || (!continued && is_line_end(c))) {
          ++i;
          continue;
        }
        skip_blanks = false;
        continued = false;
      }
      if (line.content.empty() && (c == '#' || c == '!')) {
        line.begin = natural_line_start(text, i);
        line.comment = true;
        std::size_t stop = i;
        while (stop < n && !is_line_end(text[stop])) ++stop;
        line.content = std::string(text.substr(i, stop - i));
        line.terminated = stop < n;
        line.end = stop < n ? past_line_end(text, stop) : n;
        i = line.end;
        break;
      }
      if (!is_line_end(c)) {
        if (line.content.empty()) {
          line.begin = natural_line_start(text, i);
          line.first_start = i;
        }
        line.content.push_back(c);
        backslash = c == '\\' ? !backslash : false;
        ++i;
        continue;
      }
      const std::size_t next = past_line_end(text, i);
      if (line.content.empty()) {  // a continuation that took nothing in
        skip_blanks = true;
        i = next;
        continue;
      }
      if (backslash) {
        line.content.pop_back();
        if (!continued_once) line.first_length = line.content.size();
        continued_once = true;
        skip_blanks = true;
        continued = true;
        backslash = false;
        i = next;
        continue;
      }
      line.terminated = true;
      line.end = next;
      if (!continued_once) line.first_length = line.content.size();
      i = next;
      break;
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

// UTF-16 units, as a Java string holds them.
using Units = std::u16string;

void append_code_point(Units& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// UTF-8 text (ill-formed sequences as U+FFFD) or ISO-8859-1 bytes as units.
Units to_units(std::string_view text, bool latin1) {
  Units out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (latin1) {
      out.push_back(static_cast<unsigned char>(text[i++]));
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    append_code_point(out, d.code_point == utf8::invalid ? 0xFFFD : d.code_point);
    i += d.length;
  }
  return out;
}

// The units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string to_utf8(const Units& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      utf8::append(out, 0xFFFD);
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

int hex_digit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit that "\uXXXX" at `at` (the backslash) names, when four hex digits follow the "u".
std::optional<char16_t> unicode_escape(const Units& text, std::size_t at) {
  if (at + 6 > text.size() || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_digit(text[k]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<char16_t>(value);
}

// Java's `loadConvert`, except that a malformed "\u" (which fails Java's whole file) stays text.
std::string decode_value(const Units& raw) {
  Units out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    if (auto unit = unicode_escape(raw, i)) {
      out.push_back(*unit);
      i += 5;
      continue;
    }
    const char16_t next = raw[++i];
    if (next == 'u') {
      out.append(u"\\u");
      continue;
    }
    switch (next) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'f': out.push_back('\f'); break;
      default: out.push_back(next);
    }
  }
  return to_utf8(out);
}

struct Entry {
  std::string key;
  std::string value;
  std::size_t value_start = 0;  // where the value starts in the line's content
  bool separator = false;       // an "=" or ":" stands between key and value
  bool ends_key = false;        // something (a separator or a blank) ends the key
};

// The entry a line carries, key and value as `Properties.load` splits and decodes them: the key
// ends at the first "=", ":" or blank no backslash escapes; blanks after it, with one "=" or ":"
// among them, separate it from the value. A comment carries none.
std::optional<Entry> line_entry(const JavaLine& line, bool latin1) {
  if (line.comment) return std::nullopt;
  const std::string_view text = line.content;
  Entry entry;
  std::size_t key_end = 0;
  bool escaped = false;
  for (; key_end < text.size(); ++key_end) {
    const char c = text[key_end];
    if (!escaped && (c == '=' || c == ':' || is_java_blank(c))) {
      entry.separator = c == '=' || c == ':';
      entry.ends_key = true;
      break;
    }
    escaped = c == '\\' ? !escaped : false;
  }
  std::size_t start = entry.ends_key ? key_end + 1 : key_end;
  for (; start < text.size(); ++start) {
    const char c = text[start];
    if (is_java_blank(c)) continue;
    if (entry.separator || (c != '=' && c != ':')) break;
    entry.separator = true;
  }
  entry.key = decode_value(to_units(text.substr(0, key_end), latin1));
  entry.value = decode_value(to_units(text.substr(start), latin1));
  entry.value_start = start;
  return entry;
}

// The typed text as units: "\uXXXX" is the unit it names, everything else stands as it is.
Units typed_units(std::string_view typed) {
  const Units text = to_units(typed, false);
  Units out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (auto unit = unicode_escape(text, i)) {
        out.push_back(*unit);
        i += 5;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The value as a line of the file spells it for Java to read back these units: ASCII only, so it
// reads the same as UTF-8 and as ISO-8859-1. A backslash is doubled, a leading blank escaped (Java
// skips it), a line break written "\n" (a two-line motd, and no line that could start another
// entry), every other control character and everything past ASCII "\uXXXX" as Java's writer does.
std::string escaped_value(const Units& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == '\\') {
      out += "\\\\";
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == ' ' && i == 0) {
      out += "\\ ";
    } else if (u < 0x20 || u > 0x7E) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(u));
    } else {
      out.push_back(static_cast<char>(u));
    }
  }
  return out;
}

// A changed entry's line: its own key and separator as they stand on its first line (blanks before
// the key dropped), else "key=", then the escaped value. After a separator of blanks alone a
// leading "=" or ":" of the value is escaped, or Java would take it for the separator.
std::string written_entry(std::string_view bytes, const JavaLine& line, const Entry& entry, std::string_view key,
                          std::string_view typed) {
  std::string value = escaped_value(typed_units(typed));
  if (entry.value_start > line.first_length) return fmt::format("{}={}", key, value);
  std::string out(bytes.substr(line.first_start, entry.value_start));
  if (!entry.ends_key) {
    out.push_back('=');
  } else if (!entry.separator && (value.starts_with('=') || value.starts_with(':'))) {
    out.push_back('\\');
  }
  return out + value;
}

std::string_view first_line_end(std::string_view text, std::string_view fallback) {
  const std::size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return fallback;
  return text.substr(at, past_line_end(text, at) - at);
}

}  // namespace

PropertyMap parse_server_properties(std::string_view bytes) {
  const bool latin1 = !utf8::valid(bytes);
  PropertyMap entries;
  for (const JavaLine& line : java_lines(bytes).lines) {
    if (auto entry = line_entry(line, latin1)) entries[std::move(entry->key)] = std::move(entry->value);
  }
  return entries;
}

std::string rewrite_server_properties(std::string_view bytes, const PropertyMap& changes,
                                      std::string_view new_file_line_end) {
  const bool latin1 = !utf8::valid(bytes);
  const std::string_view line_end = first_line_end(bytes, new_file_line_end);
  std::set<std::string_view> written;
  std::string out;
  std::size_t kept_from = 0;
  for (const JavaLine& line : java_lines(bytes).lines) {
    auto entry = line_entry(line, latin1);
    auto changed = entry ? changes.find(entry->key) : changes.end();
    if (changed == changes.end()) continue;
    out.append(bytes.substr(kept_from, line.begin - kept_from));
    out += written_entry(bytes, line, *entry, changed->first, changed->second);
    if (line.terminated) out.append(line_end);
    kept_from = line.end;
    written.insert(changed->first);
  }
  out.append(bytes.substr(kept_from));

  std::string appended;
  for (const auto& [key, value] : changes) {
    if (written.contains(key)) continue;
    appended += fmt::format("{}={}", key, escaped_value(typed_units(value)));
    appended.append(line_end);
  }
  if (appended.empty()) return out;
  // A last line of backslashes alone, without a line end, is the empty key to Java, and any line
  // after it would join it and end it: the new lines go before it.
  const JavaLines current = java_lines(out);
  if (!current.lines.empty() && !current.lines.back().terminated && current.lines.back().content.empty()) {
    out.insert(current.lines.back().begin, appended);
    return out;
  }
  if (!out.empty() && !is_line_end(out.back())) out.append(line_end);
  // Twice at most: a line feed after a last CR is the same line end.
  while (java_lines(out).waiting) out.append(line_end);
  return out + appended;
}

std::string typed_property_value(std::string_view typed) { return to_utf8(typed_units(typed)); }

PropertyMap changed_properties(const PropertyMap& read, const PropertyMap& payload) {
  PropertyMap changes;
  for (const auto& [key, value] : payload) {
    auto held = read.find(key);
    if (held == read.end() || held->second != value) changes.emplace(key, value);
  }
  return changes;
}

std::optional<std::string> describe_key_line(std::string_view bytes, std::string_view key) {
  const bool latin1 = !utf8::valid(bytes);
  for (const JavaLine& line : java_lines(bytes).lines) {
    auto entry = line_entry(line, latin1);
    if (!entry || entry->key != key) continue;
    std::size_t number = 1;
    for (std::size_t i = 0; i < line.begin;) {
      if (!is_line_end(bytes[i])) {
        ++i;
        continue;
      }
      ++number;
      i = past_line_end(bytes, i);
    }
    std::size_t stop = line.begin;
    while (stop < bytes.size() && !is_line_end(bytes[stop])) ++stop;
    const std::string text = to_utf8(to_units(bytes.substr(line.begin, stop - line.begin), latin1));
    return fmt::format("{}번째 줄 \"{}\"", number, common::trim(text));
  }
  return std::nullopt;
}

std::optional<std::uint16_t> read_port_value(std::string_view value) {
  auto number = common::read_unsigned_decimal(value);
  if (!number || *number > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

}  // namespace storage
