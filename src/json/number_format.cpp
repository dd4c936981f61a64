/*
 * Turns a double into decimal text in two styles, one for JSON output and one for error messages.
 * Both take special values aside first, then get the digits and the place of the decimal point
 * from shortest_digits and lay them out with zeros, a point or an exponent.
 */
#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace json {
namespace {

// Shortest round-trip digits of |v| and the decimal exponent of the first digit: v = 0.d1d2d3... * 10^point.
struct Digits {
  std::string digits;
  int point = 0;  // position of the decimal point relative to the digit string
  bool negative = false;
};

// 1500.0 prints as "1.5e+03", which gives digits "15" and point 4, that is 0.15 * 10^4. The sign
// is kept apart because to_chars gets the absolute value.
Digits shortest_digits(double v) {
  Digits d;
  d.negative = std::signbit(v);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mantissa) {
    if (c != '.') d.digits.push_back(c);
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.point = exponent + 1;
  return d;
}

}  // namespace

std::string format_json_float(double v) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Digits d = shortest_digits(v);
  if (d.negative) out.push_back('-');
  const int length = static_cast<int>(d.digits.size());
  const int kk = d.point;
  // 1e15 has one digit and kk 16, so 15 zeros and ".0" follow; 1e16 has kk 17 and falls through to
  // the exponent form.
  if (length <= kk && kk <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.00001 has kk -4 and gets four zeros before its digit. 1.5e-7 has kk -6 and takes the
    // exponent branch, where kk - 1 gives -7.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += d.digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string format_display_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Digits d = shortest_digits(v);
  std::string out;
  if (d.negative) out.push_back('-');
  const int length = static_cast<int>(d.digits.size());
  const int kk = d.point;
  // There is no exponent form here, so a very large or very small value yields a long run of
  // zeros.
  if (kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else if (kk >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(kk));
  }
  return out;
}

}  // namespace json
