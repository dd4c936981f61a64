/*
 * The category picks the form: system_error_text() wraps a bare number in the system category, so
 * its result carries the number suffix.
 */
#include "common/error_text.h"

#include <fmt/format.h>

namespace common {

std::string error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", error.message(), error.value());
  }
  return error.message();
}

std::string system_error_text(int code) { return error_text(std::error_code(code, std::system_category())); }

}  // namespace common
