/*
 * Reads and writes C++ objects through type-erased function tables: a Kind carries a text reader,
 * a value reader and a writer, and records, tagged unions and enumerations reach their description
 * through its context pointer. Text is read straight from a TextReader, while the value readers
 * walk an already parsed nlohmann tree. The void pointers must point to the type that the Kind was
 * made for, as nothing checks this. Members are stored while reading goes on, so after an error
 * the target may be partly filled.
 */
#include "json/record.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "common/rfc3339.h"
#include "json/text_reader.h"

namespace json {
namespace {

using nlohmann::json;

// Numbers are described by their stored form, so 5 is "integer `5`" and 5.0 is "floating point
// `5.0`". A packed byte array is called a sequence, like the array it stands for.
std::string found_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: return "null";
    case json::value_t::boolean: return found_bool(v.get<bool>());
    case json::value_t::number_unsigned: return found_unsigned(v.get<std::uint64_t>());
    case json::value_t::number_integer: return found_signed(v.get<std::int64_t>());
    case json::value_t::number_float: return found_float(v.get<double>());
    case json::value_t::string: return found_string(v.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::binary: return "sequence";
    case json::value_t::object: return "map";
  }
  return "null";
}

// A packed byte array (see parse_arguments) as the array it stands for, also deep inside `v`.
json unpacked(const json& v) {
  switch (v.type()) {
    case json::value_t::binary: {
      json out = json::array();
      for (std::uint8_t b : v.get_binary()) out.push_back(b);
      return out;
    }
    case json::value_t::array: {
      json out = json::array();
      for (const auto& item : v) out.push_back(unpacked(item));
      return out;
    }
    case json::value_t::object: {
      json out = json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = unpacked(it.value());
      return out;
    }
    default: return v;
  }
}

// Lets any_read_value avoid the rebuilding done by unpacked when there is nothing to unpack; the
// search stops at the first packed array.
bool holds_bytes(const json& v) {
  if (v.is_binary()) return true;
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v) {
      if (holds_bytes(item)) return true;
    }
  }
  return false;
}

ReadResult value_type_error(const json& v, std::string_view expected) {
  return fail(invalid_type(found_of(v), expected));
}

// Reads a number as the serializer's number deserializer does, then lets `visit` judge it.
template <class Visit>
ReadResult read_number_text(TextReader& r, std::string_view expected, Visit visit) {
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  std::expected<ParsedNumber, ReadError> n;
  if (c == '-') {
    // The sign is consumed before the call, so the argument false is what carries it into
    // parse_number. For a digit nothing is consumed, and parse_number starts at that digit.
    r.eat();
    n = r.parse_number(false);
  } else if (c >= '0' && c <= '9') {
    n = r.parse_number(true);
  } else {
    return std::unexpected(r.peek_invalid_type(expected));
  }
  if (!n) return std::unexpected(n.error());
  // The visitor knows the number but not its place in the text, so its error goes through r.fix,
  // while errors of parse_number are returned as they are.
  if (auto res = visit(*n); !res) return std::unexpected(r.fix(res.error()));
  return {};
}

// The value must be a number, since whatever is not an integer is read as a float. Unsigned is
// tested first because is_number_integer is true for unsigned values too, and 2^63 or more does
// not fit the signed member.
ParsedNumber number_of(const json& v) {
  ParsedNumber n;
  if (v.is_number_unsigned()) {
    n.type = ParsedNumber::Type::Unsigned;
    n.u = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    n.type = ParsedNumber::Type::Signed;
    n.i = v.get<std::int64_t>();
  } else {
    n.type = ParsedNumber::Type::Float;
    n.f = v.get<double>();
  }
  return n;
}

