/*
 * Turns YAML text into a tree of Node values and back, on top of libyaml's event parser and
 * emitter. In parse, a Reader pulls one event at a time and builds nodes recursively, copying
 * aliased parts and charging values to a budget before they are made. A scalar read this way keeps
 * its resolved value together with its source and style. In emit, a Writer repeats that source
 * where there is one and spells out new values itself. In between, find and set work on mapping
 * entries and look through tags.
 */
#include "yaml/document.h"

#include <yaml.h>

#include <fmt/format.h>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "common/utf8.h"

namespace yaml {
namespace {

// Far beyond any real settings file, far below what the stack or the memory would mind.
constexpr int kMaxDepth = 200;

// The full form of the tag `!!str`. On a plain scalar it switches off the reading as number,
// boolean or null, so `!!str 5` holds the text "5".
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// False for an empty text, so a lone "-" or a bare "0x" does not pass as a number.
bool is_digits(std::string_view text, bool (*digit)(char)) {
  return !text.empty() && std::ranges::all_of(text, digit);
}
bool decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool octal_digit(char c) { return c >= '0' && c <= '7'; }
bool hex_digit(char c) { return decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, text) != words.end();
}

Node unsigned_node(std::string_view digits, int base) {
  Node node;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Both tests matter: the error code reports overflow, the end pointer a number that was read
  // only in part. The decimal 18446744073709551615 still fits as UInt, while 18446744073709551616
  // becomes a Float and loses exactness.
  if (error == std::errc() && end == digits.data() + digits.size()) {
    node.kind = Kind::UInt;
    node.unsigned_number = value;
  } else {  // too large for 64 bits: the number stays a number
    node.kind = Kind::Float;
    node.floating = std::strtod(std::string(digits).c_str(), nullptr);
  }
  return node;
}

// A float of the core schema: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && decimal_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && decimal_digit(text[i])) ++i, ++frac_digits;
  }
  // At least one digit is needed on either side of the point: "1." and ".5" pass, while "." and
  // "-" stay text.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // An exponent mark without digits, as in "1e" or "1e+", makes the whole scalar a text.
    if (!is_digits(text.substr(std::min(i, text.size())), decimal_digit)) return false;
    return true;
  }
  // Leftover characters mean no float: "1.2.3" stops at the second point and stays text.
  return i == text.size();
}

// A plain scalar by the YAML 1.2 core schema.
Node resolve_plain(std::string_view text) {
  Node node;
  // A fresh node is null already, so it is returned untouched. The empty text counts too, as in a
  // key with nothing after its colon.
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return node;
  if (one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
    node.kind = Kind::Bool;
    node.boolean = text.front() == 't' || text.front() == 'T';
    return node;
  }
  const bool negative = text.starts_with('-');
  std::string_view unsigned_part = (negative || text.starts_with('+')) ? text.substr(1) : text;
  if (is_digits(unsigned_part, decimal_digit)) {
    // Numbers without a minus become UInt, also with a plus: "+5" gives 5.
    if (!negative) return unsigned_node(unsigned_part, 10);
    std::int64_t value = 0;
    // The minus is handed over with the digits, so that the lowest 64-bit value,
    // -9223372036854775808, can still be read. One below it goes to Float.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) {
      node.kind = Kind::Int;
      node.signed_number = value;
    } else {
      node.kind = Kind::Float;
      node.floating = std::strtod(std::string(text).c_str(), nullptr);
    }
    return node;
  }
  // The prefix is cut off because from_chars takes bare digits: "0o17" is read as "17" in base 8
  // and gives 15. No sign is accepted before either prefix.
  if (text.starts_with("0o") && is_digits(text.substr(2), octal_digit)) return unsigned_node(text.substr(2), 8);
  if (text.starts_with("0x") && is_digits(text.substr(2), hex_digit)) return unsigned_node(text.substr(2), 16);
  std::string_view unsigned_word = (text.starts_with('-') || text.starts_with('+')) ? text.substr(1) : text;
  if (one_of(unsigned_word, {".inf", ".Inf", ".INF"})) {
    node.kind = Kind::Float;
    node.floating = text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::infinity();
    return node;
  }
  if (one_of(text, {".nan", ".NaN", ".NAN"})) {
    node.kind = Kind::Float;
    node.floating = std::numeric_limits<double>::quiet_NaN();
    return node;
  }
  if (is_core_float(text)) {
    node.kind = Kind::Float;
    node.floating = std::strtod(std::string(text).c_str(), nullptr);
    return node;
  }
  node.kind = Kind::Text;
  node.text = std::string(text);
  return node;
}

