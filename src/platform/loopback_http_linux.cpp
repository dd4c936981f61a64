/*
 * Runs one blocking GET over a non-blocking socket: the URL is checked and split, the request is
 * sent, and received bytes gather in one buffer. After each read the whole buffer is parsed again
 * from its start, so the parser keeps no state between reads and answers with need more, done or
 * failed. One deadline, fixed at entry, bounds connecting, sending and receiving together.
 * Problems travel as text up to the caller.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "platform/posix_fd.h"
#include "platform/loopback_http.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1";
// Bounds a head whose closing empty line has not arrived yet; it is also part of the cap on raw
// bytes in the receive loop.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string os_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

struct Target {
  std::uint16_t port = 80;
  std::string path = "/";
};

// Splits by hand what follows the fixed prefix: ":8123/a" gives port 8123 and path "/a". Another
// scheme or host name, "localhost" included, gives nullopt.
std::optional<Target> parse_url(std::string_view url) {
  if (!url.starts_with(kLoopbackPrefix)) return std::nullopt;
  std::string_view rest = url.substr(kLoopbackPrefix.size());
  Target target;
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    std::size_t end = rest.find('/');
    std::string_view digits = rest.substr(0, end);
    unsigned port = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The number must use up all the digits' text, so "80x" is refused, as are an empty port and
    // 65536.
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || port > 65535) return std::nullopt;
    target.port = static_cast<std::uint16_t>(port);
    // Without a slash `end` is npos, and substr(npos) would throw; the empty rest keeps the
    // default path.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (rest.empty()) return target;
  if (!rest.starts_with('/')) return std::nullopt;  // "http://127.0.0.1.evil/…" and the like
  for (char c : rest) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;  // no header injection
  }
  target.path = std::string(rest);
  return target;
}


// Waits for `events` until the deadline; an error text when it passes or poll fails.
std::optional<std::string> wait_for(int fd, short events, Clock::time_point deadline) {
  // The time left is computed anew on each turn, so a signal that interrupts poll cannot extend
  // the wait. Less than a whole millisecond left counts as timed out.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return "operation timed out";
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    // An error or hang-up on the socket also ends the wait here; the caller's next socket call
    // brings it to light.
    if (rc > 0) return std::nullopt;
    if (rc == 0) return "operation timed out";
    if (errno != EINTR) return os_text(errno);
  }
}

// The reply as far as it has arrived.
struct Parsed {
  // NeedMore is the default, so returning an untouched or partly filled value asks for more bytes;
  // `reply` counts only with Done, `error` only with Failed.
  enum State { NeedMore, Done, Failed } state = NeedMore;
  LoopbackReply reply;
  std::string error;
};

Parsed failed(std::string text) { return {Parsed::Failed, {}, std::move(text)}; }

// Accepts only text that is a number from end to end: "1f" in base 16 gives 31, while empty text,
// a sign, trailing characters or an overflow give nullopt.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decodes a chunked body; NeedMore until the last chunk and the trailer's end have arrived.
Parsed decode_chunks(std::string_view data, std::size_t max_body) {
  Parsed out;
  std::size_t at = 0;
  for (;;) {
    std::size_t line_end = data.find("\r\n", at);
    if (line_end == std::string_view::npos) return out;
    std::string_view line = data.substr(at, line_end - at);
    // Chunk extensions are dropped: "1a;x=y" is read as 1a, which is 26 bytes.
    line = line.substr(0, line.find(';'));
    auto size = parse_size(common::trim(line), 16);
    if (!size) return failed("invalid chunk size");
    at = line_end + 2;
    if (*size == 0) {
      // Trailer fields up to an empty line.
      for (;;) {
        std::size_t end = data.find("\r\n", at);
        if (end == std::string_view::npos) return out;
        if (end == at) {
          out.state = Parsed::Done;
          return out;
        }
        at = end + 2;
      }
    }
    // The decoded body never exceeds `max_body`, so the subtraction cannot wrap. With a limit of
    // 10 and 8 bytes decoded, a chunk of 3 fails before its data is awaited.
    if (*size > max_body - out.reply.body.size()) return failed("response body too large");
    // The chunk's data and its closing CRLF must both be there before any of it is taken.
    if (data.size() - at < *size + 2) return out;
    out.reply.body.append(data.substr(at, *size));
    if (data.substr(at + *size, 2) != "\r\n") return failed("invalid chunk end");
    at += *size + 2;
  }
}

// Parses the buffer from its first byte; `at_end` tells that the connection has closed, which
// turns a missing part into a failure, or completes a body without a declared length.
Parsed parse_reply(std::string_view data, bool at_end, std::size_t max_body) {
  for (;;) {
    std::size_t head_end = data.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
      if (data.size() > kMaxHead) return failed("response head too large");
      return at_end ? failed("connection closed before a complete response") : Parsed{};
    }
    std::string_view head = data.substr(0, head_end);
    std::string_view body = data.substr(head_end + 4);
    auto lines = common::split_lines(head);
    if (lines.empty()) return failed("invalid HTTP status line");
    std::string_view status_line = lines.front();
    // "HTTP/1.1 200" is the shortest form accepted, 12 characters: the space at index 8, the code
    // at 9 to 11.
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ') {
      return failed("invalid HTTP status line");
    }
    auto status = parse_size(status_line.substr(9, 3), 10);
    if (!status || *status < 100 || *status > 999) return failed("invalid HTTP status code");
    if (*status < 200) {  // an interim reply; the real one follows
      data = body;
      continue;
    }
    std::optional<std::size_t> length;
    bool chunked = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::size_t colon = lines[i].find(':');
      if (colon == std::string_view::npos) return failed("invalid HTTP header");
      std::string name = common::ascii_lower(lines[i].substr(0, colon));
      std::string_view value = common::trim(lines[i].substr(colon + 1));
      if (name == "transfer-encoding") {
        chunked = common::ascii_lower(value).find("chunked") != std::string::npos;
      } else if (name == "content-length") {
        length = parse_size(value, 10);
        if (!length) return failed("invalid content length");
      }
    }
    Parsed out;
    out.reply.status = static_cast<int>(*status);
    // These replies have no body by definition, so any length header is ignored and nothing more
    // is awaited.
    if (*status == 204 || *status == 304) {
      out.state = Parsed::Done;
      return out;
    }
    // Chunked coding is tested first and so overrides a Content-Length sent beside it.
    if (chunked) {
      Parsed chunks = decode_chunks(body, max_body);
      chunks.reply.status = out.reply.status;
      if (chunks.state == Parsed::NeedMore && at_end) return failed("connection closed inside a chunked body");
      return chunks;
    }
    if (length) {
      // The declared length is enough to refuse the reply before its body arrives.
      if (*length > max_body) return failed("response body too large");
      if (body.size() < *length) return at_end ? failed("connection closed before the whole body") : out;
      out.reply.body = std::string(body.substr(0, *length));
      out.state = Parsed::Done;
      return out;
    }
    // With neither length nor chunks the body ends with the connection, yet its size is checked on
    // every pass.
    if (body.size() > max_body) return failed("response body too large");
    if (!at_end) return out;
    out.reply.body = std::string(body);
    out.state = Parsed::Done;
    return out;
  }
}

}  // namespace

std::expected<LoopbackReply, std::string> loopback_http_get(std::string_view url, std::chrono::milliseconds timeout,
                                                        std::size_t max_body) {
  const Clock::time_point deadline = Clock::now() + timeout;
  auto target = parse_url(url);
  if (!target) return std::unexpected("only plain HTTP on 127.0.0.1 is allowed here");

  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::unexpected(os_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(target->port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected("error connecting: " + os_text(errno));
    if (auto error = wait_for(socket.get(), POLLOUT, deadline)) return std::unexpected("error connecting: " + *error);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    // Writability only says that the connection attempt has ended; SO_ERROR tells whether it
    // succeeded.
    if (error != 0) return std::unexpected("error connecting: " + os_text(error));
  }

  const std::string request = "GET " + target->path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target->port) +
                              "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, hence the offset. Without MSG_NOSIGNAL a peer that
    // has closed would raise SIGPIPE, which by default ends the program.
    ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto error = wait_for(socket.get(), POLLOUT, deadline)) return std::unexpected("error sending request: " + *error);
    } else if (n < 0 && errno != EINTR) {
      return std::unexpected("error sending request: " + os_text(errno));
    }
  }

  std::string data;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected("error reading response: " + os_text(errno));
      if (auto error = wait_for(socket.get(), POLLIN, deadline)) return std::unexpected("error reading response: " + *error);
      continue;
    }
    // A count of 0 is the end of the stream: nothing is appended, but the buffer is parsed once
    // more with `at_end` set.
    data.append(buffer, static_cast<std::size_t>(n));
    Parsed parsed = parse_reply(data, n == 0, max_body);
    if (parsed.state == Parsed::Failed) return std::unexpected(parsed.error);
    if (parsed.state == Parsed::Done) return std::move(parsed.reply);
    if (n == 0) return std::unexpected("connection closed before a complete response");
    // A server that keeps sending never lets recv run dry, so wait_for would not be reached; the
    // deadline needs this check too.
    if (Clock::now() >= deadline) return std::unexpected("error reading response: operation timed out");
    // Caps raw bytes, since chunk framing, trailers and interim replies escape the decoded body's
    // limit. A `max_body` of 1 MiB allows 2 MiB and 64 KiB.
    if (data.size() > max_body + kMaxHead + 1024 * 1024) return std::unexpected("response body too large");
  }
}

}  // namespace platform
