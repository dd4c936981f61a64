/*
 * Works out when a repeating schedule runs next and brings clock times, weekdays and announcement
 * settings into a regular form. compute_next_run chooses the rule: a trigger with a named time
 * zone, or else the repeat rule with a fixed offset. Both searches walk local days from the
 * reference's local date, turn each wanted day and its time of day into a UTC instant and return
 * the first one later than the reference. Named zones follow clock changes; fixed offsets do not.
 */
#include "commands/scheduler/schedule_times.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "common/text.h"
#include "common/try.h"

namespace scheduler {
namespace {

using namespace std::chrono;

constexpr const char* kTimeFormatText = "반복 예약 시각은 HH:mm 또는 HH:mm:ss 형식이어야 합니다.";
constexpr std::size_t kMaxOffsets = 32;
constexpr std::size_t kMaxTemplateScalars = 512;

// The nanosecond instant's range in whole seconds: arithmetic outside it cannot give a run time.
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
// Roughly 292 years either side of 1970: 9,223,372,036 seconds, or 106,751 whole days and 85,636
// seconds.
constexpr std::int64_t kMinSeconds = -kMaxSeconds;

bool in_range(std::int64_t seconds) { return seconds >= kMinSeconds && seconds <= kMaxSeconds; }

// The argument must have passed in_range, or the conversion to nanoseconds overflows; both
// searches check it first.
UtcTime instant_of(std::int64_t seconds) { return UtcTime(duration_cast<nanoseconds>(std::chrono::seconds(seconds))); }

// Rounds down, also before 1970: half a second before the epoch gives -1, not 0.
std::int64_t seconds_of(UtcTime t) { return floor<std::chrono::seconds>(t).time_since_epoch().count(); }

// Division that rounds down for either sign, so instants before 1970 fall on the right day: -1 /
// 86400 is 0 in C++, but the day is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// locate_zone reports an unknown name by throwing; callers get a null pointer instead and turn it
// into an error text. The zone belongs to the library's database and must not be freed.
const date::time_zone* find_zone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string unsupported_zone_text(std::string_view name) { return fmt::format("지원하지 않는 시간대입니다: {}", name); }

struct SearchTexts {
  const char* date_failed;
  const char* time_failed;
  const char* not_found;
};

constexpr SearchTexts kDailyTexts{"다음 일일 예약 날짜를 계산하지 못했습니다.", "다음 일일 예약 시각을 계산하지 못했습니다.",
                                  "다음 일일 예약 시각을 찾지 못했습니다."};
constexpr SearchTexts kWeeklyTexts{"다음 요일 예약 날짜를 계산하지 못했습니다.", "다음 요일 예약 시각을 계산하지 못했습니다.",
                                   "다음 요일 예약 시각을 찾지 못했습니다."};

// The local day number (days since 1970-01-01) of `reference` in the zone.
std::int64_t local_day_in_zone(const date::time_zone& zone, UtcTime reference) {
  auto info = zone.get_info(floor<std::chrono::seconds>(reference));
  return floor_div(seconds_of(reference) + info.offset.count(), 86400);
}

// Searches `days` local days from the reference's local date for the first candidate strictly
// later than the reference; `wanted(day)` says whether a day counts (its weekday, Sunday 0).
template <class Wanted>
std::expected<UtcTime, std::string> search_zone(UtcTime reference, seconds time_of_day, const date::time_zone& zone,
                                                int days, const SearchTexts& texts, Wanted wanted) {
  std::int64_t start = local_day_in_zone(zone, reference);
  for (int d = 0; d < days; ++d) {
    std::int64_t day = start + d;
    // A day whose local midnight lies outside the instant type cannot be reached.
    if (day > kMaxSeconds / 86400 || day < kMinSeconds / 86400) return std::unexpected(texts.date_failed);
    // The range check above also makes the cast to int lossless, so it has to stay ahead of this
    // line.
    date::sys_days as_days{date::days(static_cast<int>(day))};
    if (!wanted(static_cast<unsigned>(date::weekday(as_days).c_encoding()))) continue;
    date::local_seconds local{std::chrono::seconds(day * 86400 + time_of_day.count())};
    auto info = zone.get_info(local);
    std::vector<std::int64_t> candidates;
    switch (info.result) {
      case date::local_info::nonexistent: break;  // the clock jumps over this time: skip the day
      case date::local_info::unique: candidates.push_back(local.time_since_epoch().count() - info.first.offset.count()); break;
      // When clocks go back, a local time occurs twice and both instants are candidates. If 02:00
      // falls back to 01:00, a reference between the two 01:30s still finds the second one on the
      // same day.
      case date::local_info::ambiguous:
        candidates.push_back(local.time_since_epoch().count() - info.first.offset.count());
        candidates.push_back(local.time_since_epoch().count() - info.second.offset.count());
        break;
    }
    std::ranges::sort(candidates);
    for (std::int64_t c : candidates) {
      if (!in_range(c)) return std::unexpected(texts.date_failed);
      UtcTime t = instant_of(c);
      // Strictly later, so a reference that equals a run time moves on to the next occurrence
      // instead of returning the same one.
      if (t > reference) return t;
    }
  }
  return std::unexpected(texts.not_found);
}

// The older rule's search with a fixed offset in minutes.
template <class Wanted>
std::expected<UtcTime, std::string> search_fixed(UtcTime reference, seconds time_of_day, std::int64_t offset_minutes,
                                                 int days, const SearchTexts& texts, Wanted wanted) {
  std::int64_t offset = offset_minutes * 60;
  // With an offset of 540 minutes, 20:00 UTC on day 0 is 72000 + 32400 = 104400 seconds, so local
  // day 1. For 03:00 that day gives 64800, which has passed; day 2 gives 151200, which is 18:00
  // UTC on day 1.
  std::int64_t start = floor_div(seconds_of(reference) + offset, 86400);
  for (int d = 0; d < days; ++d) {
    std::int64_t day = start + d;
    if (day > kMaxSeconds / 86400 || day < kMinSeconds / 86400) return std::unexpected(texts.date_failed);
    date::sys_days as_days{date::days(static_cast<int>(day))};
    unsigned iso = date::weekday(as_days).iso_encoding();  // Monday 1 ... Sunday 7
    if (!wanted(iso)) continue;
    std::int64_t candidate = day * 86400 + time_of_day.count() - offset;
    // A day can pass the check above and its time still fall outside: at offset 0, 23:59 on day
    // 106751 needs 86340 seconds where only 85636 are left.
    if (!in_range(candidate)) return std::unexpected(texts.time_failed);
    UtcTime t = instant_of(candidate);
    if (t > reference) return t;
  }
  return std::unexpected(texts.not_found);
}

// Lifts a found instant into the optional that compute_next_run returns, where an empty value
// means no further run and an error means the rule could not be worked out.
std::expected<std::optional<UtcTime>, std::string> some(std::expected<UtcTime, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<UtcTime>(*r);
}

}  // namespace

std::optional<seconds> parse_time_of_day(std::string_view text) {
  // Each field one or two digits; the whole text must be used.
  auto field = [&](std::size_t& i, int max) -> std::optional<int> {
    int v = 0;
    std::size_t n = 0;
    while (i < text.size() && n < 2 && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i] - '0');
      ++i;
      ++n;
    }
    // The field stops after two digits, so a third one is left for the caller's separator or end
    // check to reject: "7:5" reads as 07:05, while "7:300" fails.
    if (n == 0 || v > max) return std::nullopt;
    return v;
  };
  auto with_seconds = [&](bool seconds_field) -> std::optional<seconds> {
    std::size_t i = 0;
    auto h = field(i, 23);
    if (!h || i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    auto m = field(i, 59);
    if (!m) return std::nullopt;
    int s = 0;
    if (seconds_field) {
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
      auto sec = field(i, 59);
      if (!sec) return std::nullopt;
      s = *sec;
    }
    if (i != text.size()) return std::nullopt;
    return hours(*h) + minutes(*m) + seconds(s);
  };
  // The longer form is tried first; each attempt starts again at the first character and must use
  // up the whole text.
  if (auto t = with_seconds(true)) return t;
  return with_seconds(false);
}

