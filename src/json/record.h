#pragma once

// Records declare their fields once; reading (from text or from a parsed value, object or array
// form) and writing (pretty or compact) all come from that declaration.
//
//   struct RuntimeConfig {
//     std::optional<std::string> javaPath;
//     std::uint32_t ramMb = 0;
//     bool preTouchMemory = true;          // a defaulted field takes the member's initializer
//     static const json::Kind& json_kind();
//   };
//
//   const json::Kind& RuntimeConfig::json_kind() {
//     static const json::RecordDesc desc("RuntimeConfig", {
//         json::field<&RuntimeConfig::javaPath>("javaPath", json::Optional),
//         json::field<&RuntimeConfig::ramMb>("ramMb"),
//         json::field<&RuntimeConfig::preTouchMemory>("preTouchMemory", json::Defaulted),
//     });
//     return desc.kind;
//   }
//
//   auto cfg = json::from_text<RuntimeConfig>(text);     // std::expected<RuntimeConfig, std::string>
//   std::string file = json::to_pretty(*cfg);
//
// Plain enumerations: declare `std::span<const char* const> json_enum_names(E)` beside the enum
// (found by argument-dependent lookup); the names are the variants in the order of their values.

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/any.h"
#include "json/error.h"
#include "json/writer.h"

namespace json {

class TextReader;

// How one type is read and written. Records and enumerations carry their description in `context`.
struct Kind {
  const char* expecting;
  ReadResult (*read_text)(const Kind&, TextReader&, void* out);
  ReadResult (*read_value)(const Kind&, const nlohmann::json&, void* out);
  void (*write)(const Kind&, Writer&, const void* in);
  const void* context = nullptr;
};

enum Presence {
  Required,          // must be present, with a value of its kind
  Optional,          // missing or null is no value; the array form still needs its element
  Defaulted,         // missing keeps the member's initializer; null is a type error
  OptionalTrailing,  // like Optional, and may also be left off the end of the array form
  Omitted,           // read like Optional; an absent value is left out when written
};

struct Field {
  const char* key;
  Presence presence;
  const Kind* kind;
  void* (*member)(void* object);
  const void* (*const_member)(const void* object);
  bool (*is_absent)(const void* member) = nullptr;  // set for std::optional members
};

// A record's description. Must live in a function-local static (its kind points back to it).
struct RecordDesc {
  RecordDesc(const char* type_name, std::initializer_list<Field> fields);
  RecordDesc(const RecordDesc&) = delete;
  RecordDesc& operator=(const RecordDesc&) = delete;

  std::string expecting;        // "struct RuntimeConfig"
  std::string array_expecting;  // "struct RuntimeConfig with 8 elements"
  std::vector<Field> fields;
  Kind kind;
};

struct EnumDesc {
  EnumDesc(std::span<const char* const> names, void (*set)(void*, std::size_t), std::size_t (*get)(const void*));
  EnumDesc(const EnumDesc&) = delete;
  EnumDesc& operator=(const EnumDesc&) = delete;

  std::span<const char* const> names;
  void (*set)(void* out, std::size_t index);
  std::size_t (*get)(const void* in);
  Kind kind;
};

template <class T>
const Kind& kind_of();

const Kind& string_kind();
const Kind& bool_kind();
const Kind& u8_kind();
const Kind& u16_kind();
const Kind& u32_kind();
const Kind& u64_kind();
const Kind& i32_kind();
const Kind& i64_kind();
const Kind& f64_kind();
const Kind& any_kind();
const Kind& instant_kind();  // a UTC instant as an RFC 3339 text ("2025-03-01T00:00:00Z")

// A tagged union held in a std::variant whose alternatives are records: an object whose `tag` key
// (anywhere in it) names the alternative beside the alternative's own keys, or the array form
// [name, values...]. Written with the tag first.
struct TaggedVariant {
  const char* name;   // "after_minutes"
  const char* label;  // "AfterMinutes", for the texts
};

struct TaggedDesc {
  TaggedDesc(const char* type_name, const char* tag, std::initializer_list<TaggedVariant> variants,
             std::vector<const Kind*> kinds, std::size_t (*index)(const void*), void* (*emplace)(void*, std::size_t),
             const void* (*get)(const void*));
  TaggedDesc(const TaggedDesc&) = delete;
  TaggedDesc& operator=(const TaggedDesc&) = delete;