Style scalar_style(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return Style::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return Style::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return Style::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return Style::Folded;
    default: return Style::Plain;
  }
}

yaml_scalar_style_t emitter_style(Style style) {
  switch (style) {
    case Style::Plain: return YAML_PLAIN_SCALAR_STYLE;
    case Style::SingleQuoted: return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case Style::DoubleQuoted: return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case Style::Literal: return YAML_LITERAL_SCALAR_STYLE;
    case Style::Folded: return YAML_FOLDED_SCALAR_STYLE;
    // Collection styles such as Flow mean nothing for a scalar, so libyaml is left to choose.
    default: return YAML_ANY_SCALAR_STYLE;
  }
}

// What a whole tree costs, and how many levels it has; a single scalar has depth 1.
struct Measure {
  Weight weight;
  int depth = 0;
};

// Saturating, so that a tree built past any size still measures as past the budget.
void add(Weight& total, const Weight& more) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Compares with the room that is left, because the sum itself could wrap round to a small number
  // and slip under the budget.
  total.values = more.values > kMax - total.values ? kMax : total.values + more.values;
  total.text_bytes = more.text_bytes > kMax - total.text_bytes ? kMax : total.text_bytes + more.text_bytes;
}

// A parsed scalar counts its source once, although its text may hold the same bytes again. A
// tagged node counts its tag, and a number made in code counts no bytes.
std::size_t own_text_bytes(const Node& node) { return node.source ? node.source->size() : node.text.size(); }

// Adds up the node and everything below it, keys included. For {a: [1, 2]} that is 5 values
// (mapping, key, sequence, two numbers), 3 bytes of text and depth 3. The count must stay in step
// with Reader::spend_new, which charges the same values one by one while parsing.
Measure measure(const Node& node) {
  Measure out{{1, own_text_bytes(node)}, 0};
  auto take = [&](const Node& child) {
    Measure inner = measure(child);
    add(out.weight, inner.weight);
    out.depth = std::max(out.depth, inner.depth);
  };
  for (const Node& item : node.items) take(item);
  for (const Entry& entry : node.entries) {
    take(entry.key);
    take(entry.value);
  }
  ++out.depth;
  return out;
}

// libyaml leaves an absent anchor or tag null; here that becomes an empty text, which remember
// takes as no anchor.
std::string text_of(const yaml_char_t* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Owns one libyaml event at a time. Refilling releases the previous one, so pointers to its
// anchor, tag or value end with the next fill. Copying is off because two owners would release the
// same memory.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (filled_) yaml_event_delete(&event_);
  }
  yaml_event_t* fill() {
    // The slot is marked as filled before the parser writes to it. That holds for a failed parse
    // too, since libyaml clears the event first and deleting a cleared event does nothing.
    if (filled_) yaml_event_delete(&event_);
    filled_ = true;
    return &event_;
  }
  const yaml_event_t& operator*() const { return event_; }
  const yaml_event_t* operator->() const { return &event_; }

 private:
  yaml_event_t event_{};
  bool filled_ = false;
};

// A finished node with its measure, so that an alias can be checked against depth and budget
// without walking the tree again.
struct Anchored {
  Node node;
  Measure measure;
};

