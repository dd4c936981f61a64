#pragma once

// Web addresses: parsed, checked and written out again in one normalised form (libcurl's URL
// interface behind it). An address that a check accepted is requested in exactly the form the
// check saw, so what was checked is what goes out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; an IPv6 address in brackets
  std::optional<std::uint16_t> port;  // only when written and not the scheme's default
  bool has_user_info = false;         // a user name or a password is present
  std::string text;    // the normalised written form ("https://cdn.example.com/a/b.jar")
};

// An absolute address, or nothing when the text is none (blanks, no scheme, no host, bad port).
std::optional<Url> parse_url(std::string_view text);

// A reference (absolute, or relative such as "/x", "../y", "?q") resolved against a base address.
std::optional<Url> resolve_url(const Url& base, std::string_view reference);

// The pairs as an application/x-www-form-urlencoded text, in their order ("a=1&q=x+y").
std::string form_encode(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace platform
