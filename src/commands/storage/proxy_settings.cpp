#include "commands/storage/proxy_settings.h"

#include <fmt/format.h>

#include <vector>

#include "commands/storage/beneath.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/zip_reader.h"
#include "yaml/document.h"

namespace storage {
namespace {

constexpr std::string_view kAnyAddress = "0.0.0.0";
constexpr std::string_view kBindKey = "bind";
// BungeeCord's own defaults, which it takes when the listener says nothing.
constexpr std::uint16_t kBungeeDefaultPort = 25577;

// ---- TOML, as far as finding one top-level value takes it ----

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skip_blanks(std::string_view t, std::size_t i) {
  while (i < t.size() && is_blank(t[i])) ++i;
  return i;
}

// The start of the line after the one `i` stands in.
std::size_t next_line(std::string_view t, std::size_t i) {
  const std::size_t end = t.find('\n', i);
  return end == npos ? t.size() : end + 1;
}

bool is_triple(std::string_view t, std::size_t i) {
  return i + 2 < t.size() && t[i + 1] == t[i] && t[i + 2] == t[i];
}

// The end (past the closing quote) of the string opening at `i`; npos when it never closes.
std::size_t string_end(std::string_view t, std::size_t i) {
  const char quote = t[i];
  const bool basic = quote == '"';
  if (is_triple(t, i)) {
    for (std::size_t j = i + 3; j < t.size(); ++j) {
      if (basic && t[j] == '\\') {
        ++j;
      } else if (t[j] == quote && is_triple(t, j)) {
        // Up to two quotes of the content may stand right before the closing three.
        std::size_t end = j + 3;
        for (int extra = 0; extra < 2 && end < t.size() && t[end] == quote; ++extra) ++end;
        return end;
      }
    }
    return npos;
  }
  for (std::size_t j = i + 1; j < t.size() && t[j] != '\n'; ++j) {
    if (basic && t[j] == '\\') {
      ++j;
    } else if (t[j] == quote) {
      return j + 1;
    }
  }
  return npos;
}

// The end of the value opening at `i`: a string, an array or inline table (strings and comments
// inside them read as such), or a bare value up to a blank, a comment or the line's end.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"' || t[i] == '\'') return string_end(t, i);
  if (t[i] == '[' || t[i] == '{') {
    int depth = 0;
    for (std::size_t j = i; j < t.size();) {
      const char c = t[j];
      if (c == '"' || c == '\'') {
        j = string_end(t, j);
        if (j == npos) return npos;
      } else if (c == '#') {
        j = t.find('\n', j);
        if (j == npos) return npos;
      } else {
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) return j + 1;
        ++j;
      }
    }
    return npos;
  }
  std::size_t j = i;
  while (j < t.size() && !is_blank(t[j]) && t[j] != '\r' && t[j] != '\n' && t[j] != '#') ++j;
  return j;
}

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A key at `i` (dotted parts, bare or quoted), its parts as written without their quotes, and
// where it ends; nothing when none stands there.
std::optional<std::pair<std::vector<std::string_view>, std::size_t>> read_key(std::string_view t, std::size_t i) {
  std::vector<std::string_view> parts;
  for (;;) {
    if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
      if (is_triple(t, i)) return std::nullopt;
      const std::size_t end = string_end(t, i);
      if (end == npos) return std::nullopt;
      parts.push_back(t.substr(i + 1, end - i - 2));
      i = end;
    } else {
      const std::size_t start = i;
      while (i < t.size() && is_bare_key_char(t[i])) ++i;
      if (i == start) return std::nullopt;
      parts.push_back(t.substr(start, i - start));
    }
    i = skip_blanks(t, i);
    if (i >= t.size() || t[i] != '.') return std::pair{std::move(parts), i};
    i = skip_blanks(t, i + 1);
  }
}

struct TopLevel {
  std::optional<std::pair<std::size_t, std::size_t>> bind;  // the value's bytes
  std::size_t after_last_value = 0;                          // the line after the last top-level value
};

// The top level of a TOML text: its statements up to the first table header.
TopLevel scan_top_level(std::string_view t) {
  TopLevel top;
  std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  top.after_last_value = i;
  while (i < t.size()) {
    const std::size_t at = skip_blanks(t, i);
    if (at >= t.size()) break;
    const char c = t[at];
    if (c == '\n' || c == '\r' || c == '#') {
      i = next_line(t, at);
      continue;
    }
    if (c == '[') break;
    auto key = read_key(t, at);
    if (!key || key->second >= t.size() || t[key->second] != '=') {
      i = next_line(t, at);
      continue;
    }
    const std::size_t value = skip_blanks(t, key->second + 1);
    const std::size_t end = value_end(t, value);
    if (end == npos) break;  // a value that never closes: nothing after it reads as the top level
    if (key->first.size() == 1 && key->first[0] == kBindKey && !top.bind) top.bind = std::pair{value, end};
    i = next_line(t, end);
    top.after_last_value = i;
  }
  return top;
}

