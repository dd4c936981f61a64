/*
 * Fetches from small local services to pin down which addresses loopback_http_get accepts, how it
 * limits the body size and how it times out.
 */
#include "platform/loopback_http.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/local_http.h"

namespace {

using namespace std::chrono_literals;
using testing_support::http_reply;
using testing_support::LocalHttpServer;

// A local service that answers does so long before this, also on a loaded machine.
constexpr auto kAnswered = 30s;

TEST(LoopbackHttp, OnlyPlainHttpOnTheLoopbackAddressIsFetched) {
  LocalHttpServer service([](const testing_support::HttpRequest& r) { return http_reply(200, r.target); });
  const std::string port = std::to_string(service.port());
  for (const std::string& url : std::vector<std::string>{"http://localhost:" + port + "/", "https://127.0.0.1:" + port + "/",
                                "http://127.0.0.1.example:" + port + "/", "http://127.0.0.10:" + port + "/",
                                "http://127.0.0.1:" + port + "/a b", "http://127.0.0.1:" + port + "/\r\nX: y",
                                "http://127.0.0.1:99999/", "http://127.0.0.1:" + port + "@192.0.2.1/"}) {
    EXPECT_FALSE(platform::loopback_http_get(url, 900ms, 1024)) << url;
  }
  // The refusals must happen before connecting, so the service has seen nothing.
  EXPECT_TRUE(service.requests().empty());

  auto root = platform::loopback_http_get("http://127.0.0.1:" + port, kAnswered, 1024);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->status, 200);
  // The service echoes the request target, which shows that an address without a path asks for
  // "/".
  EXPECT_EQ(root->body, "/");
  auto query = platform::loopback_http_get("http://127.0.0.1:" + port + "/api/state?x=1", kAnswered, 1024);
  ASSERT_TRUE(query) << query.error();
  EXPECT_EQ(query->body, "/api/state?x=1");
}

TEST(LoopbackHttp, BodiesAboveTheLimitFailInEveryFraming) {
  const std::string body(2048, 'x');
  // The same 2048 bytes with the usual reply head, ended by closing the connection, and chunked,
  // where 800 is 2048 in hexadecimal. A check of a declared length alone would miss the last two.
  for (const std::string& reply : std::vector<std::string>{http_reply(200, body), "HTTP/1.1 200 OK\r\n\r\n" + body,
                                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" + body + "\r\n0\r\n\r\n"}) {
    LocalHttpServer service([&](const testing_support::HttpRequest&) { return reply; });
    std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/";
    auto small = platform::loopback_http_get(url, kAnswered, 1024);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), "response body too large");
    auto large = platform::loopback_http_get(url, kAnswered, 4096);
    ASSERT_TRUE(large) << large.error();
    EXPECT_EQ(large->body, body);
  }
}

TEST(LoopbackHttp, AServiceThatNeverAnswersRunsIntoTheTimeOut) {
  // An empty optional means that no reply is sent.
  LocalHttpServer silent([](const testing_support::HttpRequest&) { return std::optional<std::string>(); });
  auto reply = platform::loopback_http_get("http://127.0.0.1:" + std::to_string(silent.port()) + "/", 200ms, 1024);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "error reading response: operation timed out");
}

}  // namespace