// Builds one document from the parser's events. The parser reads straight from the caller's text
// and keeps no copy, so that text must outlive the Reader. One Reader serves one call of document.
class Reader {
 public:
  explicit Reader(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { yaml_parser_delete(&parser_); }

  std::expected<Node, ParseError> document() {
    Event event;
    if (!next(event)) return fail();  // stream start
    if (!next(event)) return fail();
    // A stream without a document, such as an empty text or one with comments only, counts as an
    // empty mapping. A bare "---" is different: it opens a document whose root is null.
    if (event->type == YAML_STREAM_END_EVENT) return Node::mapping();
    if (!next(event)) return fail();  // the document's root
    std::expected<Node, ParseError> root = node(event, 1);
    if (!root) return root;
    if (!next(event)) return fail();  // document end
    if (!next(event)) return fail();
    // The stream has to end after the first document, so that further ones are reported and not
    // silently lost.
    if (event->type != YAML_STREAM_END_EVENT) return at(*event, "a second document in the stream");
    return root;
  }

 private:
  // Replaces the event in place: whatever is still needed from the old one has to be copied before
  // this call.
  bool next(Event& event) { return yaml_parser_parse(&parser_, event.fill()) != 0; }

  std::unexpected<ParseError> fail() const {
    // libyaml counts lines and columns from 0, messages from 1.
    return std::unexpected(
        ParseError{fmt::format("{} at line {} column {}", parser_.problem ? parser_.problem : "invalid YAML",
                               parser_.problem_mark.line + 1, parser_.problem_mark.column + 1)});
  }
  static std::unexpected<ParseError> at(const yaml_event_t& event, std::string_view problem, bool past_budget = false) {
    return std::unexpected(ParseError{
        fmt::format("{} at line {} column {}", problem, event.start_mark.line + 1, event.start_mark.column + 1),
        past_budget});
  }
  static std::unexpected<ParseError> over_budget(const yaml_event_t& event) {
    return at(event,
              fmt::format("more than {} values or {} bytes of text, aliases expanded", kMaxValues, kMaxTextBytes),
              true);
  }

  // Charged before the values are made or copied, so that the memory never runs ahead of it.
  bool spend(const Weight& weight) {
    // The total never goes down and saturates, so once over the budget it stays over.
    add(spent_, weight);
    return within_budget(spent_);
  }
  // A new value: itself, its tag's wrapper, and their text.
  bool spend_new(std::size_t text_bytes, const yaml_char_t* tag) {
    const std::size_t tag_bytes = tag ? std::strlen(reinterpret_cast<const char*>(tag)) : 0;
    // A tag costs a value of its own because tagged wraps the node in another one. `!!str 5` is
    // charged 2 values and 22 bytes: 1 for "5" and 21 for the full tag.
    return spend(Weight{tag ? 2u : 1u, text_bytes + tag_bytes});
  }

  // The tag of an event, copied before the next event replaces it.
  static std::optional<std::string> tag_of(const yaml_char_t* tag) {
    if (!tag) return std::nullopt;
    return text_of(tag);
  }

  // The wrapper holds the tag in text and the real node as its single item; without a tag the node
  // passes through unchanged.
  static Node tagged(const std::optional<std::string>& tag, Node inner) {
    if (!tag) return inner;
    Node node;
    node.kind = Kind::Tagged;
    node.text = *tag;
    node.items.push_back(std::move(inner));
    return node;
  }

  static Node scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    const std::string_view value(reinterpret_cast<const char*>(data.value), data.length);
    const Style style = scalar_style(data.style);
    Node node;
    // Quoted and block scalars are text whatever they hold: "5" in quotes is not a number. A plain
    // one is resolved unless it carries the string tag.
    if (style == Style::Plain && text_of(data.tag) != kStrTag) {
      node = resolve_plain(value);
    } else {
      node.kind = Kind::Text;
      node.text = std::string(value);
    }
    // Kept besides the resolved value, so that a scalar such as 0x1F is written back as it stood
    // and not as 31.
    node.source = std::string(value);
    node.style = style;
    return node;
  }