std::expected<seconds, std::string> require_time_of_day(std::string_view text) {
  auto t = parse_time_of_day(text);
  if (!t) return std::unexpected(kTimeFormatText);
  return *t;
}

std::expected<UtcTime, std::string> next_daily_run(UtcTime reference, seconds time_of_day, std::string_view zone_name) {
  const date::time_zone* zone = find_zone(zone_name);
  if (zone == nullptr) return std::unexpected(unsupported_zone_text(zone_name));
  // Four days leave room for a skipped one: today's time may have passed and tomorrow's may fall
  // in a clock jump, which leaves the day after.
  return search_zone(reference, time_of_day, *zone, 4, kDailyTexts, [](unsigned) { return true; });
}

std::expected<UtcTime, std::string> next_weekly_run(UtcTime reference, seconds time_of_day,
                                                    std::span<const std::uint8_t> weekdays, std::string_view zone_name) {
  if (weekdays.empty() || std::ranges::any_of(weekdays, [](std::uint8_t d) { return d > 6; })) {
    return std::unexpected("요일 반복은 일요일 0부터 토요일 6 사이의 요일을 하나 이상 선택해야 합니다.");
  }
  const date::time_zone* zone = find_zone(zone_name);
  if (zone == nullptr) return std::unexpected(unsupported_zone_text(zone_name));
  // Fifteen days reach the same weekday two weeks on (day 14), needed when today's time has passed
  // and the one on day 7 falls in a clock jump.
  return search_zone(reference, time_of_day, *zone, 15, kWeeklyTexts,
                     [&](unsigned day) { return std::ranges::find(weekdays, day) != weekdays.end(); });
}