// Integer kinds: a JSON integer within the width's range.
template <class I>
ReadResult visit_integer(const ParsedNumber& n, const char* width, void* out) {
  auto& dst = *static_cast<I*>(out);
  switch (n.type) {
    case ParsedNumber::Type::Unsigned:
      // The maximum of a signed width is never negative, so it can be compared as unsigned. 300
      // read as a u8 gives "invalid value: integer `300`, expected u8".
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return fail(invalid_value(n.found(), width));
      dst = static_cast<I>(n.u);
      return {};
    case ParsedNumber::Type::Signed:
      if constexpr (std::is_unsigned_v<I>) {
        // The sign must be tested before the cast: -1 becomes 2^64-1 as unsigned, which would pass
        // the upper limit of a u64.
        if (n.i < 0 || static_cast<std::uint64_t>(n.i) > std::numeric_limits<I>::max())
          return fail(invalid_value(n.found(), width));
        dst = static_cast<I>(n.i);
        return {};
      } else {
        if (n.i < std::numeric_limits<I>::min() || n.i > std::numeric_limits<I>::max())
          return fail(invalid_value(n.found(), width));
        dst = static_cast<I>(n.i);
        return {};
      }
    // A float is refused as a wrong type even when it is whole, so 5.0 does not read as an
    // integer.
    case ParsedNumber::Type::Float: return fail(invalid_type(n.found(), width));
  }
  return {};
}

template <class I>
struct IntegerKind {
  static ReadResult read_text(const Kind& k, TextReader& r, void* out) {
    return read_number_text(r, k.expecting, [&](const ParsedNumber& n) { return visit_integer<I>(n, k.expecting, out); });
  }
  static ReadResult read_value(const Kind& k, const json& v, void* out) {
    if (!v.is_number()) return value_type_error(v, k.expecting);
    return visit_integer<I>(number_of(v), k.expecting, out);
  }
  static void write(const Kind&, Writer& w, const void* in) {
    I v = *static_cast<const I*>(in);
    if constexpr (std::is_unsigned_v<I>) {
      w.unsigned_int(v);
    } else {
      w.signed_int(v);
    }
  }
};

// Integers are accepted for a double without an error even when they lose precision:
// 9007199254740993, which is 2^53+1, is stored as 9007199254740992.
ReadResult visit_float(const ParsedNumber& n, void* out) {
  auto& dst = *static_cast<double*>(out);
  switch (n.type) {
    case ParsedNumber::Type::Unsigned: dst = static_cast<double>(n.u); break;
    case ParsedNumber::Type::Signed: dst = static_cast<double>(n.i); break;
    case ParsedNumber::Type::Float: dst = n.f; break;
  }
  return {};
}

ReadResult string_read_text(const Kind& k, TextReader& r, void* out) {
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '"') return std::unexpected(r.peek_invalid_type(k.expecting));
  r.eat();
  auto s = r.parse_str();
  if (!s) return std::unexpected(s.error());
  *static_cast<std::string*>(out) = std::move(*s);
  return {};
}

ReadResult string_read_value(const Kind& k, const json& v, void* out) {
  if (!v.is_string()) return value_type_error(v, k.expecting);
  *static_cast<std::string*>(out) = v.get<std::string>();
  return {};
}

void string_write(const Kind&, Writer& w, const void* in) { w.string(*static_cast<const std::string*>(in)); }

ReadResult bool_read_text(const Kind& k, TextReader& r, void* out) {
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  // The first letter settles the value and the rest of the word is left to parse_ident, so a
  // misspelt literal is reported from there and not as a wrong type.
  if (c == 't') {
    r.eat();
    if (auto res = r.parse_ident("rue"); !res) return res;
    *static_cast<bool*>(out) = true;
    return {};
  }
  if (c == 'f') {
    r.eat();
    if (auto res = r.parse_ident("alse"); !res) return res;
    *static_cast<bool*>(out) = false;
    return {};
  }
  return std::unexpected(r.peek_invalid_type(k.expecting));
}

ReadResult bool_read_value(const Kind& k, const json& v, void* out) {
  if (!v.is_boolean()) return value_type_error(v, k.expecting);
  *static_cast<bool*>(out) = v.get<bool>();
  return {};
}

void bool_write(const Kind&, Writer& w, const void* in) { w.boolean(*static_cast<const bool*>(in)); }

ReadResult f64_read_text(const Kind& k, TextReader& r, void* out) {
  return read_number_text(r, k.expecting, [&](const ParsedNumber& n) { return visit_float(n, out); });
}

