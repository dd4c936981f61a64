/*
 * Reads and writes instants as RFC 3339 text. parse moves one Scanner left to right through date,
 * separator, time, fraction, blanks and offset; each step advances the shared position, and TRY
 * hands the first failure straight back as the error text. Field ranges are checked only once the
 * whole text has been read, apart from the offset's own, so "2025-13-01" fails as premature end,
 * not as out of range. The fields then become UTC seconds, which are bounded before they are
 * scaled to nanoseconds. utc_text goes the other way and leaves the part below a second to
 * fraction_text.
 */
#include "common/rfc3339.h"

#include <date/date.h>
#include <fmt/format.h>

#include <limits>

#include "common/try.h"

namespace common::rfc3339 {
namespace {

using namespace std::chrono;

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over text it does not own. peek reads without a bounds check, so at_end must be false
// first.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++i_;
  }
  std::string_view rest() const { return s_.substr(i_); }
  void advance(std::size_t n) { i_ += n; }

  // Between `min` and `max` digits.
  std::expected<std::int64_t, std::string> number(std::size_t min, std::size_t max) {
    std::int64_t v = 0;
    std::size_t n = 0;
    while (!at_end() && n < max && is_digit(peek())) {
      v = v * 10 + (peek() - '0');
      ++i_;
      ++n;
    }
    // Stopping short of `min` means either that the text ran out or that a non-digit stands here;
    // the two get different messages.
    if (n < min) return std::unexpected(at_end() ? kTooShort : kInvalid);
    return v;
  }

  std::expected<void, std::string> literal(char c) {
    if (at_end()) return std::unexpected(kTooShort);
    if (peek() != c) return std::unexpected(kInvalid);
    ++i_;
    return {};
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// The offset after the time: Z, z, "UTC" in any case, or a sign with hours and minutes (colon optional).
std::expected<std::int64_t, std::string> offset_seconds(Scanner& s) {
  if (s.at_end()) return std::unexpected(kTooShort);
  std::string_view rest = s.rest();
  // The size test guards the three index reads. A shorter rest such as "UT" falls through and is
  // refused as invalid at its first letter.
  if (rest.size() >= 3) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (lower(rest[0]) == 'u' && lower(rest[1]) == 't' && lower(rest[2]) == 'c') {
      s.advance(3);
      return 0;
    }
  }
  char c = s.peek();
  if (c == 'Z' || c == 'z') {
    s.advance(1);
    return 0;
  }
  if (c != '+' && c != '-') return std::unexpected(kInvalid);
  s.advance(1);
  std::int64_t hours = TRY(s.number(2, 2));
  if (!s.at_end() && s.peek() == ':') s.advance(1);
  std::int64_t minutes = TRY(s.number(2, 2));
  if (hours > 23 || minutes > 59) return std::unexpected(kOutOfRange);
  // "+09:00" and "+0900" both give (9 * 60 + 0) * 60 = 32400.
  std::int64_t total = (hours * 60 + minutes) * 60;
  return c == '-' ? -total : total;
}

}  // namespace

std::string fraction_text(std::int64_t nanos) {
  // Zero must be handled first: it divides by a million too and would otherwise print ".000".
  if (nanos == 0) return {};
  if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
  return fmt::format(".{:09}", nanos);
}

std::string utc_text(clock::time_point instant) {
  // floor rounds towards the past, so the time of day is never negative: one nanosecond before
  // 1970 falls on 1969-12-31 at 23:59:59.999999999.
  auto day = floor<days>(instant);
  date::year_month_day ymd(day);
  hh_mm_ss<nanoseconds> time(instant - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), fraction_text(time.subseconds().count()));
}

std::expected<clock::time_point, std::string> parse(std::string_view text) {
  Scanner s(text);
  std::int64_t year = TRY(s.number(4, 4));
  TRY(s.literal('-'));
  std::int64_t month = TRY(s.number(2, 2));
  TRY(s.literal('-'));
  std::int64_t day = TRY(s.number(2, 2));
  if (s.at_end()) return std::unexpected(kTooShort);
  if (char sep = s.peek(); sep == 'T' || sep == 't' || sep == ' ') {
    s.advance(1);
  } else {
    return std::unexpected(kInvalid);
  }
  std::int64_t hour = TRY(s.number(2, 2));
  TRY(s.literal(':'));
  std::int64_t minute = TRY(s.number(2, 2));
  TRY(s.literal(':'));
  std::int64_t second = TRY(s.number(2, 2));
  std::int64_t nanos = 0;
  if (!s.at_end() && s.peek() == '.') {
    s.advance(1);
    // Counts the dropped digits as well, so that the padding below runs only for fractions shorter
    // than nine digits.
    std::size_t digits = 0;
    while (!s.at_end() && is_digit(s.peek())) {
      // Digits past the ninth are below the type's resolution and dropped.
      if (digits < 9) nanos = nanos * 10 + (s.peek() - '0');
      ++digits;
      s.advance(1);
    }
    if (digits == 0) return std::unexpected(s.at_end() ? kTooShort : kInvalid);
    // Scales a short fraction to nanoseconds: ".25" leaves 25 after two digits, and seven more
    // zeros make 250000000.
    for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  s.skip_blanks();
  std::int64_t offset = TRY(offset_seconds(s));
  s.skip_blanks();
  if (!s.at_end()) return std::unexpected(kTooLong);

  // A leap second, written as second 60, is refused here.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    return std::unexpected(kOutOfRange);
  }
  date::year_month_day ymd{date::year(static_cast<int>(year)), date::month(static_cast<unsigned>(month)),
                           date::day(static_cast<unsigned>(day))};
  // Catches days that the particular month lacks, such as February 30.
  if (!ymd.ok()) return std::unexpected(kOutOfRange);
  // Whole seconds first, in a wide type, so an instant outside the nanosecond range is refused
  // instead of wrapping around.
  std::int64_t epoch_seconds = static_cast<std::int64_t>(date::sys_days(ymd).time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second -
                               offset;
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  // kMaxSeconds is 9223372036. Within this bound on both sides the multiplication below cannot
  // overflow.
  if (epoch_seconds > kMaxSeconds || epoch_seconds < -kMaxSeconds) return std::unexpected(kOutOfRange);
  std::int64_t total = epoch_seconds * 1'000'000'000;
  // In the very last second only 854775807 nanoseconds still fit, so the fraction needs its own
  // check before it is added.
  if (total > std::numeric_limits<std::int64_t>::max() - nanos) return std::unexpected(kOutOfRange);
  return clock::time_point(nanoseconds(total + nanos));
}

}  // namespace common::rfc3339