  // On entry the event is the node's first one; on a successful return it is the node's last, so
  // the caller must fetch the next. depth counts from 1 at the root.
  std::expected<Node, ParseError> node(Event& event, int depth) {
    if (depth > kMaxDepth) return at(*event, fmt::format("nesting deeper than {} levels", kMaxDepth));
    const yaml_event_t& e = *event;
    switch (e.type) {
      case YAML_ALIAS_EVENT: {
        auto found = anchors_.find(text_of(e.data.alias.anchor));
        // An anchor is stored only when its node is complete, so an alias inside its own anchored
        // node ends here too, and no tree can contain itself.
        if (found == anchors_.end()) return at(e, "an alias to an unknown anchor");
        // Each alias can hang a deep copy at an already deep place, so the levels of both are
        // added before anything is copied.
        if (depth + found->second.measure.depth > kMaxDepth) {
          return at(e, fmt::format("nesting deeper than {} levels", kMaxDepth));
        }
        // In [&a [x, y], *a] the values read cost 4, the copy kept for the anchor 3 and the alias
        // another 3, together 10. Charging the copies this way stops a short text of nested
        // aliases from growing without bound.
        if (!spend(found->second.measure.weight)) return over_budget(e);
        return found->second.node;
      }
      case YAML_SCALAR_EVENT: {
        if (!spend_new(e.data.scalar.length, e.data.scalar.tag)) return over_budget(e);
        Node out = tagged(tag_of(e.data.scalar.tag), scalar(e));
        if (!remember(text_of(e.data.scalar.anchor), out)) return over_budget(e);
        return out;
      }
      case YAML_SEQUENCE_START_EVENT: {
        if (!spend_new(0, e.data.sequence_start.tag)) return over_budget(e);
        // Tag and anchor are copied here because the first child already overwrites the event, to
        // which e still refers.
        const std::optional<std::string> tag = tag_of(e.data.sequence_start.tag);
        const std::string anchor = text_of(e.data.sequence_start.anchor);
        Node out = Node::sequence();
        out.style = e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE ? Style::Flow : Style::Block;
        for (;;) {
          if (!next(event)) return fail();
          if (event->type == YAML_SEQUENCE_END_EVENT) break;
          auto item = node(event, depth + 1);
          if (!item) return item;
          out.items.push_back(std::move(*item));
        }
        // The tag goes on before the node is remembered, so that an alias brings the tag along.
        out = tagged(tag, std::move(out));
        if (!remember(anchor, out)) return over_budget(*event);
        return out;
      }
      case YAML_MAPPING_START_EVENT: {
        if (!spend_new(0, e.data.mapping_start.tag)) return over_budget(e);
        const std::optional<std::string> tag = tag_of(e.data.mapping_start.tag);
        const std::string anchor = text_of(e.data.mapping_start.anchor);
        Node out = Node::mapping();
        out.style = e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE ? Style::Flow : Style::Block;
        for (;;) {
          if (!next(event)) return fail();
          if (event->type == YAML_MAPPING_END_EVENT) break;
          // A key is a full node and may be a collection or an alias. Entries keep their written
          // order, and repeated keys are all kept.
          auto key = node(event, depth + 1);
          if (!key) return key;
          if (!next(event)) return fail();
          auto value = node(event, depth + 1);
          if (!value) return value;
          out.entries.push_back({std::move(*key), std::move(*value)});
        }
        out = tagged(tag, std::move(out));
        if (!remember(anchor, out)) return over_budget(*event);
        return out;
      }
      default:
        return at(e, "an unexpected event");
    }
  }

  // The copy kept for an anchor is charged like the values it holds.
  bool remember(const std::string& anchor, const Node& node) {
    if (anchor.empty()) return true;
    const Measure measured = measure(node);
    if (!spend(measured.weight)) return false;
    // A name used again replaces the earlier node; aliases read before keep their own copies.
    anchors_[anchor] = Anchored{node, measured};
    return true;
  }

  yaml_parser_t parser_;
  std::map<std::string, Anchored> anchors_;
  // The running total of the whole parse, with anchor copies and expanded aliases in it.
  Weight spent_;
};