// The content of a string value, or the value as written when it is none.
std::string_view string_content(std::string_view value) {
  if (value.empty() || (value[0] != '"' && value[0] != '\'')) return value;
  const std::size_t quotes = is_triple(value, 0) ? 3 : 1;
  if (value.size() < 2 * quotes) return value;
  return value.substr(quotes, value.size() - 2 * quotes);
}

std::string_view line_end_of(std::string_view t) {
  const std::size_t first = t.find('\n');
  return first != npos && first > 0 && t[first - 1] == '\r' ? "\r\n" : "\n";
}

// The host part of an address to keep beside a new port: what stands before the last colon when
// it reads as a host (an IPv6 host only in brackets), else the any-address.
std::string_view address_host(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == npos || colon == 0) return kAnyAddress;
  const std::string_view host = address.substr(0, colon);
  if (host.find(':') != npos && !(host.front() == '[' && host.back() == ']')) return kAnyAddress;
  for (char c : host) {
    if (c == '"' || c == '\'' || c == '\\' || is_blank(c) || c == '\r' || c == '\n') return kAnyAddress;
  }
  return host;
}

std::string address_on(std::string_view old_address, std::uint16_t port) {
  return fmt::format("{}:{}", address_host(old_address), port);
}

// ---- Waterfall's listeners ----

yaml::Node* first_listener(yaml::Node& document) {
  yaml::Node* listeners = yaml::find(document, "listeners");
  if (!listeners) return nullptr;
  yaml::Node& list = yaml::untagged(*listeners);
  if (list.kind != yaml::Kind::Sequence || list.items.empty()) return nullptr;
  yaml::Node& first = yaml::untagged(list.items.front());
  return first.kind == yaml::Kind::Mapping ? &first : nullptr;
}

// A scalar as text: its source where it was read, else its value.
std::optional<std::string> scalar_text(const yaml::Node& node) {
  const yaml::Node& value = yaml::untagged(node);
  switch (value.kind) {
    case yaml::Kind::Text: return value.text;
    case yaml::Kind::UInt: return std::to_string(value.unsigned_number);
    case yaml::Kind::Int: return std::to_string(value.signed_number);
    case yaml::Kind::Sequence:
    case yaml::Kind::Mapping: return std::nullopt;
    default: return value.source;
  }
}

// A new text in the place of a scalar, in the style the scalar was written in (plain, as
// BungeeCord writes an address, where it was none).
yaml::Node text_in_place_of(const yaml::Node* old, std::string text) {
  yaml::Node node = yaml::Node::of_text(text);
  node.source = std::move(text);
  node.style = yaml::Style::Plain;
  if (old && yaml::untagged(*old).source && yaml::untagged(*old).style != yaml::Style::None) {
    node.style = yaml::untagged(*old).style;
  }
  return node;
}

std::string_view parse_error_text(const yaml::ParseError& error) { return error.text; }

// The default settings the folder's JAR carries, whole; nothing when the name is no plain file name
// of the folder, the JAR does not open or carries none, or the entry is past the bound or fails.
std::optional<std::string> carried_velocity_defaults(const platform::FolderHandle& server, std::string_view jar_name) {
  auto plain = plain_file_name(jar_name, "JAR 파일");
  if (!plain || *plain != jar_name) return std::nullopt;
  auto file = open_managed_file(server, jar_name);
  if (!file || !*file) return std::nullopt;
  auto archive = ZipArchive::open_file(**file);
  if (!archive) return std::nullopt;
  const auto index = archive->find(kVelocityDefaultsEntry);
  if (!index) return std::nullopt;
  auto info = archive->entry(*index);
  if (!info || info->size > kPropertiesReadLimit) return std::nullopt;
  auto reader = archive->open_entry(*index);
  if (!reader) return std::nullopt;
  std::string carried;
  auto read = reader->read_all([&](std::string_view piece) -> std::expected<void, std::string> {
    carried.append(piece);
    return {};
  });
  if (!read) return std::nullopt;
  return carried;
}

}  // namespace

std::optional<std::uint16_t> address_port(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == npos) return std::nullopt;
  const std::string_view digits = address.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string> velocity_bind(std::string_view toml) {
  const TopLevel top = scan_top_level(toml);
  if (!top.bind) return std::nullopt;
  const auto [begin, end] = *top.bind;
  return std::string(string_content(toml.substr(begin, end - begin)));
}