ReadResult f64_read_value(const Kind& k, const json& v, void* out) {
  if (!v.is_number()) return value_type_error(v, k.expecting);
  return visit_float(number_of(v), out);
}

void f64_write(const Kind&, Writer& w, const void* in) { w.floating(*static_cast<const double*>(in)); }

ReadResult any_read_text(const Kind&, TextReader& r, void* out) {
  json v;
  // Parsing goes into a local value, so a failure leaves the target untouched; the finished tree
  // is then moved in without a deep copy.
  if (auto res = r.parse_any(v); !res) return res;
  *static_cast<Any*>(out) = Any(std::move(v));
  return {};
}

ReadResult any_read_value(const Kind&, const json& v, void* out) {
  *static_cast<Any*>(out) = holds_bytes(v) ? Any(unpacked(v)) : Any(v);
  return {};
}

void any_write(const Kind&, Writer& w, const void* in) { w.value(static_cast<const Any*>(in)->get()); }

// UTC instants.

ReadResult instant_read_value(const Kind& k, const json& v, void* out) {
  if (!v.is_string()) return value_type_error(v, k.expecting);
  auto instant = common::rfc3339::parse(v.get_ref<const std::string&>());
  if (!instant) return fail(instant.error());
  *static_cast<common::clock::time_point*>(out) = *instant;
  return {};
}

// Passing k on makes the string reader name the date and time expectation when the value is no
// string. Only text that was read as a JSON string reaches the RFC 3339 parser.
ReadResult instant_read_text(const Kind& k, TextReader& r, void* out) {
  std::string text;
  if (auto res = string_read_text(k, r, &text); !res) return res;
  auto instant = common::rfc3339::parse(text);
  if (!instant) return std::unexpected(r.error(instant.error()));
  *static_cast<common::clock::time_point*>(out) = *instant;
  return {};
}

void instant_write(const Kind&, Writer& w, const void* in) {
  w.string(common::rfc3339::utc_text(*static_cast<const common::clock::time_point*>(in)));
}

// Records.

const RecordDesc& desc_of(const Kind& k) { return *static_cast<const RecordDesc*>(k.context); }

// Keys are compared exactly, so case matters. -1 stands for a key that the record does not know,
// which the object readers skip rather than refuse.
int find_field(const RecordDesc& d, std::string_view key) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (key == d.fields[i].key) return static_cast<int>(i);
  }
  return -1;
}

// Used for the array form of a record only. There a missing Omitted field is an error, although
// the same field may be missing from an object.
bool may_be_left_off(Presence p) { return p == Defaulted || p == OptionalTrailing; }

// Both conditions are needed: an Omitted field without an is_absent test is still written, and so
// is a Defaulted field whatever its value.
bool left_out_when_written(const Field& f, const void* member) {
  return f.presence == Omitted && f.is_absent != nullptr && f.is_absent(member);
}

// The first missing field in declaration order is the one reported. Unseen fields that are not
// Required are left alone and keep what the object held before the read, so it should come in with
// its defaults set.
ReadResult missing_check(const RecordDesc& d, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (!seen[i] && d.fields[i].presence == Required) return fail(missing_field(d.fields[i].key));
  }
  return {};
}

ReadResult record_visit_map(const RecordDesc& d, TextReader& r, void* obj) {
  std::vector<bool> seen(d.fields.size(), false);
  bool first = true;
  std::string key;
  for (;;) {
    auto more = r.map_next_key(first, key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    int idx = find_field(d, key);
    // The value of an unknown key still has to be consumed, or the next map_next_key would start
    // at the colon.
    if (idx < 0) {
      if (auto res = r.map_colon(); !res) return res;
      if (auto res = r.ignore_value(); !res) return res;
      continue;
    }
    // Tested before the value is read, so a second occurrence cannot overwrite the first. Unknown
    // keys are not recorded and may repeat.
    if (seen[static_cast<std::size_t>(idx)]) return fail(duplicate_field(key));
    seen[static_cast<std::size_t>(idx)] = true;
    if (auto res = r.map_colon(); !res) return res;
    const Field& f = d.fields[static_cast<std::size_t>(idx)];
    if (auto res = f.kind->read_text(*f.kind, r, f.member(obj)); !res) return res;
  }
  return missing_check(d, seen);
}

// Fields are matched by position, in declaration order. Reading ends with the last field, so
// surplus elements are left for the caller's end_seq to meet.
ReadResult record_visit_seq(const RecordDesc& d, TextReader& r, void* obj) {
  bool first = true;
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const Field& f = d.fields[i];
    auto more = r.seq_next(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      if (may_be_left_off(f.presence)) continue;
      return fail(invalid_length(i, d.array_expecting));
    }
    if (auto res = f.kind->read_text(*f.kind, r, f.member(obj)); !res) return res;
  }
  return {};
}

