/*
 * Performs HTTPS requests on a reused curl easy handle and hands each answer to a sink. `send`
 * sets the options afresh, then curl calls back during the transfer: header lines build up the
 * current answer in a `Transfer`, redirect answers are passed over, and the head of the final one
 * goes to the sink before its body pieces. A 400–599 status or a refusing sink leaves its error in
 * `Transfer::stop`, which outranks curl's own result code. `fetch` is `send` with a sink that
 * collects in memory.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>

#include "common/text.h"
#include "platform/http_client.h"

namespace platform {

namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kBodyError = "request or response body error";

std::string sending_error(std::string_view url) { return fmt::format("error sending request for url ({})", url); }
std::string redirect_error(std::string_view url) { return fmt::format("error following redirect for url ({})", url); }

// The static is initialised once, even with several threads arriving together, and its result is
// kept: after a failure, later builds fail too.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// During a redirect chain this is the address of the current hop. curl owns the string, hence the
// copy.
std::string effective_url(CURL* curl) {
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  return url ? std::string(url) : std::string();
}

// One answer's worth of state; curl reports every answer of a redirect chain in turn.
struct Transfer {
  CURL* curl;
  HttpBodySink* sink;
  std::string request_url;
  bool follow_redirects = true;
  int status = 0;
  std::string reason;
  HttpHeaders headers;
  std::string answer_url;  // the address whose answer is being read
  // Set once a head has been judged, accepted or not, so that a later blank line, such as the one
  // after trailers, dispatches nothing.
  bool head_done = false;
  std::optional<HttpError> stop;

  // Tells whether the answer just read ends the chain. Interim 1xx answers do not, nor does a 3xx
  // with a location while redirects are followed: a 302 with one is passed over, a 302 without one
  // or a 304 is final. Comparing with lower-case names works because `on_header` stores them so.
  bool final_answer() const {
    if (status >= 100 && status < 200) return false;
    if (follow_redirects && status >= 300 && status < 400 && status != 304) {
      for (const auto& [name, value] : headers) {
        if (name == "location") return false;  // curl follows it
      }
    }
    return true;
  }

  // With a transfer encoding the encoding marks the end of the body, so a declared length is
  // disregarded. Otherwise the first value that is a whole number counts: "1024" gives 1024, while
  // "12ab" is not read to its end and is skipped.
  std::optional<std::uint64_t> content_length() const {
    for (const auto& [name, value] : headers) {
      if (name == "transfer-encoding") return std::nullopt;
    }
    for (const auto& [name, value] : headers) {
      if (name != "content-length") continue;
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) return n;
    }
    return std::nullopt;
  }

  // The head of the final answer: a status failure, or the sink's turn.
  bool dispatch_head() {
    head_done = true;
    if (status == 0) {
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      status = static_cast<int>(code);
    }
    if (answer_url.empty()) answer_url = effective_url(curl);
    // An error status never reaches the sink: the false return makes the calling callback abort
    // the transfer.
    if (status >= 400 && status <= 599) {
      stop = HttpError{HttpError::Stage::Request,
                       fmt::format("{} for url ({})", http_status_description(status, reason), answer_url), status};
      return false;
    }
    HttpReplyHead head{status, reason, answer_url, content_length(), headers};
    if (auto ok = sink->head(head); !ok) {
      stop = HttpError{HttpError::Stage::Sink, ok.error()};
      return false;
    }
    return true;
  }
};

// "HTTP/1.1 404 Not Found" → 404 and "Not Found"; "HTTP/2 200" → 200 and "".
void read_status_line(std::string_view line, Transfer& t) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  int code = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
  if (ec != std::errc()) return;
  t.status = code;
  // `end` sits just past the digits: from "404 Not Found" three characters go, then one space,
  // which leaves the reason.
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  t.reason = std::string(rest);
  // A status line opens a new answer. Without clearing, the content length of a redirect could be
  // taken for that of the answer after it.
  t.headers.clear();
}

// curl calls this for each complete header line, the status line and the closing blank line
// included. A return other than `n` makes it abort.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (line.ends_with('\r') || line.ends_with('\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    read_status_line(line, t);
    // Noted for each answer, so that `send` can name the hop that asked for a redirect which then
    // failed.
    t.answer_url = effective_url(t.curl);
  } else if (line.empty()) {
    if (!t.head_done && t.final_answer() && !t.dispatch_head()) return 0;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t.headers.emplace_back(common::ascii_lower(line.substr(0, colon)),
                           std::string(common::trim(line.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Normally the blank line has dispatched the head already; this catches an answer that
  // `final_answer` took for a redirect but whose body curl delivers all the same.
  if (!t.head_done && !t.dispatch_head()) return 0;
  if (t.stop) return 0;
  if (auto ok = t.sink->piece(std::string_view(data, n)); !ok) {
    t.stop = HttpError{HttpError::Stage::Sink, ok.error()};
    return 0;
  }
  return n;
}

// Also called about once a second while nothing arrives.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  // A non-zero return makes curl abort; `send` then reports a Request failure before the head and
  // a Body failure after it.
  return cancel->load() ? 1 : 0;
}

}  // namespace

std::expected<void, std::string> CappedBody::head(const HttpReplyHead& head) {
  if (head.content_length && *head.content_length > limit_.bytes) return std::unexpected(limit_.too_large);
  reply_head = head;
  return {};
}

std::expected<void, std::string> CappedBody::piece(std::string_view bytes) {
  // While `body` grows only here it stays within the limit, so the subtraction cannot wrap,
  // whereas a sum of sizes could. With a limit of 10 and 8 held, a piece of 2 fits and one of 3 is
  // refused whole.
  if (bytes.size() > limit_.bytes - body.size()) return std::unexpected(limit_.too_large);
  body.append(bytes);
  return {};
}

struct HttpClient::Impl {
  HttpClientOptions options;
  CURL* curl = nullptr;
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where `Impl` is complete, because `unique_ptr` must be able to delete it. A
// moved-from client holds no `Impl` and must not send.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;


std::expected<HttpClient, std::string> HttpClient::build(HttpClientOptions options) {
  if (!global_init()) return std::unexpected(std::string(kBuilderError));
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->curl = curl_easy_init();
  if (!impl->curl) return std::unexpected(std::string(kBuilderError));
  return HttpClient(std::move(impl));
}

std::expected<void, HttpError> HttpClient::send(const HttpRequest& request, HttpBodySink& sink) {
  // Only the scheme is ours to check; libcurl refuses every other protocol itself as well.
  if (!request.url.starts_with("https://")) {
    return std::unexpected(HttpError{HttpError::Stage::Request, fmt::format("builder error for url ({})", request.url)});
  }
  CURL* curl = impl_->curl;
  const HttpClientOptions& o = impl_->options;
  // Drops the last request's options, with their pointers to a `Transfer` and header list that are
  // gone, but keeps open connections for reuse.
  curl_easy_reset(curl);

  Transfer t{curl, &sink, request.url, o.follow_redirects};
  curl_slist* headers = curl_slist_append(nullptr, "accept: */*");
  // Without this, libcurl holds larger POST bodies back for a "100 Continue" first.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  }
  // curl keeps only a pointer to the list, so it must live until the transfer is over; this owner
  // frees it on every return.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, curl_slist_free_all);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, o.max_redirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(request.total_timeout.value_or(o.total_timeout).count()));
  // Keeps curl from using signals for time-outs, which would not suit requests on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A proxy's "200 Connection established" would otherwise pass for the service's own answer.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (o.ca_file) {
    // A CA file alone still leaves the system's CA folder trusted; clear it.
    curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    // The size goes first: `COPYPOSTFIELDS` then copies that many bytes, so a body with a zero
    // byte is not cut short there.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (o.http_1_1) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (request.cancel) {
    // curl calls the transfer-info function only while progress reporting is on, which is what 0
    // means here.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(const_cast<std::atomic<bool>*>(request.cancel)));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(curl);
  // Checked before `rc`, where a refusal by a callback shows only as a general curl error.
  if (t.stop) return std::unexpected(*t.stop);
  if (rc != CURLE_OK) {
    if (t.head_done) return std::unexpected(HttpError{HttpError::Stage::Body, std::string(kBodyError)});
    if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL) {
      // The answer that asked for the redirect is the one that failed.
      std::string url = t.answer_url.empty() ? effective_url(curl) : t.answer_url;
      return std::unexpected(HttpError{HttpError::Stage::Request, redirect_error(url)});
    }
    return std::unexpected(HttpError{HttpError::Stage::Request, sending_error(effective_url(curl))});
  }
  // A transfer can succeed with no head dispatched and no body to trigger it; the answer is judged
  // here so the sink still gets its head.
  if (!t.head_done && !t.dispatch_head()) return std::unexpected(*t.stop);
  return {};
}

std::expected<HttpReply, HttpError> HttpClient::fetch(const HttpRequest& request, const BodyLimit& limit) {
  CappedBody sink(limit);
  if (auto sent = send(request, sink); !sent) return std::unexpected(sent.error());
  return HttpReply{std::move(sink.reply_head), std::move(sink.body)};
}

// The phrases are string literals, so the returned view stays valid for good.
std::string_view standard_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string http_status_description(int status, std::string_view reason) {
  std::string_view kind = status >= 500 ? "server" : "client";
  // 404 without a reason gives "HTTP status client error (404 Not Found)", 503 with "Busy" gives
  // "HTTP status server error (503 Busy)", and 520 without one falls back to "<unknown status
  // code>".
  std::string_view phrase = reason.empty() ? standard_reason_phrase(status) : reason;
  return fmt::format("HTTP status {} error ({:03} {})", kind, status, phrase);
}

}  // namespace platform
