/*
 * Picks the file to download from a version and vets its address. The install's resolution calls
 * both before an item enters the plan; the download repeats the address check before sending and
 * on the reply's own address.
 */
#include "commands/market/file_choice.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/market/modrinth_service.h"
#include "common/text.h"
#include "json/members.h"

namespace market {

namespace {

bool is_jar_name(const nlohmann::json& file) {
  auto name = json::string_member(file, "filename");
  // The size test comes first: for a three-letter name the unsigned size() - 4 would wrap and
  // substr would throw.
  return name && name->size() >= 4 && common::ascii_iequals(name->substr(name->size() - 4), ".jar");
}

}  // namespace

std::expected<nlohmann::json, std::string> choose_market_file(const nlohmann::json& version, std::string_view label) {
  if (const nlohmann::json& files = json::member_or_null(version, "files"); files.is_array()) {
    for (const auto& file : files) {
      const nlohmann::json& primary = json::member_or_null(file, "primary");
      // The type is tested first because get<bool>() throws on a non-boolean.
      if (primary.is_boolean() && primary.get<bool>() && is_jar_name(file)) return file;
    }
    // With a primary "a.zip" and then "b.jar", this takes "b.jar".
    for (const auto& file : files) {
      if (is_jar_name(file)) return file;
    }
  }
  return std::unexpected(fmt::format("{}의 다운로드 파일을 찾지 못했습니다.", label));
}

std::expected<platform::Url, std::string> check_market_download_url(std::string_view text) {
  auto url = platform::parse_url(text);
  if (!url) return std::unexpected(std::string("마켓 다운로드 주소 형식이 올바르지 않습니다."));
  if (url->scheme != "https" || url->host != modrinth_cdn_host()) {
    return std::unexpected(std::string("공식 Modrinth HTTPS 다운로드 주소가 아니어서 설치를 중단했습니다."));
  }
  return std::move(*url);
}

}  // namespace market