ReadResult record_read_text(const Kind& k, TextReader& r, void* obj) {
  const RecordDesc& d = desc_of(k);
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '[' && c != '{') return std::unexpected(r.peek_invalid_type(d.expecting));
  // enter may refuse, and does so before the bracket is consumed. Once it has succeeded, leave
  // runs whether or not the fields could be read.
  if (auto res = r.enter(); !res) return res;
  r.eat();
  ReadResult result = c == '[' ? record_visit_seq(d, r, obj) : record_visit_map(d, r, obj);
  r.leave();
  // The closing bracket is looked for even after a failure; it moves the position of the failure.
  ReadResult closed = c == '[' ? r.end_seq() : r.end_map();
  // A failure inside the record takes precedence, and one from the closing bracket is then
  // dropped.
  if (!result) return std::unexpected(r.fix(result.error()));
  return closed;
}

// The record's own keys of an object; every other key is ignored.
ReadResult record_read_object(const RecordDesc& d, const json& v, void* obj) {
  // No duplicate test is needed, since an nlohmann object holds each key once. Its members come in
  // the object's own order, so with two bad fields the one reported may differ from the text form.
  std::vector<bool> seen(d.fields.size(), false);
  for (auto it = v.begin(); it != v.end(); ++it) {
    int idx = find_field(d, it.key());
    if (idx < 0) continue;
    seen[static_cast<std::size_t>(idx)] = true;
    const Field& f = d.fields[static_cast<std::size_t>(idx)];
    if (auto res = f.kind->read_value(*f.kind, it.value(), f.member(obj)); !res) return res;
  }
  return missing_check(d, seen);
}

ReadResult record_read_value(const Kind& k, const json& v, void* obj) {
  const RecordDesc& d = desc_of(k);
  if (v.is_object()) return record_read_object(d, v, obj);
  // An array of small numbers may arrive packed, and a record can be written as an array, so the
  // bytes are expanded and read again; the second call takes the array branch.
  if (v.is_binary()) return record_read_value(k, unpacked(v), obj);
  if (v.is_array()) {
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      const Field& f = d.fields[i];
      if (i >= v.size()) {
        // The loop goes on past the end because each remaining field must be allowed to be
        // missing. With one element, a Defaulted second field and a Required third, the error is
        // "invalid length 2".
        if (may_be_left_off(f.presence)) continue;
        return fail(invalid_length(i, d.array_expecting));
      }
      if (auto res = f.kind->read_value(*f.kind, v[i], f.member(obj)); !res) return res;
    }
    // Surplus elements are reported after the fields have been stored: three elements for two
    // fields give "invalid length 3, expected fewer elements in array".
    if (v.size() > d.fields.size()) return fail(invalid_length(v.size(), "fewer elements in array"));
    return {};
  }
  return value_type_error(v, d.expecting);
}

// Writes no braces of its own, so that tagged_write can put the tag in front of the fields in the
// same object. Fields go out in declaration order.
void write_fields(const RecordDesc& d, Writer& w, const void* obj) {
  for (const Field& f : d.fields) {
    const void* member = f.const_member(obj);
    if (left_out_when_written(f, member)) continue;
    w.key(f.key);
    f.kind->write(*f.kind, w, member);
  }
}

void record_write(const Kind& k, Writer& w, const void* obj) {
  w.begin_object();
  write_fields(desc_of(k), w, obj);
  w.end_object();
}

