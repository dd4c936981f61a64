#pragma once

// YAML documents as an ordered tree, read and written with libyaml (included only in the .cpp).
//
// A scalar read from a file keeps its source text and style, and a collection its flow or block
// style, so a rewrite gives every value it did not change back as it was written: a server reading
// the file by the older YAML 1.1 rules (where a plain `yes` is a boolean and `0012` an octal number)
// sees the same value as before. Scalars made by the program carry no source and are written
// plain only when no YAML 1.1 or 1.2 reader can take them for anything but what they are.
//
// Plain scalars resolve by the YAML 1.2 core schema. Nesting depth and the size of a document are
// bounded, so no file can exhaust the stack or the memory: such a file is a parse error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yaml {

enum class Kind { Null, Bool, UInt, Int, Float, Text, Sequence, Mapping, Tagged };

enum class Style { None, Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Block, Flow };

struct Entry;

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t signed_number = 0;
  double floating = 0;
  std::string text;            // Text; the tag of a Tagged value
  std::vector<Node> items;     // Sequence; the one inner value of a Tagged value
  std::vector<Entry> entries;  // Mapping, in insertion order

  // As read: a scalar's text (its value, for quoted styles) and its style, a collection's style.
  std::optional<std::string> source;
  Style style = Style::None;

  static Node null();
  static Node of_bool(bool value);
  static Node of_int(std::int64_t value);
  static Node of_text(std::string value);
  static Node sequence();
  static Node mapping();
};

struct Entry {
  Node key;
  Node value;
};

// The value inside any tags.
const Node& untagged(const Node& node);
Node& untagged(Node& node);

bool is_mapping(const Node& node);  // looked through tags

// The value under a text key (exactly these bytes; keys looked through tags) of a mapping, or none.
const Node* find(const Node& mapping, std::string_view key);
Node* find(Node& mapping, std::string_view key);

// Sets a text key of a mapping (looked through tags): an existing key keeps its place and its own
// text, a new one is appended.
void set(Node& mapping, std::string_view key, Node value);

// The budget of one document. Every value counts, also each one an alias expands to and each one of
// the copy kept for an anchor, and so do the bytes of their scalars and tags: a few hundred bytes
// of nested aliases cannot stand for gigabytes.
inline constexpr std::size_t kMaxValues = 1'000'000;
inline constexpr std::size_t kMaxTextBytes = std::size_t{16} << 20;

struct Weight {
  std::size_t values = 0;
  std::size_t text_bytes = 0;  // a scalar's source text (its text when it has none) and each tag
};

// The values and text bytes a tree holds.
Weight weigh(const Node& node);
bool within_budget(const Weight& weight);

struct ParseError {
  std::string text;  // the parser's text with its position
  bool over_budget = false;  // the document passed the budget; `text` says where
};

// One document; an empty stream (nothing but blanks and comments) is an empty mapping.
std::expected<Node, ParseError> parse(std::string_view text);

// The document as YAML text in block style, two-space indents, no line wrapping, keys in order.
// A tree past the budget is refused, so nothing written can read back past it.
std::expected<std::string, std::string> emit(const Node& document);

}  // namespace yaml
