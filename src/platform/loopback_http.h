#pragma once

// A plain-HTTP GET client for services on this machine's loopback address only (the map plugin's
// status API). Everything else the program fetches goes over HTTPS through the main client.
//
// HTTP/1.1 with "Connection: close" and no user agent; the reply body may be delimited by its
// length, by chunks or by the end of the connection. Redirects are not followed.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

struct LoopbackReply {
  int status = 0;
  std::string body;
};

// GET of `url`, which must be "http://127.0.0.1[:port]/path…" (the path may be missing). The whole
// exchange, connection included, must end within `timeout`; a body above `max_body` bytes fails.
// Failures are a short English text.
std::expected<LoopbackReply, std::string> loopback_http_get(std::string_view url, std::chrono::milliseconds timeout,
                                                        std::size_t max_body);

}  // namespace platform