std::string with_velocity_bind(std::string_view toml, std::uint16_t port) {
  const TopLevel top = scan_top_level(toml);
  if (!top.bind) {
    const std::string_view eol = line_end_of(toml);
    std::string out(toml.substr(0, top.after_last_value));
    if (!out.empty() && out.back() != '\n') out += eol;
    out += fmt::format("{} = \"{}:{}\"{}", kBindKey, kAnyAddress, port, eol);
    out += toml.substr(top.after_last_value);
    return out;
  }
  const auto [begin, end] = *top.bind;
  const std::string_view value = toml.substr(begin, end - begin);
  const std::string_view content = string_content(value);
  // A single-line string keeps its own quotes; anything else becomes the basic string Velocity
  // writes.
  const bool literal = value.starts_with('\'') && !is_triple(value, 0);
  const bool basic = value.starts_with('"') && !is_triple(value, 0) && content.find('\\') == npos;
  const std::string address = address_on(literal || basic ? content : std::string_view(), port);
  const std::string replaced = literal ? fmt::format("'{}'", address) : fmt::format("\"{}\"", address);
  std::string out(toml.substr(0, begin));
  out += replaced;
  out += toml.substr(end);
  return out;
}

std::string new_velocity_settings(const platform::FolderHandle& server, std::string_view jar_name, std::uint16_t port) {
  return with_velocity_bind(carried_velocity_defaults(server, jar_name).value_or(std::string(velocity_default_settings())),
                            port);
}

std::expected<std::optional<std::string>, std::string> bungee_host(std::string_view text) {
  auto document = yaml::parse(text);
  if (!document) return std::unexpected(std::string(parse_error_text(document.error())));
  if (!yaml::is_mapping(*document)) return std::nullopt;
  yaml::Node* listener = first_listener(yaml::untagged(*document));
  if (!listener) return std::nullopt;
  const yaml::Node* host = yaml::find(*listener, "host");
  if (!host) return std::nullopt;
  return scalar_text(*host).value_or(std::string());
}

std::expected<std::string, std::string> with_bungee_port(std::string_view text, std::uint16_t port) {
  auto parsed = yaml::parse(text);
  if (!parsed) return std::unexpected(std::string(parse_error_text(parsed.error())));
  yaml::Node& document = yaml::untagged(*parsed);
  if (document.kind == yaml::Kind::Null) document = yaml::Node::mapping();
  if (document.kind != yaml::Kind::Mapping) {
    return std::unexpected(fmt::format("{}의 최상위가 키와 값의 목록이 아닙니다.", kBungeeSettingsName));
  }
  yaml::Node* listeners = yaml::find(document, "listeners");
  if (!listeners) {
    yaml::set(document, "listeners", yaml::Node::sequence());
    listeners = yaml::find(document, "listeners");
  }
  yaml::Node& list = yaml::untagged(*listeners);
  if (list.kind == yaml::Kind::Null) list = yaml::Node::sequence();
  if (list.kind != yaml::Kind::Sequence) {
    return std::unexpected(fmt::format("{}의 listeners가 목록이 아닙니다.", kBungeeSettingsName));
  }
  if (list.items.empty()) list.items.push_back(yaml::Node::mapping());
  yaml::Node& listener = yaml::untagged(list.items.front());
  if (listener.kind == yaml::Kind::Null) listener = yaml::Node::mapping();
  if (listener.kind != yaml::Kind::Mapping) {
    return std::unexpected(fmt::format("{}의 첫 listeners 항목이 키와 값의 목록이 아닙니다.", kBungeeSettingsName));
  }

  const yaml::Node* host = yaml::find(listener, "host");
  const std::string old_address = host ? scalar_text(*host).value_or(std::string()) : std::string();
  const std::uint16_t old_port = host ? address_port(old_address).value_or(0) : kBungeeDefaultPort;
  yaml::set(listener, "host", text_in_place_of(host, address_on(old_address, port)));

  const yaml::Node* query = yaml::find(listener, "query_port");
  const std::optional<std::string> query_text = query ? scalar_text(*query) : std::nullopt;
  if (!query || (old_port != 0 && query_text == std::to_string(old_port))) {
    yaml::Node number = yaml::Node::of_int(port);
    if (query && yaml::untagged(*query).source) {
      number.source = std::to_string(port);
      number.style = yaml::untagged(*query).style;
    }
    yaml::set(listener, "query_port", std::move(number));
  }
  return yaml::emit(*parsed);
}

}  // namespace storage
