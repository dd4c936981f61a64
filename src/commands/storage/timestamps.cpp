#include "commands/storage/timestamps.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "common/clock.h"
#include "common/env.h"
#include "common/rfc3339.h"
#include "common/text.h"

namespace storage {
namespace {

using namespace std::chrono;
using Instant = sys_time<nanoseconds>;

Instant current_instant() { return common::clock::now(); }

// The code point at `i` and its length in bytes; an ill-formed byte stands alone (and is dropped
// by the slug, as every character outside its set is).
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (length == 0 || i + length > s.size()) return {0xFFFD, 1};
  char32_t cp = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return {cp, length};
}

// The local zone as the C library sees it: TZ (a zone name, optionally after ':') first, then the
// system's /etc/localtime. The date library alone ignores TZ.
const date::time_zone* find_local_zone(std::optional<std::string_view> tz) {
  try {
    if (tz) {
      std::string_view name = *tz;
      if (name.front() == ':') name.remove_prefix(1);
      try {
        return date::locate_zone(name);
      } catch (const std::exception&) {
      }
    }
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;  // no zone data at all: UTC
  }
}

// Looked up once for each value of TZ, as the C library does: finding the system zone reads the
// file system, and every console line and record stamp asks for it.
const date::time_zone* local_zone() {
  struct Cached {
    bool found = false;
    std::optional<std::string> tz;
    const date::time_zone* zone = nullptr;
  };
  thread_local Cached cached;
  // An empty TZ names no zone, as an unset one.
  const auto tz = common::env_value("TZ");
  if (!cached.found || cached.tz != tz) {
    cached = {true, tz ? std::optional<std::string>(*tz) : std::nullopt, find_local_zone(tz)};
  }
  return cached.zone;
}

struct LocalTime {
  date::year_month_day day;
  hh_mm_ss<nanoseconds> time;
  seconds offset;
};

LocalTime to_local(Instant instant) {
  seconds offset{0};
  if (const date::time_zone* zone = local_zone()) {
    try {
      offset = zone->get_info(floor<seconds>(instant)).offset;
    } catch (const std::exception&) {
    }
  }
  auto local = instant + offset;
  auto day = floor<days>(local);
  return {date::year_month_day(day), hh_mm_ss<nanoseconds>(local - day), offset};
}

}  // namespace

std::string rfc3339_local(Instant instant) {
  LocalTime t = to_local(instant);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(t.day.year()),
                                static_cast<unsigned>(t.day.month()), static_cast<unsigned>(t.day.day()),
                                t.time.hours().count(), t.time.minutes().count(), t.time.seconds().count());
  out += common::rfc3339::fraction_text(t.time.subseconds().count());
  auto offset = t.offset.count();
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  out += fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset % 3600 / 60);
  return out;
}

std::string timestamp_text_of(Instant instant) {
  LocalTime t = to_local(instant);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(t.day.year()),
                     static_cast<unsigned>(t.day.month()), static_cast<unsigned>(t.day.day()),
                     t.time.hours().count(), t.time.minutes().count(), t.time.seconds().count());
}

std::string month_day_minute_local(Instant instant) {
  LocalTime t = to_local(instant);
  return fmt::format("{:02}-{:02} {:02}:{:02}", static_cast<unsigned>(t.day.month()), static_cast<unsigned>(t.day.day()),
                     t.time.hours().count(), t.time.minutes().count());
}

std::string now_rfc3339() { return rfc3339_local(current_instant()); }

std::string timestamp_text() { return timestamp_text_of(current_instant()); }

std::string slugify_name(std::string_view name) {
  std::string slug;
  for (std::size_t i = 0; i < name.size();) {
    auto [cp, length] = code_point_at(name, i);
    i += length;
    if (cp >= 'A' && cp <= 'Z') {
      slug += static_cast<char>(cp - 'A' + 'a');
    } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_' || cp == '-') {
      slug += static_cast<char>(cp);
    } else if (cp == '.' || common::is_white_space(cp)) {
      slug += '-';
    }
  }
  auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "server";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::string make_timestamped_id(std::string_view name) {
  // Two records made in the same millisecond (a batch import, a fast double click) must not share
  // an id, so the millisecond handed out never repeats within the process: a clock that has not
  // moved on (or went back) gives the last one plus one.
  static std::atomic<std::int64_t> last_issued{-1};
  std::int64_t now = std::max<std::int64_t>(0, floor<milliseconds>(current_instant()).time_since_epoch().count());
  std::int64_t last = last_issued.load();
  std::int64_t chosen;
  do {
    chosen = std::max(now, last + 1);
  } while (!last_issued.compare_exchange_weak(last, chosen));
  return fmt::format("{}-{}", slugify_name(name), chosen);
}

}  // namespace storage
