/*
 * Drives platform::HttpClient against local WebServer instances that the tests start and script
 * with routes, then checks both ends: the reply or error the client returns and the requests the
 * server recorded. A request goes out through fetch, which collects the body, or through send,
 * which hands the head and the body pieces to a sink. Failures are told apart by stage: Request up
 * to the head and for error statuses, Body for a transfer broken off after the head, Sink for a
 * refusal by the receiver. Error texts are compared whole, so a new wording in the client must be
 * matched here.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>

#include "support/web_server.h"

namespace {

using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using testing_support::WebReply;
using testing_support::WebServer;

// The default limit of 60 seconds is there for tests in which time plays no part; those about
// time-outs and cancelling pass their own.
HttpClient client(std::chrono::milliseconds total = std::chrono::seconds(60)) {
  platform::HttpClientOptions options;
  options.user_agent = "Quellorin/test (https://quellorin.test)";
  options.total_timeout = total;
  // Without this CA the certificate of an https WebServer does not verify, and a fetch ends as
  // "error sending request".
  options.ca_file = WebServer::ca_file();
  auto c = HttpClient::build(options);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

// Leaves the method at its default, which the first test sees arrive as GET. Tests that need
// another method, a body or a cancel flag change the returned request before sending it.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, GetCarriesAcceptAndUserAgentOnceAndCollectsTheBody) {
  WebServer server;
  server.route("GET", "/v2/purpur", testing_support::json_reply(R"({"versions":["1.21.4"]})"));
  auto c = client();
  auto reply = c.fetch(get(server.url("/v2/purpur?x=1")));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->head.status, 200);
  EXPECT_EQ(reply->body, R"({"versions":["1.21.4"]})");
  // The JSON text is 23 bytes long, so the length comes from the reply's header and agrees with
  // the collected body.
  EXPECT_EQ(reply->head.content_length, std::optional<std::uint64_t>(23));
  EXPECT_EQ(reply->head.url, server.url("/v2/purpur?x=1"));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "x=1");
  EXPECT_EQ(seen[0].header("user-agent"), "Quellorin/test (https://quellorin.test)");
  EXPECT_EQ(seen[0].header("accept"), "*/*");
  // The value alone would not show a header that was sent twice, so the count is checked as well.
  EXPECT_EQ(seen[0].header_count("accept"), 1u);
  EXPECT_EQ(seen[0].header_count("expect"), 0u);
}

TEST(HttpClient, PostSendsItsBodyAndHeaders) {
  WebServer server;
  server.route("POST", "/graphql", testing_support::json_reply("{}"));
  auto c = client();
  HttpRequest r = get(server.url("/graphql"));
  r.method = "POST";
  r.headers = {{"content-type", "application/json"}};
  r.body = std::string(3000, 'q');  // above the size at which libcurl would wait for "100 Continue"
  ASSERT_TRUE(c.fetch(r).has_value());
  // Copies the recorded request out of the list, so it does not depend on how long the list lives.
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, std::string(3000, 'q'));
  EXPECT_EQ(seen.header("content-type"), "application/json");
}

// An error status makes fetch fail although a complete answer came back. A 4xx reads as a client
// error and a 5xx as a server error, and the page's own body stays out of the text.
TEST(HttpClient, ErrorStatusesNameCodePhraseAndTheAnsweringUrl) {
  WebServer server;
  server.route("GET", "/missing", testing_support::status_reply(404, "<html>gone</html>", "text/html"));
  server.route("GET", "/broken", testing_support::status_reply(500));
  server.route("GET", "/busy", testing_support::status_reply(503));
  server.route("GET", "/moved", testing_support::redirect_reply("/missing", 301));
  auto c = client();
  struct Case {
    std::string path, text;
  } cases[] = {
      {"/missing", "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")"},
      {"/broken", "HTTP status server error (500 Internal Server Error) for url (" + server.url("/broken") + ")"},
      {"/busy", "HTTP status server error (503 Service Unavailable) for url (" + server.url("/busy") + ")"},
      // After a redirect the URL is the one that gave the failing answer.
      {"/moved", "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")"},
  };
  for (const auto& k : cases) {
    auto reply = c.fetch(get(server.url(k.path)));
    ASSERT_FALSE(reply.has_value()) << k.path;
    // The stage is Request, the same as for a failed connection; callers that must tell the two
    // apart need the status number, not the stage.
    EXPECT_EQ(reply.error().stage, HttpError::Stage::Request);
    EXPECT_EQ(reply.error().text, k.text);
  }
}

