// libc++ 16 has no floating-point std::from_chars; the fuzz build (only) gets one over strtod_l
// in the "C" locale, which reads the same numbers as the readers' own grammar lets through.
#pragma once

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  double parsed = strtod_l(text.c_str(), &end, c_locale);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE) return {stop, errc::result_out_of_range};
  value = parsed;
  return {stop, errc{}};
}

}  // namespace std
