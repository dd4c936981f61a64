// The file taken from a version and the check of its download address.

#include "commands/market/file_choice.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/market/modrinth_service.h"
#include "commands/market/market_cases.h"
#include "support/scoped_env.h"

namespace {

using nlohmann::json;
using namespace market;
using market_cases::error_of;
using testing_support::ScopedEnv;

// Checks the two steps between a chosen version and its download. The choice prefers a primary jar
// and falls back to another jar in the list; the address must then be https on the configured
// CDN's host. Both answer a result whose error is the text shown to the user, so malformed input
// is a refusal and not an exception.
TEST(MarketFiles, PrimaryJarThenAnyJar) {
  json v = {{"files", json::array({{{"filename", "pack.zip"}, {"primary", true}}, {{"filename", "mod.JAR"}, {"primary", false}}})}};
  // The primary file is a zip, so the flag does not help it; the suffix test ignores case, so
  // mod.JAR is taken.
  EXPECT_EQ((*choose_market_file(v, "Foo"))["filename"], "mod.JAR");
  EXPECT_EQ((*choose_market_file(json{{"files", json::array({{{"filename", ".JAR"}}})}}, "Foo"))["filename"], ".JAR");
  json two = {{"files", json::array({{{"filename", "a.jar"}}, {{"filename", "b.jar"}, {"primary", true}}})}};
  EXPECT_EQ((*choose_market_file(two, "Foo"))["filename"], "b.jar");
  json truthy = {{"files", json::array({{{"filename", "a.jar"}}, {{"filename", "b.jar"}, {"primary", "true"}}})}};
  // The string "true" is not the boolean true, so no file is primary and the first jar wins.
  EXPECT_EQ((*choose_market_file(truthy, "Foo"))["filename"], "a.jar");
  // A missing list, a name one letter short and a numeric name end in the same refusal.
  for (const json& none : {json::object(), json{{"files", json::array({{{"filename", "a.ja"}}, {{"filename", 5}}})}}}) {
    EXPECT_EQ(error_of(choose_market_file(none, "Foo")), "Foo의 다운로드 파일을 찾지 못했습니다.");
  }
}

TEST(MarketDownloadAddresses, OnlyHttpsOnTheCdnHost) {
  ScopedEnv cdn("QUELLORIN_MODRINTH_CDN_URL", "https://CDN.example.test:8443/");
  // The host is compared in lower case and without a port, so 8443 here and 9999 below still
  // match.
  EXPECT_EQ(modrinth_cdn_host(), "cdn.example.test");
  auto ok = check_market_download_url("https://cdn.EXAMPLE.test:9999/data/a/b.jar");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "https://cdn.example.test:9999/data/a/b.jar");
  const std::string foreign = "공식 Modrinth HTTPS 다운로드 주소가 아니어서 설치를 중단했습니다.";
  EXPECT_EQ(error_of(check_market_download_url("http://cdn.example.test/a.jar")), foreign);
  EXPECT_EQ(error_of(check_market_download_url("https://other.example.test/a.jar")), foreign);
  // The whole host must match; beginning with the CDN's name is not enough.
  EXPECT_EQ(error_of(check_market_download_url("https://cdn.example.test.evil/a.jar")), foreign);
  EXPECT_EQ(error_of(check_market_download_url("not an address")), "마켓 다운로드 주소 형식이 올바르지 않습니다.");
  EXPECT_EQ(error_of(check_market_download_url("")), "마켓 다운로드 주소 형식이 올바르지 않습니다.");
}

}  // namespace