  std::string type_name;
  std::string expecting;  // "internally tagged enum ScheduleTrigger"
  const char* tag;
  std::vector<TaggedVariant> variants;
  std::vector<const char*> names;
  std::vector<const Kind*> kinds;
  std::size_t (*index)(const void* in);
  void* (*emplace)(void* out, std::size_t index);  // makes that alternative current and gives it
  const void* (*get)(const void* in);               // the current alternative
  Kind kind;
};

namespace detail {

ReadResult read_option_text(TextReader& r, bool& was_null);
ReadResult read_seq_text(TextReader& r, void* ctx, ReadResult (*element)(TextReader&, void*));
ReadResult read_seq_value(const nlohmann::json& v, void* ctx, ReadResult (*element)(const nlohmann::json&, void*));
ReadResult read_bytes_value(const nlohmann::json& v, std::vector<std::uint8_t>& out);
ReadResult read_map_text(TextReader& r, void* ctx, ReadResult (*entry)(TextReader&, std::string&, void*));
ReadResult read_map_value(const nlohmann::json& v, void* ctx,
                          ReadResult (*entry)(const nlohmann::json&, const std::string&, void*));
std::expected<void, std::string> from_text(const Kind& kind, std::string_view text, void* out);
std::expected<void, std::string> from_value(const Kind& kind, const nlohmann::json& v, void* out);
bool is_null(const nlohmann::json& v);

template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
  using Class = C;
  using Value = V;
};

template <class T>
struct OptionalKind {
  static ReadResult read_text(const Kind&, TextReader& r, void* out) {
    auto& o = *static_cast<std::optional<T>*>(out);
    bool was_null = false;
    if (auto res = read_option_text(r, was_null); !res) return res;
    if (was_null) {
      o.reset();
      return {};
    }
    T value{};
    if (auto res = kind_of<T>().read_text(kind_of<T>(), r, &value); !res) return res;
    o = std::move(value);
    return {};
  }
  static ReadResult read_value(const Kind&, const nlohmann::json& v, void* out) {
    auto& o = *static_cast<std::optional<T>*>(out);
    if (is_null(v)) {
      o.reset();
      return {};
    }
    T value{};
    if (auto res = kind_of<T>().read_value(kind_of<T>(), v, &value); !res) return res;
    o = std::move(value);
    return {};
  }
  static void write(const Kind&, Writer& w, const void* in) {
    const auto& o = *static_cast<const std::optional<T>*>(in);
    if (o) {
      kind_of<T>().write(kind_of<T>(), w, &*o);
    } else {
      w.null();
    }
  }
  static const Kind& get() {
    static const Kind k{kind_of<T>().expecting, &read_text, &read_value, &write};
    return k;
  }
};

template <class T>
struct VectorKind {
  // A read replaces the list: a member's default elements do not stay in front of the read ones.
  static ReadResult read_text(const Kind&, TextReader& r, void* out) {
    static_cast<std::vector<T>*>(out)->clear();
    return read_seq_text(r, out, [](TextReader& rr, void* ctx) -> ReadResult {
      auto& vec = *static_cast<std::vector<T>*>(ctx);
      vec.emplace_back();
      return kind_of<T>().read_text(kind_of<T>(), rr, &vec.back());
    });
  }
  static ReadResult read_value(const Kind&, const nlohmann::json& v, void* out) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return read_bytes_value(v, *static_cast<std::vector<T>*>(out));
    }
    static_cast<std::vector<T>*>(out)->clear();
    return read_seq_value(v, out, [](const nlohmann::json& item, void* ctx) -> ReadResult {
      auto& vec = *static_cast<std::vector<T>*>(ctx);
      vec.emplace_back();
      return kind_of<T>().read_value(kind_of<T>(), item, &vec.back());
    });
  }
  static void write(const Kind&, Writer& w, const void* in) {
    const auto& vec = *static_cast<const std::vector<T>*>(in);
    w.begin_array();
    for (const auto& item : vec) kind_of<T>().write(kind_of<T>(), w, &item);
    w.end_array();
  }
  static const Kind& get() {
    static const Kind k{"a sequence", &read_text, &read_value, &write};
    return k;
  }
};

