#pragma once

// The error vocabulary of the back end: the one form in which a system error reaches a reply, and
// the one text of a poisoned lock.

#include <expected>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "common/mutex.h"

namespace common {

// The message of an I/O error: for an operating-system error the system's text for the code,
// then " (os error N)" ("No such file or directory (os error 2)"); otherwise the error's own text.
std::string error_text(const std::error_code& error);

template <class T>
std::expected<T, std::string> error_text(std::expected<T, std::error_code> result) {
  if (!result) return std::unexpected(error_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The same for an error number as the system reports it (errno, or what libzip and libcurl pass on).
std::string system_error_text(int code);

// A held lock passes unchanged; a poisoned one is released and becomes the text
// "poisoned lock: another task failed inside".
template <class Guard>
std::expected<Guard, std::string> lock_error_text(Guard guard) {
  if (guard.poisoned()) {
    guard.unlock();
    return std::unexpected(std::string(poisoned_lock_text));
  }
  return guard;
}

}  // namespace common