// An empty phrase falls back to the standard one for the code, while a phrase from the reply wins
// even if it is unusual. 499 has no standard phrase, so the placeholder appears, but the class
// still follows from the first digit.
TEST(HttpClient, StatusDescriptionPrefersTheRepliesOwnPhrase) {
  EXPECT_EQ(platform::http_status_description(404, ""), "HTTP status client error (404 Not Found)");
  EXPECT_EQ(platform::http_status_description(404, "Nope"), "HTTP status client error (404 Nope)");
  EXPECT_EQ(platform::http_status_description(502, "Bad Gateway"), "HTTP status server error (502 Bad Gateway)");
  EXPECT_EQ(platform::http_status_description(499, ""), "HTTP status client error (499 <unknown status code>)");
}

TEST(HttpClient, RedirectsAreFollowedUpToTen) {
  WebServer server;
  // Hop n redirects to hop n-1, so the number in the path is the number of redirects needed to
  // reach /hop/0: /hop/10 sits exactly on the limit and /hop/11 one above it.
  for (int i = 1; i <= 11; ++i) {
    server.route("GET", "/hop/" + std::to_string(i), testing_support::redirect_reply("/hop/" + std::to_string(i - 1)));
  }
  server.route("GET", "/hop/0", testing_support::json_reply("[]"));
  auto c = client();
  auto ten = c.fetch(get(server.url("/hop/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error().text;
  EXPECT_EQ(ten->head.url, server.url("/hop/0"));
  EXPECT_EQ(ten->body, "[]");

  auto eleven = c.fetch(get(server.url("/hop/11")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().stage, HttpError::Stage::Request);
  // Ten redirects lead from /hop/11 to /hop/1. The answer of /hop/1 would be the eleventh, so it
  // is the URL named in the error, not the one first asked for.
  EXPECT_EQ(eleven.error().text, "error following redirect for url (" + server.url("/hop/1") + ")");
}

// The scheme is checked in two places, for the address the caller gives and for each redirect
// target, and the two fail with different texts.
TEST(HttpClient, HttpsOnlyAlsoOnRedirects) {
  WebServer server;
  WebServer plain(WebServer::Scheme::Http);
  // The plain server has a working route, so a client that did go there would get a good reply and
  // the test would fail.
  plain.route("GET", "/jar", testing_support::text_reply("plain"));
  server.route("GET", "/down", testing_support::redirect_reply(plain.url("/jar")));
  auto c = client();
  auto redirected = c.fetch(get(server.url("/down")));
  ASSERT_FALSE(redirected.has_value());
  // The text names the page that sent the redirect, not the http address it pointed to.
  EXPECT_EQ(redirected.error().text, "error following redirect for url (" + server.url("/down") + ")");

  auto direct = c.fetch(get(plain.url("/jar")));
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().stage, HttpError::Stage::Request);
  EXPECT_EQ(direct.error().text, "builder error for url (" + plain.url("/jar") + ")");
  // Looked at after both attempts, so it proves that neither the redirect nor the direct address
  // put a request on the wire.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpClient, SendingFailuresNameTheUrl) {
  // Declared outside the block because the address must outlive the server it was taken from.
  std::string url;
  {
    WebServer gone;
    url = gone.url("/v2/versions/game");
  }  // nothing listens there any more
  auto c = client();
  auto refused = c.fetch(get(url));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().stage, HttpError::Stage::Request);
  EXPECT_EQ(refused.error().text, "error sending request for url (" + url + ")");

  // A certificate of an unknown CA is a sending failure too.
  WebServer server;
  server.route("GET", "/x", testing_support::json_reply("{}"));
  platform::HttpClientOptions untrusting;
  // The file exists but does not hold the test CA. Building the client still succeeds, and the
  // distrust shows only when a connection is made.
  untrusting.ca_file = std::filesystem::path(QUELLORIN_TEST_SOURCE_DIR) / "CMakeLists.txt";
  auto strict = HttpClient::build(untrusting);
  ASSERT_TRUE(strict.has_value());
  auto tls = strict->fetch(get(server.url("/x")));
  ASSERT_FALSE(tls.has_value());
  EXPECT_EQ(tls.error().text, "error sending request for url (" + server.url("/x") + ")");
}

// One total limit covers the whole transfer; which stage is reported depends on whether the head
// had arrived when it ran out.
TEST(HttpClient, TimeOutBeforeTheHeadIsASendingFailureAfterItABodyFailure) {
  WebServer server;
  WebReply slow_head = testing_support::json_reply("{}");
  // The pauses outlast the limit by far, and the limit leaves a loaded machine ample time for the
  // TLS handshake and a head that is not held back.
  slow_head.head_delay = std::chrono::seconds(60);
  server.route("GET", "/slow-head", slow_head);
  WebReply slow_body = testing_support::json_reply(std::string(100, 'x'));
  // The head goes out at once and the 100 bytes follow in ten pieces a minute apart, so the limit
  // of 3 seconds falls inside the body.
  slow_body.chunked = true;
  slow_body.piece_size = 10;
  slow_body.piece_delay = std::chrono::seconds(60);
  server.route("GET", "/slow-body", slow_body);
  auto c = client(std::chrono::seconds(3));
  auto head = c.fetch(get(server.url("/slow-head")));
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().stage, HttpError::Stage::Request);
  EXPECT_EQ(head.error().text, "error sending request for url (" + server.url("/slow-head") + ")");
  auto body = c.fetch(get(server.url("/slow-body")));
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().stage, HttpError::Stage::Body);
  // A body failure has one fixed text without the URL, unlike failures before the head.
  EXPECT_EQ(body.error().text, "request or response body error");
}

