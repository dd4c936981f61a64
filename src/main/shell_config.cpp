/*
 * Builds the page's content policy text, placing the given icon host in img-src and nowhere else.
 */
#include "main/shell_config.h"

#include <fmt/format.h>

namespace shell_config {

std::string content_policy(std::string_view modrinth_icon_host) {
  // fmt reads braces as placeholders, so a literal one would need doubling.
  return fmt::format(
      "default-src 'self'; "
      "connect-src 'self'; "
      "img-src 'self' data: blob: {}; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; "
      "frame-src http://127.0.0.1:* http://localhost:*; "
      "object-src 'none'; "
      "base-uri 'none'; "
      "form-action 'none'",
      modrinth_icon_host);
}

}  // namespace shell_config