template <class T>
struct MapKind {
  using Map = std::map<std::string, T>;
  static ReadResult read_text(const Kind&, TextReader& r, void* out) {
    return read_map_text(r, out, [](TextReader& rr, std::string& key, void* ctx) -> ReadResult {
      T value{};
      if (auto res = kind_of<T>().read_text(kind_of<T>(), rr, &value); !res) return res;
      (*static_cast<Map*>(ctx))[std::move(key)] = std::move(value);  // the last of a repeated key wins
      return {};
    });
  }
  static ReadResult read_value(const Kind&, const nlohmann::json& v, void* out) {
    return read_map_value(v, out, [](const nlohmann::json& item, const std::string& key, void* ctx) -> ReadResult {
      T value{};
      if (auto res = kind_of<T>().read_value(kind_of<T>(), item, &value); !res) return res;
      (*static_cast<Map*>(ctx))[key] = std::move(value);
      return {};
    });
  }
  static void write(const Kind&, Writer& w, const void* in) {
    w.begin_object();
    for (const auto& [key, value] : *static_cast<const Map*>(in)) {
      w.key(key);
      kind_of<T>().write(kind_of<T>(), w, &value);
    }
    w.end_object();
  }
  static const Kind& get() {
    static const Kind k{"a map", &read_text, &read_value, &write};
    return k;
  }
};

template <class E>
struct EnumKind {
  static void set(void* out, std::size_t index) { *static_cast<E*>(out) = static_cast<E>(index); }
  static std::size_t index(const void* in) { return static_cast<std::size_t>(*static_cast<const E*>(in)); }
  static const Kind& get() {
    static const EnumDesc desc(json_enum_names(E{}), &set, &index);
    return desc.kind;
  }
};

template <class V, std::size_t... I>
std::vector<const Kind*> variant_kinds(std::index_sequence<I...>) {
  return {&kind_of<std::variant_alternative_t<I, V>>()...};
}

template <class V, std::size_t... I>
void* variant_emplace(V& v, std::size_t index, std::index_sequence<I...>) {
  void* out = nullptr;
  ((index == I ? (out = &v.template emplace<I>(), true) : false) || ...);
  return out;
}

template <class T>
struct KindOf {
  static const Kind& get() {
    if constexpr (std::is_enum_v<T>) {
      return EnumKind<T>::get();
    } else {
      return T::json_kind();
    }
  }
};
template <> struct KindOf<std::string> { static const Kind& get() { return string_kind(); } };
template <> struct KindOf<bool> { static const Kind& get() { return bool_kind(); } };
template <> struct KindOf<std::uint8_t> { static const Kind& get() { return u8_kind(); } };
template <> struct KindOf<std::uint16_t> { static const Kind& get() { return u16_kind(); } };
template <> struct KindOf<std::uint32_t> { static const Kind& get() { return u32_kind(); } };
template <> struct KindOf<std::uint64_t> { static const Kind& get() { return u64_kind(); } };
template <> struct KindOf<std::int32_t> { static const Kind& get() { return i32_kind(); } };
template <> struct KindOf<std::int64_t> { static const Kind& get() { return i64_kind(); } };
template <> struct KindOf<double> { static const Kind& get() { return f64_kind(); } };
template <> struct KindOf<Any> { static const Kind& get() { return any_kind(); } };
template <> struct KindOf<std::chrono::sys_time<std::chrono::nanoseconds>> { static const Kind& get() { return instant_kind(); } };
template <class T> struct KindOf<std::optional<T>> : OptionalKind<T> {};
template <class T> struct KindOf<std::vector<T>> : VectorKind<T> {};
template <class T> struct KindOf<std::map<std::string, T>> : MapKind<T> {};
// A tagged union: declare `const json::Kind& json_variant_kind(const V*)` beside the variant type
// (found by argument-dependent lookup), returning the kind of a function-local json::Tagged<V>.
template <class... Ts>
struct KindOf<std::variant<Ts...>> {
  static const Kind& get() { return json_variant_kind(static_cast<const std::variant<Ts...>*>(nullptr)); }
};

}  // namespace detail