// Tagged unions.

const TaggedDesc& tagged_desc_of(const Kind& k) { return *static_cast<const TaggedDesc*>(k.context); }

// The result is a position that the callers use for variants and kinds as well as names, so the
// three must run in the same order.
std::expected<std::size_t, ReadError> tagged_pick(const TaggedDesc& d, const json& name) {
  if (!name.is_string()) return std::unexpected(ReadError{invalid_type(found_of(name), "variant identifier"), false});
  const auto& text = name.get_ref<const std::string&>();
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    if (text == d.names[i]) return i;
  }
  return std::unexpected(ReadError{unknown_variant(text, d.names.data(), d.names.size()), false});
}

ReadResult tagged_read_value(const Kind& k, const json& v, void* out) {
  const TaggedDesc& d = tagged_desc_of(k);
  if (v.is_object()) {
    auto tag = v.find(d.tag);
    if (tag == v.end()) return fail(missing_field(d.tag));
    auto index = tagged_pick(d, *tag);
    if (!index) return std::unexpected(index.error());
    // The alternative's own keys only; the tag and every other key are ignored.
    return record_read_object(desc_of(*d.kinds[*index]), v, d.emplace(out, *index));
  }
  if (v.is_binary()) return tagged_read_value(k, unpacked(v), out);
  if (v.is_array()) {
    if (v.empty()) return fail(missing_field(d.tag));
    auto index = tagged_pick(d, v[0]);
    if (!index) return std::unexpected(index.error());
    const RecordDesc& rd = desc_of(*d.kinds[*index]);
    const TaggedVariant& variant = d.variants[*index];
    // The alternative is set up in the target first and its fields are filled in place, so a later
    // failure does not bring back what the target held before.
    void* obj = d.emplace(out, *index);
    // The first element is the tag, so field i comes from v[i + 1]. For a tag and one value, a
    // variant with two fields fails with "invalid length 1".
    std::size_t values = v.size() - 1;
    std::size_t count = rd.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
      // Unlike the array form of a plain record, this one needs a value for every field, even a
      // Defaulted or OptionalTrailing one.
      if (i >= values) {
        return fail(invalid_length(i, fmt::format("struct variant {}::{} with {} {}", d.type_name, variant.label,
                                                  count, count == 1 ? "element" : "elements")));
      }
      const Field& f = rd.fields[i];
      if (auto res = f.kind->read_value(*f.kind, v[i + 1], f.member(obj)); !res) return res;
    }
    if (values > count) {
      return fail(invalid_length(values, fmt::format("{} {} in sequence", count, count == 1 ? "element" : "elements")));
    }
    return {};
  }
  return value_type_error(v, d.expecting);
}

// The text form reads the value whole first: the tag may come after the keys it selects.
ReadResult tagged_read_text(const Kind& k, TextReader& r, void* out) {
  json v;
  if (auto res = r.parse_any(v); !res) return res;
  // The parsed tree is judged only after the reader has passed the whole value, so an error found
  // in it cannot be placed at the member that caused it.
  if (auto res = tagged_read_value(k, v, out); !res) return std::unexpected(r.fix(res.error()));
  return {};
}

// The tag goes first and the alternative's fields follow in the same object, so no alternative may
// have a field under the tag's own key, or that key would be written twice.
void tagged_write(const Kind& k, Writer& w, const void* in) {
  const TaggedDesc& d = tagged_desc_of(k);
  std::size_t index = d.index(in);
  w.begin_object();
  w.key(d.tag);
  w.string(d.names[index]);
  write_fields(desc_of(*d.kinds[index]), w, d.get(in));
  w.end_object();
}

// Plain enumerations, stored as the underlying integer of their value.

const EnumDesc& enum_desc_of(const Kind& k) { return *static_cast<const EnumDesc*>(k.context); }

// What is handed to set is the position in names, and get must give the same position back,
// because enum_write uses it as an index without a check.
ReadResult enum_pick(const EnumDesc& d, std::string_view name, void* out) {
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    if (name == d.names[i]) {
      d.set(out, i);
      return {};
    }
  }
  return fail(unknown_variant(name, d.names.data(), d.names.size()));
}

