/*
 * Parses and resolves web addresses through a short-lived libcurl URL handle and encodes form
 * fields by hand. Both address functions load the handle and then share read, which copies the
 * parts out and takes the written form last, after the host in the handle has been lower-cased. A
 * failure at any step gives nothing instead of a half-filled Url.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <memory>

#include "common/text.h"
#include "platform/url.h"

namespace platform {

namespace {

struct UrlHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Handle = std::unique_ptr<CURLU, UrlHandle>;

// An absent part and a failed query both come back as nothing. The text belongs to libcurl, so it
// is copied and then released with curl_free.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Reads the parts of a handle that holds an absolute address; host names are lower-cased in the
// handle too, so the written form agrees with the host that checks compare.
std::optional<Url> read(CURLU* u) {
  Url url;
  auto scheme = part(u, CURLUPART_SCHEME);
  auto host = part(u, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  url.scheme = common::ascii_lower(*scheme);
  url.host = common::ascii_lower(*host);
  if (url.host != *host && curl_url_set(u, CURLUPART_HOST, url.host.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The flag hides a port equal to the scheme's default: ":443" on https leaves port empty,
  // ":8443" gives 8443.
  if (auto port = part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    std::uint16_t n = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), n);
    if (ec != std::errc() || end != port->data() + port->size()) return std::nullopt;
    url.port = n;
  }
  url.has_user_info = part(u, CURLUPART_USER).has_value() || part(u, CURLUPART_PASSWORD).has_value();
  auto text = part(u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!text) return std::nullopt;
  url.text = std::move(*text);
  return url;
}

// Lets through schemes that libcurl itself cannot fetch, so a caller has to check the scheme.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  Handle u(curl_url());
  if (!u) return std::nullopt;
  std::string owned(text);
  // libcurl reads up to the first NUL, so the rest of such a text would be dropped silently.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return read(u.get());
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  Handle u(curl_url());
  if (!u) return std::nullopt;
  std::string owned(reference);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, base.text.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  // With a base in the handle, libcurl resolves a relative reference against it.
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return read(u.get());
}

std::string form_encode(std::span<const std::pair<std::string, std::string>> pairs) {
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                  c == '-' || c == '.' || c == '_';
      if (keep) {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        // Works byte by byte: "é" in UTF-8 becomes "%C3%A9", and a real "+" becomes "%2B",
        // distinct from a blank.
        out += fmt::format("%{:02X}", c);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least its "=", so the text is empty for the first pair alone.
    if (!out.empty()) out.push_back('&');
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

}  // namespace platform
