#pragma once

// A local web service for tests: HTTPS on a loopback address with a certificate of a test CA made at test
// time (or plain HTTP), on a port of its own. Routes answer with scripted replies in each real
// service's shape, including faults (error statuses, odd bodies, redirects, lengths that lie, slow
// bodies); every request is recorded.
//
//   testing_support::WebServer server;
//   server.route("GET", "/v2/purpur", testing_support::json_reply(R"({"versions":["1.21.4"]})"));
//   ... point the program at server.base_url() and trust WebServer::ca_file() ...
//   EXPECT_EQ(server.requests().at(0).path, "/v2/purpur");

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw text after '?', empty when none
  // The query decoded as a form ("+" a blank, %XX a byte), pairs in their order.
  std::vector<std::pair<std::string, std::string>> query_pairs;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first value of a header (name in any case), or "" when absent.
  std::string header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct WebReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Zero bytes sent after `body` without ever being held in memory (large downloads).
  std::uint64_t filler_bytes = 0;
  // Sent in chunks, with no declared length.
  bool chunked = false;
  // The length declared in "Content-Length" instead of the real one; when it is longer, the
  // connection is closed after the real body.
  std::optional<std::uint64_t> declared_length;
  std::size_t piece_size = 64 * 1024;
  // Pause before the head, and between pieces of the body.
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds piece_delay{0};
};

WebReply json_reply(std::string body, int status = 200);
WebReply text_reply(std::string body, std::string content_type = "text/plain; charset=utf-8");
WebReply status_reply(int status, std::string body = "", std::string content_type = "text/plain");
WebReply redirect_reply(std::string location, int status = 302);

class WebServer {
 public:
  enum class Scheme { Https, Http };
  // `address` is one of 127.0.0.1 to 127.0.0.6, each a host of its own for the program's host
  // checks; the test certificate names all six.
  explicit WebServer(Scheme scheme = Scheme::Https, std::string address = "127.0.0.1");
  // On a fixed port of 127.0.0.1 (a program whose address is built in); throws when it is taken.
  WebServer(Scheme scheme, std::uint16_t port);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // "https://ADDRESS:PORT" (no slash at the end).
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }
  std::uint16_t port() const;
  const std::string& address() const;

  // The test CA that signs the server's certificate (made once per test process).
  static const std::filesystem::path& ca_file();

  // Answers (method, path) with a reply; a later route for the same pair replaces the earlier.
  // Unrouted requests get 404 "Not Found".
  void route(std::string method, std::string path, WebReply reply);
  void route(std::string method, std::string path, std::function<WebReply(const RecordedRequest&)> reply);

  std::vector<RecordedRequest> requests() const;

  // Every later reply waits this long before its head (beside its own `head_delay`): the round
  // trip and first byte of a real network, for benchmarks that should measure as users see them.
  void set_reply_delay(std::chrono::milliseconds delay);

 private:
  WebServer(Scheme scheme, std::string address, std::uint16_t port);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A reply held back: the first request for it waits, once it has arrived, until `release` (or the
// end of this object) lets it answer; later requests are answered at once. It holds an operation
// mid-way so that a test can start a second one on the same server.
//
//   HeldReply held(text_reply(jar, "application/java-archive"));
//   server.route("GET", "/files/core.jar", held.handler());
//   auto first = std::async(std::launch::async, [&] { return app.invoke("update_core", args); });
//   held.wait_until_asked();
//   ... the second operation ...
//   held.release();
class HeldReply {
 public:
  explicit HeldReply(WebReply reply);
  ~HeldReply();
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  std::function<WebReply(const RecordedRequest&)> handler() const;
  void wait_until_asked() const;
  void release() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Replies that answer in the reverse of their order: reply i waits until every later one has
// answered (at most `patience`), so a client that asks for them all at once receives them last
// first, while one that asks one after another waits `patience` for each.
//
//   ReverseOrderReplies replies({text_reply(a), text_reply(b), text_reply(c)});
//   for (i …) server.route("GET", paths[i], replies.handler(i));
//   ... EXPECT_EQ(replies.answered(), (std::vector<std::size_t>{2, 1, 0}));
class ReverseOrderReplies {
 public:
  explicit ReverseOrderReplies(std::vector<WebReply> replies, std::chrono::milliseconds patience = std::chrono::seconds(20));

  std::function<WebReply(const RecordedRequest&)> handler(std::size_t index) const;
  // The indices in the order they answered.
  std::vector<std::size_t> answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testing_support
