#pragma once

// The one HTTPS client (libcurl behind it). HTTPS only, also on every redirect; time-outs and the
// redirect limit are fixed when the client is built. Replies arrive through a sink, piece by piece,
// so a caller can stream a large body to disk or collect a small one in memory.
//
// Failure descriptions follow one wording, whatever libcurl said:
//   "builder error"                                              the client could not be set up
//   "error sending request for url (URL)"                        no connection, TLS, time-out before the reply
//   "error following redirect for url (URL)"                     too many redirects, or one to a non-HTTPS address
//   "HTTP status client error (404 Not Found) for url (URL)"     status 400–499 (500–599: "server error")
//   "request or response body error"                             the body broke off (no URL)
// URL is the address of the answer that failed, after redirects.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15'000};
  // From sending the request to the last byte of the body, redirects included.
  std::chrono::milliseconds total_timeout{180'000};
  long max_redirects = 10;
  // When false, a 3xx answer is the final answer and reaches the sink like any other.
  bool follow_redirects = true;
  // When set, only this CA file is trusted (the system's store is not consulted).
  std::optional<std::filesystem::path> ca_file;
  // HTTP/1.1 only, so that clients running side by side each keep a connection of their own.
  bool http_1_1 = false;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  HttpHeaders headers;  // beside "accept: */*" and the user agent, which every request carries
  std::optional<std::string> body;
  // Replaces the client's whole-request time-out for this request (a chain of requests that
  // shares one budget).
  std::optional<std::chrono::milliseconds> total_timeout;
  // When given, the transfer ends as failed within about a second of the flag turning true (set
  // from another thread, for transfers that are no longer needed).
  const std::atomic<bool>* cancel = nullptr;
};

// The head of the answer that ends the redirects (or the first answer, when redirects are not
// followed): its status is below 400 or above 599.
struct HttpReplyHead {
  int status = 0;
  std::string reason;  // as the server sent it; may be empty
  std::string url;     // the address that gave this answer
  std::optional<std::uint64_t> content_length;  // the declared body length, when declared
  HttpHeaders headers;  // names in lower case, in arrival order
};

struct HttpError {
  enum class Stage {
    Request,  // sending, redirects or the reply status; the text names the URL
    Body,     // the body broke off after the head; the text stands alone
    Sink,     // the sink refused; the text is the sink's own
  };
  Stage stage;
  std::string text;
  // The status of a 400–599 answer that ended the request; none for other failures.
  std::optional<int> status;
};

// Receives one answer. Either call may refuse with a text, which stops the transfer at once.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Called once, before the first piece (also for an empty body).
  virtual std::expected<void, std::string> head(const HttpReplyHead&) { return {}; }
  virtual std::expected<void, std::string> piece(std::string_view bytes) = 0;
};

struct HttpReply {
  HttpReplyHead head;
  std::string body;
};

// The most a body collected in memory may hold (no limit unless set), and the text that refuses more.
struct BodyLimit {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  std::string too_large;
};

// Collects one answer in memory. A body past the limit, as its head declares it or as it arrives,
// is refused with the limit's text; an endless body stops one piece past the limit, before it is
// held. A caller with more to check in the head does so before `CappedBody::head`.
class CappedBody : public HttpBodySink {
 public:
  explicit CappedBody(BodyLimit limit) : limit_(std::move(limit)) {}
  std::expected<void, std::string> head(const HttpReplyHead& head) override;
  std::expected<void, std::string> piece(std::string_view bytes) override;

  HttpReplyHead reply_head;
  std::string body;

 private:
  BodyLimit limit_;
};

class HttpClient {
 public:
  // Fails only when libcurl cannot be set up: "builder error".
  static std::expected<HttpClient, std::string> build(HttpClientOptions options);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // One request on this thread; a client serves one request at a time.
  std::expected<void, HttpError> send(const HttpRequest& request, HttpBodySink& sink);

  // The same, the whole body collected in memory. A body past the limit, as its head declares it
  // or as it arrives, stops the transfer at once: a Sink failure with the limit's text.
  std::expected<HttpReply, HttpError> fetch(const HttpRequest& request, const BodyLimit& limit = {});


 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "HTTP status client error (404 Not Found)" and the like for a status of 400–599: the reply's own
// reason phrase, or the standard one when the reply gave none.
std::string http_status_description(int status, std::string_view reason);

// The standard reason phrase of a status code; "<unknown status code>" for codes without one.
std::string_view standard_reason_phrase(int status);

}  // namespace platform