template <class T>
const Kind& kind_of() {
  return detail::KindOf<T>::get();
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <auto M>
Field field(const char* key, Presence presence = Required) {
  using Traits = detail::MemberTraits<decltype(M)>;
  using C = typename Traits::Class;
  using V = typename Traits::Value;
  bool (*is_absent)(const void*) = nullptr;
  if constexpr (IsOptional<V>::value) {
    is_absent = [](const void* m) { return !static_cast<const V*>(m)->has_value(); };
  }
  return Field{key, presence, &kind_of<V>(),
               [](void* o) -> void* { return &(static_cast<C*>(o)->*M); },
               [](const void* o) -> const void* { return &(static_cast<const C*>(o)->*M); }, is_absent};
}

// The description of a tagged union over the std::variant `V`; the variants in the order of its
// alternatives. Must live in a function-local static, as a RecordDesc does.
template <class V>
struct Tagged : TaggedDesc {
  Tagged(const char* type_name, const char* tag, std::initializer_list<TaggedVariant> variants)
      : TaggedDesc(
            type_name, tag, variants, detail::variant_kinds<V>(std::make_index_sequence<std::variant_size_v<V>>{}),
            [](const void* in) { return static_cast<const V*>(in)->index(); },
            [](void* out, std::size_t i) {
              return detail::variant_emplace(*static_cast<V*>(out), i, std::make_index_sequence<std::variant_size_v<V>>{});
            },
            [](const void* in) -> const void* {
              return std::visit([](const auto& alt) -> const void* { return &alt; }, *static_cast<const V*>(in));
            }) {}
};

// Reading: the whole text must be one value (white space around it allowed). Errors carry
// "at line L column C".
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
  T out{};
  if (auto r = detail::from_text(kind_of<T>(), text, &out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Reading an already parsed value (command arguments): same rules, no positions.
template <class T>
std::expected<T, std::string> from_value(const nlohmann::json& v) {
  T out{};
  if (auto r = detail::from_value(kind_of<T>(), v, &out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class T>
void write(Writer& w, const T& value) {
  kind_of<T>().write(kind_of<T>(), w, &value);
}

// The stored-file form: two-space indent, LF, no line break after the last bracket.
template <class T>
std::string to_pretty(const T& value) {
  Writer w(true);
  write(w, value);
  return w.take();
}

// The reply and event form: no white space.
template <class T>
std::string to_compact(const T& value) {
  Writer w(false);
  write(w, value);
  return w.take();
}

// A text parsed into a generic document (objects keep the last of a repeated key).
std::expected<nlohmann::json, std::string> parse(std::string_view text);

// The same for command arguments: an array whose elements are all integers 0..255 (a file's bytes)
// is kept as one binary value of its bytes rather than a document node per number, and every read
// of this layer takes it as that array (same values, same refusals). Code that looks inside the
// document itself must not rely on is_array() for such arrays.
std::expected<nlohmann::json, std::string> parse_arguments(std::string_view text);

// A record turned into a generic document: its keys then come out in ascending byte order.
nlohmann::json to_value_of_compact(const std::string& compact);
template <class T, class J = nlohmann::json>
J to_value(const T& value) {
  return to_value_of_compact(to_compact(value));
}

}  // namespace json
