/*
 * Checks version texts by length and an ASCII allow-list, and turns a refusal into one fixed
 * message.
 */
#include "commands/storage/version_texts.h"

#include <algorithm>

namespace storage {
namespace {

// Explicit ranges keep this independent of the C locale, which `std::isalnum` follows.
bool is_plain_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

}  // namespace

bool is_plain_version(std::string_view version) {
  return !version.empty() && version.size() <= 64 && std::ranges::all_of(version, is_plain_version_char);
}

std::expected<void, std::string> require_plain_version(std::string_view version) {
  if (!is_plain_version(version)) return std::unexpected(std::string(kVersionFormatText));
  return {};
}

}  // namespace storage