TEST(HttpClient, BodiesOfEveryShape) {
  WebServer server;
  WebReply chunked = testing_support::text_reply("abcdefghij");
  chunked.chunked = true;
  // Ten bytes in pieces of three arrive as 3, 3, 3 and 1, and the client must join them in order.
  // A chunked reply declares no length, hence the nullopt below.
  chunked.piece_size = 3;
  server.route("GET", "/chunked", chunked);
  server.route("GET", "/empty", testing_support::status_reply(204));
  WebReply short_body = testing_support::text_reply("12345");
  // Promises a billion bytes and delivers five. The shortfall must come out as a failure, since a
  // cut-off body returned as success would look complete to the caller.
  short_body.declared_length = 1'000'000'000;
  server.route("GET", "/short", short_body);
  auto c = client();

  auto a = c.fetch(get(server.url("/chunked")));
  ASSERT_TRUE(a.has_value()) << a.error().text;
  EXPECT_EQ(a->body, "abcdefghij");
  EXPECT_EQ(a->head.content_length, std::nullopt);

  auto b = c.fetch(get(server.url("/empty")));
  ASSERT_TRUE(b.has_value()) << b.error().text;
  EXPECT_EQ(b->head.status, 204);
  EXPECT_EQ(b->body, "");

  auto s = c.fetch(get(server.url("/short")));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().stage, HttpError::Stage::Body);
  EXPECT_EQ(s.error().text, "request or response body error");
}

// A sink gets the head first and then the body piece by piece. An error returned from a callback
// ends the transfer, and its text reaches the caller unchanged under the stage Sink.
TEST(HttpClient, ASinkSeesTheDeclaredLengthAndMayRefuse) {
  struct Refusing : platform::HttpBodySink {
    std::optional<std::uint64_t> declared;
    int pieces = 0;
    std::expected<void, std::string> head(const platform::HttpReplyHead& h) override {
      declared = h.content_length;
      return {};
    }
    std::expected<void, std::string> piece(std::string_view) override {
      // The first piece is accepted and the second refused, so the refusal comes in the middle of
      // a running body.
      if (++pieces == 2) return std::unexpected(std::string("too big"));
      return {};
    }
  };
  WebServer server;
  WebReply big = testing_support::text_reply("");
  // Large enough to arrive in more than one piece, without which the refusal would never happen.
  big.filler_bytes = 10'000'000;
  server.route("GET", "/big", big);
  auto c = client();
  Refusing sink;
  auto sent = c.send(get(server.url("/big")), sink);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().stage, HttpError::Stage::Sink);
  EXPECT_EQ(sent.error().text, "too big");
  EXPECT_EQ(sink.declared, std::optional<std::uint64_t>(10'000'000));
  // Still two after send has returned: no piece is delivered once the sink has refused.
  EXPECT_EQ(sink.pieces, 2);
}