ReadResult enum_read_text(const Kind& k, TextReader& r, void* out) {
  const EnumDesc& d = enum_desc_of(k);
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  if (c == '"') {
    r.eat();
    auto s = r.parse_str();
    if (!s) return std::unexpected(s.error());
    if (auto res = enum_pick(d, *s, out); !res) return std::unexpected(r.fix(res.error()));
    return {};
  }
  if (c == '{') {
    // {"variant": null}, the externally tagged form of a unit variant.
    if (auto res = r.enter(); !res) return res;
    r.eat();
    int q = r.parse_whitespace();
    if (q != '"') {
      r.leave();
      if (q < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
      return std::unexpected(r.peek_invalid_type("variant identifier"));
    }
    r.eat();
    auto s = r.parse_str();
    if (!s) return std::unexpected(s.error());
    if (auto res = enum_pick(d, *s, out); !res) return std::unexpected(r.fix(res.error()));
    if (auto res = r.map_colon(); !res) return res;
    int n = r.parse_whitespace();
    // One letter is enough to tell, since null is the only JSON value that starts with n.
    if (n != 'n') return std::unexpected(r.peek_invalid_type("unit variant"));
    r.eat();
    if (auto res = r.parse_ident("ull"); !res) return res;
    r.leave();
    int e = r.parse_whitespace();
    // Only one key is accepted: {"a": null, "b": null} stops at the comma with "expected value".
    if (e == '}') {
      r.eat();
      return {};
    }
    if (e < 0) return std::unexpected(r.error("EOF while parsing an object"));
    return std::unexpected(r.error("expected value"));
  }
  return std::unexpected(r.peek_error("expected value"));
}

ReadResult enum_read_value(const Kind& k, const json& v, void* out) {
  const EnumDesc& d = enum_desc_of(k);
  if (v.is_string()) return enum_pick(d, v.get_ref<const std::string&>(), out);
  if (v.is_object()) {
    // This also refuses an empty object, so begin() below points to a member.
    if (v.size() != 1) return fail(invalid_value("map", "map with a single key"));
    auto it = v.begin();
    // The enumeration is stored before its value is checked for null, so the target may change
    // although the read fails.
    if (auto res = enum_pick(d, it.key(), out); !res) return res;
    if (!it.value().is_null()) return value_type_error(it.value(), "unit variant");
    return {};
  }
  // The number 5 gives "invalid type: integer `5`, expected string or map" here, while the text
  // form answers "expected value".
  return value_type_error(v, "string or map");
}

void enum_write(const Kind& k, Writer& w, const void* in) {
  const EnumDesc& d = enum_desc_of(k);
  w.string(d.names[d.get(in)]);
}

}  // namespace

// The kind keeps a pointer to the text of `expecting` and one to this object, so `expecting` must
// be initialised before it and the description must stay at its address while the kind is in use.
// Two fields in a type P give "struct P with 2 elements".
RecordDesc::RecordDesc(const char* type_name, std::initializer_list<Field> f)
    : expecting(fmt::format("struct {}", type_name)),
      array_expecting(fmt::format("struct {} with {} {}", type_name, f.size(), f.size() == 1 ? "element" : "elements")),
      fields(f),
      kind{expecting.c_str(), &record_read_text, &record_read_value, &record_write, this} {}

EnumDesc::EnumDesc(std::span<const char* const> n, void (*s)(void*, std::size_t), std::size_t (*g)(const void*))
    : names(n), set(s), get(g), kind{"variant identifier", &enum_read_text, &enum_read_value, &enum_write, this} {}