// A text that any YAML reader, 1.1 or 1.2, takes as this very text when written plain: a letter
// first, then letters, digits and "_-./" only, and none of the words YAML 1.1 reads as a boolean
// or null.
bool plain_is_text_everywhere(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The leading letter rules out numbers, "~" and the empty text.
  if (text.empty() || !letter(text.front())) return false;
  for (char c : text) {
    if (!letter(c) && !decimal_digit(c) && c != '_' && c != '-' && c != '.' && c != '/') return false;
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Compared in lower case, so "No" is refused and gets quotes, while "nope" may stay plain.
  return !one_of(lower, {"y", "n", "yes", "no", "on", "off", "true", "false", "null"});
}

std::string float_text(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  std::string text = fmt::format("{}", value);
  // Without the point, 3.0 would come out as "3" and be read back as an integer. A text like
  // "1e+30" is a float already.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Writes one tree through libyaml's emitter, which collects its output in out_ by way of append.
// The emitter holds the address of out_, so a Writer must not be copied or moved.
class Writer {
 public:
  Writer() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, &Writer::append, &out_);
    // Characters beyond ASCII are written as they are instead of as escapes.
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    // A negative width means no limit, so long texts are not folded over several lines.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { yaml_emitter_delete(&emitter_); }

  // Sends the events in the one order that libyaml accepts: stream start, document start, nodes,
  // document end, stream end. Both document marks are implicit, so no "---" is asked for.
  std::expected<std::string, std::string> document(const Node& root) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    if (!emit(event)) return fail();
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    if (!emit(event)) return fail();
    if (!node(root, nullptr)) return fail();
    yaml_document_end_event_initialize(&event, 1);
    if (!emit(event)) return fail();
    yaml_stream_end_event_initialize(&event);
    if (!emit(event)) return fail();
    // The emitter buffers its output; before this call out_ may lack the end.
    if (!yaml_emitter_flush(&emitter_)) return fail();
    return out_;
  }

 private:
  static int append(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    // For libyaml 1 means success.
    return 1;
  }
  // The emitter takes over the event even when it fails, so callers must not delete it afterwards.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }
  std::unexpected<std::string> fail() const {
    return std::unexpected(std::string(emitter_.problem ? emitter_.problem : "the YAML writer failed"));
  }

  // Drops const merely to fit libyaml's signature; the event gets its own copy of the characters.
  static yaml_char_t* chars(const std::string& text) {
    return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str()));
  }

  bool scalar(const std::string& value, Style style, const std::string* tag) {
    yaml_event_t event;
    const bool plain = style == Style::Plain;
    // The two flags tell libyaml that the tag may be left out, for plain and for quoted style.
    // Without a tag the one matching the style is set, since libyaml refuses a scalar with
    // neither; with a tag both are off, so that the tag is written.
    if (!yaml_scalar_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr, chars(value),
                                      static_cast<int>(value.size()), !tag && plain, !tag && !plain,
                                      emitter_style(style))) {
      return false;
    }
    return emit(event);
  }

  // Spells out a scalar that has no source, which is one made in code. Text goes plain only if it
  // cannot be mistaken for anything else: "stone" stays bare, "true" and "1.20" get single quotes.
  bool new_scalar(const Node& node, const std::string* tag) {
    switch (node.kind) {
      case Kind::Null: return scalar("null", Style::Plain, tag);
      case Kind::Bool: return scalar(node.boolean ? "true" : "false", Style::Plain, tag);
      case Kind::UInt: return scalar(std::to_string(node.unsigned_number), Style::Plain, tag);
      case Kind::Int: return scalar(std::to_string(node.signed_number), Style::Plain, tag);
      case Kind::Float: return scalar(float_text(node.floating), Style::Plain, tag);
      default:
        return scalar(node.text, plain_is_text_everywhere(node.text) ? Style::Plain : Style::SingleQuoted, tag);
    }
  }

  bool node(const Node& node, const std::string* tag) {
    yaml_event_t event;
    switch (node.kind) {
      case Kind::Tagged:
        // A tag is not written by itself but handed down to the node it wraps. If there is none,
        // an empty scalar carries it.
        return node.items.empty() ? scalar("", Style::Plain, &node.text) : this->node(node.items.front(), &node.text);
      case Kind::Sequence: {
        const auto style = node.style == Style::Flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE;
        if (!yaml_sequence_start_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr, !tag, style) ||
            !emit(event)) {
          return false;
        }
        for (const Node& item : node.items) {
          // The tag belongs to the collection alone, so its children start without one.
          if (!this->node(item, nullptr)) return false;
        }
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      }
      case Kind::Mapping: {
        const auto style = node.style == Style::Flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE;
        if (!yaml_mapping_start_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr, !tag, style) ||
            !emit(event)) {
          return false;
        }
        for (const Entry& entry : node.entries) {
          if (!this->node(entry.key, nullptr) || !this->node(entry.value, nullptr)) return false;
        }
        yaml_mapping_end_event_initialize(&event);
        return emit(event);
      }
      default:
        // The source wins over the value fields. Changing a parsed number or text in place
        // therefore has no effect on the output; replace the node, as set does, or clear its
        // source.
        if (node.source) return scalar(*node.source, node.style, tag);
        return new_scalar(node, tag);
    }
  }

  yaml_emitter_t emitter_;
  std::string out_;
};

}  // namespace