std::expected<std::optional<UtcTime>, std::string> compute_next_run(const ScheduleEntry& entry, UtcTime reference) {
  // A trigger, when present, decides alone and the repeat rule is not looked at. Their weekday
  // numbers differ: a weekly trigger counts Sunday as 0 up to Saturday 6, the repeat rule Monday
  // as 1 up to Sunday 7.
  if (entry.trigger) {
    const ScheduleTrigger& trigger = *entry.trigger;
    if (const auto* daily = std::get_if<DailyTrigger>(&trigger)) {
      auto time = TRY(require_time_of_day(daily->time));
      return some(next_daily_run(reference, time, daily->timezone));
    }
    if (const auto* weekly = std::get_if<WeeklyTrigger>(&trigger)) {
      auto time = TRY(require_time_of_day(weekly->time));
      return some(next_weekly_run(reference, time, weekly->weekdays, weekly->timezone));
    }
    return std::optional<UtcTime>();
  }
  const RepeatRule& rule = entry.repeat;
  // Once has no following run. finish_schedule_run and the store's repair handle that kind
  // themselves before they call here.
  if (rule.kind == RepeatKind::Once) return std::optional<UtcTime>();
  if (!rule.timeOfDay) return std::unexpected("반복 예약 시각을 입력해 주세요.");
  auto time = TRY(require_time_of_day(*rule.timeOfDay));
  bool weekly = rule.kind == RepeatKind::Weekly;
  if (weekly && (rule.weekdays.empty() ||
                 std::ranges::any_of(rule.weekdays, [](std::uint8_t d) { return d < 1 || d > 7; }))) {
    return std::unexpected("요일 반복은 월요일 1부터 일요일 7 사이의 요일을 하나 이상 선택해야 합니다.");
  }
  if (rule.timezoneOffsetMinutes < -1439 || rule.timezoneOffsetMinutes > 1439) {
    return std::unexpected("시간대 오프셋은 -1439분부터 1439분까지 사용할 수 있습니다.");
  }
  // A fixed offset skips no local time, so shorter searches do: tomorrow for a daily rule, and day
  // 7, the same weekday next week, for a weekly one.
  if (!weekly) {
    return some(search_fixed(reference, time, rule.timezoneOffsetMinutes, 3, kDailyTexts, [](unsigned) { return true; }));
  }
  return some(search_fixed(reference, time, rule.timezoneOffsetMinutes, 8, kWeeklyTexts, [&](unsigned day) {
    return std::ranges::find(rule.weekdays, day) != rule.weekdays.end();
  }));
}

void sort_weekdays(std::vector<std::uint8_t>& weekdays) { std::ranges::stable_sort(weekdays); }

// Turns Sunday 0 into 7, the numbering the repeat rule uses; other values, their order and
// duplicates stay.
std::vector<std::uint8_t> normalize_weekdays(std::span<const std::uint8_t> days) {
  std::vector<std::uint8_t> out(days.begin(), days.end());
  for (auto& day : out) {
    if (day == 0) day = 7;
  }
  return out;
}

void sort_announcement_offsets(std::vector<std::uint64_t>& offsets) {
  std::ranges::stable_sort(offsets, std::greater<>());
}

void normalize_announcements(AnnouncementSettings& settings) {
  auto& offsets = settings.offsetsSeconds;
  std::erase(offsets, 0u);
  // Sorting comes before unique, which removes only neighbouring duplicates, and before the cut,
  // which therefore drops the smallest offsets: 60, 0, 300, 60 becomes 300, 60.
  sort_announcement_offsets(offsets);
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  if (offsets.size() > kMaxOffsets) offsets.resize(kMaxOffsets);
  if (common::trim(settings.messageTemplate).empty()) settings.messageTemplate = kDefaultAnnouncementTemplate;
  settings.messageTemplate = sanitize_announcement_text(settings.messageTemplate);
}

// Cuts first, then replaces. Each carriage return or line feed becomes one space, so a CR LF pair
// leaves two and the length does not change.
std::string sanitize_announcement_text(std::string_view text) {
  std::string out(text.substr(0, common::utf8_prefix_size(text, kMaxTemplateScalars)));
  std::ranges::replace(out, '\r', ' ');
  std::ranges::replace(out, '\n', ' ');
  return out;
}

std::expected<std::int32_t, std::string> zone_offset_minutes(std::string_view zone_name, UtcTime at) {
  const date::time_zone* zone = find_zone(zone_name);
  if (zone == nullptr) return std::unexpected(unsupported_zone_text(zone_name));
  auto info = zone->get_info(floor<seconds>(at));
  // The offset in force at `at`, so a zone with summer time gives different values over the year.
  // Seconds are dropped toward zero: an offset of 30472 seconds gives 507 minutes.
  return static_cast<std::int32_t>(info.offset.count() / 60);
}

}  // namespace scheduler
