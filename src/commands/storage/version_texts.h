#pragma once

// Minecraft, loader and build version texts as the program takes them into a service's request
// path, a query or a file name.

#include <expected>
#include <string>
#include <string_view>

namespace storage {

// A version text that goes into a request path or a file path must be plain, so that it cannot
// change the path: 1 to 64 of ASCII letters, digits, '.', '_', '+', '-'.
inline constexpr std::string_view kVersionFormatText = "Minecraft 버전 형식이 올바르지 않습니다.";
bool is_plain_version(std::string_view version);
std::expected<void, std::string> require_plain_version(std::string_view version);

}  // namespace storage