// The static Kind is built on the first call and shared by later ones, so the reference may be
// kept. It has no context, as the string functions do not look at one.
const Kind& string_kind() {
  static const Kind k{"a string", &string_read_text, &string_read_value, &string_write};
  return k;
}
const Kind& bool_kind() {
  static const Kind k{"a boolean", &bool_read_text, &bool_read_value, &bool_write};
  return k;
}
// The width text serves as the `expecting` of the Kind, and visit_integer prints it in range
// errors, so it must name the same type as the second argument.
#define QUELLORIN_INTEGER_KIND(fn, type, width)                                                                  \
  const Kind& fn() {                                                                                            \
    static const Kind k{width, &IntegerKind<type>::read_text, &IntegerKind<type>::read_value, &IntegerKind<type>::write}; \
    return k;                                                                                                   \
  }
QUELLORIN_INTEGER_KIND(u8_kind, std::uint8_t, "u8")
QUELLORIN_INTEGER_KIND(u16_kind, std::uint16_t, "u16")
QUELLORIN_INTEGER_KIND(u32_kind, std::uint32_t, "u32")
QUELLORIN_INTEGER_KIND(u64_kind, std::uint64_t, "u64")
QUELLORIN_INTEGER_KIND(i32_kind, std::int32_t, "i32")
QUELLORIN_INTEGER_KIND(i64_kind, std::int64_t, "i64")
#undef QUELLORIN_INTEGER_KIND
const Kind& f64_kind() {
  static const Kind k{"f64", &f64_read_text, &f64_read_value, &f64_write};
  return k;
}
const Kind& instant_kind() {
  static const Kind k{"an RFC 3339 formatted date and time string", &instant_read_text, &instant_read_value,
                      &instant_write};
  return k;
}

// `kinds_` must list one record kind for each variant, in the order of `variants_`: the readers
// and the writer index both with one number, and desc_of casts the context to a RecordDesc without
// a check. As with RecordDesc, the kind points back into this object, which must not move.
TaggedDesc::TaggedDesc(const char* type_name_, const char* tag_, std::initializer_list<TaggedVariant> variants_,
                       std::vector<const Kind*> kinds_, std::size_t (*index_)(const void*),
                       void* (*emplace_)(void*, std::size_t), const void* (*get_)(const void*))
    : type_name(type_name_),
      expecting(fmt::format("internally tagged enum {}", type_name_)),
      tag(tag_),
      variants(variants_),
      kinds(std::move(kinds_)),
      index(index_),
      emplace(emplace_),
      get(get_),
      kind{expecting.c_str(), &tagged_read_text, &tagged_read_value, &tagged_write, this} {
  // Gathers the names into a contiguous array of their own, which unknown_variant needs for its
  // list.
  for (const auto& v : variants) names.push_back(v.name);
}

const Kind& any_kind() {
  static const Kind k{"any valid JSON value", &any_read_text, &any_read_value, &any_write};
  return k;
}

namespace detail {

bool is_null(const nlohmann::json& v) { return v.is_null(); }

// When the flag comes back false, at most whitespace has been consumed and the caller has to read
// the value itself. The end of the text counts as "not null" here, which leaves the error to that
// next read.
ReadResult read_option_text(TextReader& r, bool& was_null) {
  was_null = false;
  if (r.parse_whitespace() == 'n') {
    r.eat();
    if (auto res = r.parse_ident("ull"); !res) return res;
    was_null = true;
  }
  return {};
}

ReadResult read_seq_text(TextReader& r, void* ctx, ReadResult (*element)(TextReader&, void*)) {
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '[') return std::unexpected(r.peek_invalid_type("a sequence"));
  if (auto res = r.enter(); !res) return res;
  r.eat();
  ReadResult result;
  bool first = true;
  for (;;) {
    auto more = r.seq_next(first);
    if (!more) {
      result = std::unexpected(more.error());
      break;
    }
    if (!*more) break;
    // A failing element ends the loop but not the function: leave and end_seq still run, and the
    // element's error is the one returned.
    if (result = element(r, ctx); !result) break;
  }
  r.leave();
  ReadResult closed = r.end_seq();
  if (!result) return std::unexpected(r.fix(result.error()));
  return closed;
}

