// Web addresses: parts, normalised text, references resolved against a base, form encoding.

#include "platform/url.h"

#include <gtest/gtest.h>

namespace {

using platform::parse_url;

// Scheme and host become lower case, user information keeps its case, and the dot segments fold:
// /a/./b/../c.jar gives /a/c.jar.
TEST(Url, PartsAndNormalisedText) {
  auto url = parse_url("HTTPS://User:Pw@CDN.Example.COM:443/a/./b/../c.jar?x=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "cdn.example.com");
  // 443 is the default port for https, so it is dropped, while 8443 below is kept.
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_TRUE(url->has_user_info);
  EXPECT_EQ(url->text, "https://User:Pw@cdn.example.com/a/c.jar?x=1#f");

  auto plain = parse_url("https://127.0.0.3:8443");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, 8443);
  EXPECT_FALSE(plain->has_user_info);
  EXPECT_EQ(plain->text, "https://127.0.0.3:8443/");
  EXPECT_TRUE(parse_url("https://user@host.test/")->has_user_info);
  EXPECT_EQ(parse_url("http://host.test/x")->scheme, "http");

  for (const char* bad : {"", "not an address", "/relative/path", "https://", "https://host:99999/", "https://a b/"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
}

// The base's last segment is dropped first: ../b/x.jar starts from /data/a/ and gives
// /data/b/x.jar. A reference starting with // takes only the scheme from the base.
TEST(Url, ReferencesResolveAgainstTheBase) {
  auto base = *parse_url("https://cdn.test/data/a/file.jar");
  EXPECT_EQ(platform::resolve_url(base, "/other")->text, "https://cdn.test/other");
  EXPECT_EQ(platform::resolve_url(base, "../b/x.jar")->text, "https://cdn.test/data/b/x.jar");
  EXPECT_EQ(platform::resolve_url(base, "https://Elsewhere.test/y")->host, "elsewhere.test");
  EXPECT_EQ(platform::resolve_url(base, "//gh.test/z")->text, "https://gh.test/z");
}

// A space becomes +, and only * - . _ stay among the signs shown; ~ is encoded. 가 is three bytes
// in UTF-8, so it gives three escapes.
TEST(Url, FormEncoding) {
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"query", "chest shop"}, {"facets", R"([["a:b"]])"}, {"k", "~*-._&=+/가"}, {"empty", ""}};
  EXPECT_EQ(platform::form_encode(pairs),
            "query=chest+shop&facets=%5B%5B%22a%3Ab%22%5D%5D&k=%7E*-._%26%3D%2B%2F%EA%B0%80&empty=");
}

}  // namespace