// A default node has this kind already, which resolve_plain relies on as well.
Node Node::null() { return Node{}; }

Node Node::of_bool(bool value) {
  Node node;
  node.kind = Kind::Bool;
  node.boolean = value;
  return node;
}

Node Node::of_int(std::int64_t value) {
  Node node;
  // Splits by sign as the parser does: 5 becomes UInt and -5 Int, so a number made here has the
  // same kind as one read from text.
  if (value < 0) {
    node.kind = Kind::Int;
    node.signed_number = value;
  } else {
    node.kind = Kind::UInt;
    node.unsigned_number = static_cast<std::uint64_t>(value);
  }
  return node;
}

Node Node::of_text(std::string value) {
  Node node;
  node.kind = Kind::Text;
  node.text = std::move(value);
  return node;
}

Node Node::sequence() {
  Node node;
  node.kind = Kind::Sequence;
  return node;
}

Node Node::mapping() {
  Node node;
  node.kind = Kind::Mapping;
  return node;
}

// Steps through nested tags to the real node. A tag with nothing under it is returned itself, so
// the result may still be Tagged.
const Node& untagged(const Node& node) {
  const Node* current = &node;
  while (current->kind == Kind::Tagged && !current->items.empty()) current = &current->items.front();
  return *current;
}

// Casting const away is allowed here because the node came in as non-const.
Node& untagged(Node& node) { return const_cast<Node&>(untagged(static_cast<const Node&>(node))); }

bool is_mapping(const Node& node) { return untagged(node).kind == Kind::Mapping; }

// Gives the first entry whose key is this text, or null when there is none or the node is no
// mapping. Keys are compared by kind as well: in "1: x" the key is a number, so a search for "1"
// misses it. The pointer lasts until the entries change.
const Node* find(const Node& mapping, std::string_view key) {
  const Node& map = untagged(mapping);
  if (map.kind != Kind::Mapping) return nullptr;
  for (const Entry& entry : map.entries) {
    const Node& k = untagged(entry.key);
    if (k.kind == Kind::Text && k.text == key) return &entry.value;
  }
  return nullptr;
}

Node* find(Node& mapping, std::string_view key) {
  return const_cast<Node*>(find(static_cast<const Node&>(mapping), key));
}

// Expects a mapping, with or without tags. An existing entry keeps its place and key while its
// value is replaced whole, with source and style; a new one goes to the end.
void set(Node& mapping, std::string_view key, Node value) {
  if (Node* existing = find(mapping, key)) {
    *existing = std::move(value);
    return;
  }
  untagged(mapping).entries.push_back({Node::of_text(std::string(key)), std::move(value)});
}

Weight weigh(const Node& node) { return measure(node).weight; }

bool within_budget(const Weight& weight) { return weight.values <= kMaxValues && weight.text_bytes <= kMaxTextBytes; }

std::expected<Node, ParseError> parse(std::string_view text) { return Reader(text).document(); }

std::expected<std::string, std::string> emit(const Node& document) {
  // Checked before writing, by the same limits as in parse. Anchors are not written, so aliased
  // parts come out in full and count in full.
  if (!within_budget(weigh(document))) {
    return std::unexpected(fmt::format("the document holds more than {} values or {} bytes of text", kMaxValues,
                                       kMaxTextBytes));
  }
  auto text = Writer().document(document);
  // A node made in code can hold arbitrary bytes, so the finished text is checked once more.
  if (text && !utf8::valid(*text)) return std::unexpected(std::string("the YAML writer gave text that is not UTF-8"));
  return text;
}

}  // namespace yaml