ReadResult read_seq_value(const nlohmann::json& v, void* ctx, ReadResult (*element)(const nlohmann::json&, void*)) {
  if (v.is_binary()) {
    // Each byte is wrapped as a JSON number, so the callback sees the same thing as for an
    // ordinary array and needs no case for packed ones.
    for (std::uint8_t b : v.get_binary()) {
      if (auto res = element(json(b), ctx); !res) return res;
    }
    return {};
  }
  if (!v.is_array()) return value_type_error(v, "a sequence");
  for (const auto& item : v) {
    if (auto res = element(item, ctx); !res) return res;
  }
  return {};
}

ReadResult read_bytes_value(const nlohmann::json& v, std::vector<std::uint8_t>& out) {
  // Packed bytes are already within 0 to 255, so they are copied whole without a check of each
  // element.
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    out.assign(bytes.begin(), bytes.end());
    return {};
  }
  out.clear();
  return read_seq_value(v, &out, [](const nlohmann::json& item, void* ctx) -> ReadResult {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(ctx);
    // The new slot has to exist before u8_kind can write into it. An element such as 256 fails
    // there, and its zero byte then stays at the end of the output.
    bytes.emplace_back();
    return u8_kind().read_value(u8_kind(), item, &bytes.back());
  });
}

ReadResult read_map_text(TextReader& r, void* ctx, ReadResult (*entry)(TextReader&, std::string&, void*)) {
  int c = r.parse_whitespace();
  if (c < 0) return std::unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '{') return std::unexpected(r.peek_invalid_type("a map"));
  if (auto res = r.enter(); !res) return res;
  r.eat();
  ReadResult result;
  bool first = true;
  std::string key;
  for (;;) {
    auto more = r.map_next_key(first, key);
    if (!more) {
      result = std::unexpected(more.error());
      break;
    }
    if (!*more) break;
    if (result = r.map_colon(); !result) break;
    // Repeated keys are not refused here as they are in a record; the callback is called for each
    // one and decides what a second value does.
    if (result = entry(r, key, ctx); !result) break;
  }
  r.leave();
  ReadResult closed = r.end_map();
  if (!result) return std::unexpected(r.fix(result.error()));
  return closed;
}

// The callback gets the keys in the object's own order, which need not be the order of the
// original text.
ReadResult read_map_value(const nlohmann::json& v, void* ctx,
                          ReadResult (*entry)(const nlohmann::json&, const std::string&, void*)) {
  if (!v.is_object()) return value_type_error(v, "a map");
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (auto res = entry(it.value(), it.key(), ctx); !res) return res;
  }
  return {};
}

std::expected<void, std::string> from_text(const Kind& kind, std::string_view text, void* out) {
  TextReader r(text);
  if (auto res = kind.read_text(kind, r, out); !res) return std::unexpected(r.fix(res.error()).message);
  // The end of the text is checked after the value has been stored, so a failure here is returned
  // although the target is already filled.
  if (auto res = r.end(); !res) return std::unexpected(res.error().message);
  return {};
}

// No reader takes part, so the message is passed on without a position in a text.
std::expected<void, std::string> from_value(const Kind& kind, const nlohmann::json& v, void* out) {
  if (auto res = kind.read_value(kind, v, out); !res) return std::unexpected(res.error().message);
  return {};
}

}  // namespace detail

namespace {

// The reader comes from the caller, so that parse_arguments can change its mode before anything is
// read.
std::expected<nlohmann::json, std::string> parse_with(TextReader& r) {
  nlohmann::json v;
  if (auto res = r.parse_any(v); !res) return std::unexpected(r.fix(res.error()).message);
  if (auto res = r.end(); !res) return std::unexpected(res.error().message);
  return v;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
  TextReader r(text);
  return parse_with(r);
}

// The resulting tree may hold binary nodes in place of arrays of bytes. The value readers above
// handle them, but code that walks the tree itself must expect them too.
std::expected<nlohmann::json, std::string> parse_arguments(std::string_view text) {
  TextReader r(text);
  r.pack_byte_arrays();
  return parse_with(r);
}

// Text that cannot be parsed becomes a JSON null, so the caller cannot tell a failure from the
// text "null".
nlohmann::json to_value_of_compact(const std::string& compact) {
  auto v = parse(compact);
  return v ? std::move(*v) : nlohmann::json();
}

}  // namespace json
