#pragma once

// The file the market takes from a chosen version (the primary JAR, else the first JAR) and the
// check of its download address (HTTPS on the Modrinth CDN's host only).

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace market {

std::expected<nlohmann::json, std::string> choose_market_file(const nlohmann::json& version, std::string_view label);
std::expected<platform::Url, std::string> check_market_download_url(std::string_view text);

}  // namespace market