// Checks the test server itself with a separate client, httplib, because HttpClient refuses plain
// http addresses.
TEST(WebServer, PlainModeServesAndRecords) {
  WebServer plain(WebServer::Scheme::Http);
  plain.route("GET", "/status", testing_support::json_reply(R"({"online":2})"));
  ASSERT_TRUE(plain.base_url().starts_with("http://127.0.0.1:"));
  httplib::Client c("127.0.0.1", plain.port());
  auto res = c.Get("/status?full=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"online":2})");
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0].query, "full=1");
}

}  // namespace

namespace {

// With follow_redirects off a 301 counts as success and is handed to the caller, while a 404
// remains an error whose status field holds the number.
TEST(HttpClient, WithoutRedirectsA3xxIsTheAnswerAndErrorStatusesCarryTheirNumber) {
  WebServer server;
  // A second server on another loopback address, so that a redirect followed by mistake would
  // leave a trace in its own request list.
  WebServer other(WebServer::Scheme::Https, "127.0.0.4");
  other.route("GET", "/target", testing_support::json_reply("{}"));
  server.route("GET", "/moved", testing_support::redirect_reply(other.url("/target"), 301));
  server.route("GET", "/missing", testing_support::status_reply(404, "no", "text/plain"));
  platform::HttpClientOptions options;
  options.user_agent = "Quellorin/test";
  options.ca_file = WebServer::ca_file();
  options.follow_redirects = false;
  auto c = HttpClient::build(options);
  ASSERT_TRUE(c);
  auto moved = c->fetch(get(server.url("/moved")));
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(moved->head.status, 301);
  // Must come before the direct fetch at the end, which does add a request to this server.
  EXPECT_TRUE(other.requests().empty());
  auto missing = c->fetch(get(server.url("/missing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().stage, HttpError::Stage::Request);
  // The same client still follows nothing and reaches the other loopback host by its own address.
  auto direct = c->fetch(get(other.url("/target")));
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_EQ(direct->head.url, "https://127.0.0.4:" + std::to_string(other.port()) + "/target");
}

}  // namespace

namespace {

// A transfer that is no longer needed ends as failed once its flag is raised: before its head
// (the flag raised already) and while its body is still coming (raised at the first piece, with
// the next piece minutes away).
TEST(HttpClient, ACancelledTransferEndsAsFailed) {
  // Raises the flag but accepts the piece. Returning an error here would end the transfer under
  // the stage Sink and hide whether the flag has any effect. The sink keeps a reference, so the
  // flag must outlive it.
  struct Cancelling : platform::HttpBodySink {
    std::atomic<bool>& flag;
    explicit Cancelling(std::atomic<bool>& f) : flag(f) {}
    std::expected<void, std::string> piece(std::string_view) override {
      flag = true;
      return {};
    }
  };
  WebServer server;
  WebReply slow = testing_support::text_reply(std::string(100, 'x'));
  slow.chunked = true;
  slow.piece_size = 10;
  slow.piece_delay = std::chrono::minutes(5);
  server.route("GET", "/slow", slow);
  // The limit is far longer than the pause between pieces, so a prompt end comes from the flag and
  // not from a time-out.
  auto c = client(std::chrono::minutes(30));

  std::atomic<bool> raised{true};
  HttpRequest before = get(server.url("/slow"));
  // The request holds only a pointer to the flag, so the flag must live until fetch returns.
  before.cancel = &raised;
  auto refused = c.fetch(before);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().stage, HttpError::Stage::Request);

  std::atomic<bool> flag{false};
  HttpRequest during = get(server.url("/slow"));
  during.cancel = &flag;
  Cancelling sink(flag);
  auto stopped = c.send(during, sink);
  ASSERT_FALSE(stopped.has_value());
  // Body, because the head and the first piece had arrived before the flag went up. The text is
  // the same as for a time-out in the body.
  EXPECT_EQ(stopped.error().stage, HttpError::Stage::Body);
  EXPECT_EQ(stopped.error().text, "request or response body error");
}

}  // namespace
