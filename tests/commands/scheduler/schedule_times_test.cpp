/*
 * Checks the calculation of next run times and the tidying of the weekday and announcement lists
 * that go with schedules. The current instant is passed in as an argument, so no clock has to be
 * fixed. Named-zone rules follow daylight saving, while older repeat rules use a fixed offset in
 * minutes and number weekdays differently. Results are turned into text, so that one comparison
 * covers both a time and an error message.
 */
#include "commands/scheduler/schedule_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/rfc3339.h"

namespace {

using namespace std::chrono;
using scheduler::next_daily_run;
using scheduler::next_weekly_run;

// A bad literal is reported and replaced by the epoch, since an ASSERT cannot be used in a
// function that returns a value.
UtcTime at(const char* text) {
  auto t = common::rfc3339::parse(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : UtcTime{};
}

std::string text_of(const std::expected<UtcTime, std::string>& r) {
  return r ? common::rfc3339::utc_text(*r) : r.error();
}

// The hour may have one digit, but trailing text, a fourth part and a seconds value of 60 are
// refused.
TEST(TimeOfDay, HoursMinutesAndOptionalSeconds) {
  EXPECT_EQ(scheduler::parse_time_of_day("07:30"), hours(7) + minutes(30));
  EXPECT_EQ(scheduler::parse_time_of_day("07:30:15"), hours(7) + minutes(30) + seconds(15));
  EXPECT_EQ(scheduler::parse_time_of_day("7:05"), hours(7) + minutes(5));
  for (const char* bad : {"24:00", "07:60", "seven", "07:30:60", "07", "07:30 ", "", "07:30:15:00"}) {
    EXPECT_FALSE(scheduler::parse_time_of_day(bad)) << bad;
  }
}

// The next run is strictly later than now: at exactly 22:30Z the answer moves on a day, while one
// nanosecond earlier it is still today. Zone names must match in full, including case.
TEST(NextDailyRun, TodayTomorrowAndExactlyNow) {
  seconds t = hours(7) + minutes(30);
  // Seoul is UTC+9: 07:30 local is 22:30 UTC the day before.
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T22:00:00Z"), t, "Asia/Seoul")), "2025-03-01T22:30:00Z");
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T23:00:00Z"), t, "Asia/Seoul")), "2025-03-02T22:30:00Z");
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T22:30:00Z"), t, "Asia/Seoul")), "2025-03-02T22:30:00Z");
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T22:29:59.999999999Z"), t, "Asia/Seoul")), "2025-03-01T22:30:00Z");
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T00:00:00Z"), t, "Seoul")), "지원하지 않는 시간대입니다: Seoul");
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-01T00:00:00Z"), t, "asia/seoul")), "지원하지 않는 시간대입니다: asia/seoul");
}

// A missing local time is skipped, not shifted, so the run moves to 02:30 on the 10th, which is
// 06:30Z at UTC-4. A repeated local time counts as two separate runs, so a daily schedule can fire
// twice that day.
TEST(NextDailyRun, DaylightSavingSkipsAMissingTimeAndOffersBothRepeatedOnes) {
  // New York jumps from 02:00 to 03:00 on 2025-03-09: 02:30 does not exist that day.
  EXPECT_EQ(text_of(next_daily_run(at("2025-03-09T05:00:00Z"), hours(2) + minutes(30), "America/New_York")),
            "2025-03-10T06:30:00Z");
  // It falls back from 02:00 to 01:00 on 2025-11-02: 01:30 happens at 05:30Z and again at 06:30Z.
  seconds half_past_one = hours(1) + minutes(30);
  EXPECT_EQ(text_of(next_daily_run(at("2025-11-02T05:00:00Z"), half_past_one, "America/New_York")), "2025-11-02T05:30:00Z");
  EXPECT_EQ(text_of(next_daily_run(at("2025-11-02T06:00:00Z"), half_past_one, "America/New_York")), "2025-11-02T06:30:00Z");
  // The second 01:30 has just been reached, so the next is 01:30 on the 3rd, at UTC-5.
  EXPECT_EQ(text_of(next_daily_run(at("2025-11-02T06:30:00Z"), half_past_one, "America/New_York")), "2025-11-03T06:30:00Z");
}

// Days here run from Sunday 0 to Saturday 6.
TEST(NextWeeklyRun, WeekdaysWithinFifteenDays) {
  seconds t = hours(9);
  // 2025-03-01 is a Saturday.
  EXPECT_EQ(text_of(next_weekly_run(at("2025-03-01T10:00:00Z"), t, std::vector<std::uint8_t>{1}, "UTC")),
            "2025-03-03T09:00:00Z");
  EXPECT_EQ(text_of(next_weekly_run(at("2025-03-01T08:00:00Z"), t, std::vector<std::uint8_t>{6}, "UTC")),
            "2025-03-01T09:00:00Z");
  // Today's run is exactly now and so does not count. The search must therefore reach the same
  // weekday a week later.
  EXPECT_EQ(text_of(next_weekly_run(at("2025-03-01T09:00:00Z"), t, std::vector<std::uint8_t>{6}, "UTC")),
            "2025-03-08T09:00:00Z");
  const char* kRange = "요일 반복은 일요일 0부터 토요일 6 사이의 요일을 하나 이상 선택해야 합니다.";
  EXPECT_EQ(text_of(next_weekly_run(at("2025-03-01T10:00:00Z"), t, std::vector<std::uint8_t>{}, "UTC")), kRange);
  // The weekday check comes before the zone check.
  EXPECT_EQ(text_of(next_weekly_run(at("2025-03-01T10:00:00Z"), t, std::vector<std::uint8_t>{7}, "Nowhere")), kRange);
}

// The largest 64-bit nanosecond count falls at about 23:47Z on 2262-04-11. That day's 23:00 has
// passed and the next day's cannot be represented, so an error must be returned instead of an
// overflowed time. The weekly case selects every day, so the weekday filter cannot be the cause.
TEST(NextRun, DatesPastTheInstantRangeGiveTheDateTexts) {
  UtcTime last(nanoseconds(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(text_of(next_daily_run(last, hours(23), "UTC")), "다음 일일 예약 날짜를 계산하지 못했습니다.");
  EXPECT_EQ(text_of(next_weekly_run(last, hours(23), std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6}, "UTC")),
            "다음 요일 예약 날짜를 계산하지 못했습니다.");
}

// Sets only the repeat rule and leaves the trigger at its default, which makes compute_next_run
// use the older rule.
ScheduleEntry older_entry(RepeatKind kind, std::optional<std::string> time, std::vector<std::uint8_t> days,
                          std::int32_t offset) {
  ScheduleEntry e;
  e.repeat = RepeatRule{kind, std::move(time), std::move(days), offset};
  return e;
}

TEST(ComputeNextRun, TriggersAndTheOlderRule) {
  UtcTime now = at("2025-03-01T10:00:00Z");  // a Saturday
  // There are three outcomes: an error, success with no further run ("none"), and a time. Hence
  // the double dereference.
  auto run = [&](const ScheduleEntry& e) -> std::string {
    auto r = scheduler::compute_next_run(e, now);
    if (!r) return r.error();
    return *r ? common::rfc3339::utc_text(**r) : "none";
  };
  ScheduleEntry once;
  once.trigger = AtTrigger{now};
  // A one-off due exactly now has no later run, and that is not an error.
  EXPECT_EQ(run(once), "none");
  ScheduleEntry daily;
  daily.trigger = DailyTrigger{"07:30", "UTC"};
  EXPECT_EQ(run(daily), "2025-03-02T07:30:00Z");
  daily.trigger = DailyTrigger{"7h", "UTC"};
  EXPECT_EQ(run(daily), "반복 예약 시각은 HH:mm 또는 HH:mm:ss 형식이어야 합니다.");

  // Fixed offset +540: 10:00Z is 19:00 local, so 18:00 local is tomorrow 09:00Z.
  EXPECT_EQ(run(older_entry(RepeatKind::Daily, "18:00", {}, 540)), "2025-03-02T09:00:00Z");
  EXPECT_EQ(run(older_entry(RepeatKind::Daily, "20:00", {}, 540)), "2025-03-01T11:00:00Z");
  EXPECT_EQ(run(older_entry(RepeatKind::Once, std::nullopt, {}, 0)), "none");
  EXPECT_EQ(run(older_entry(RepeatKind::Daily, std::nullopt, {}, 0)), "반복 예약 시각을 입력해 주세요.");
  // Monday 1 ... Sunday 7: the local Sunday.
  EXPECT_EQ(run(older_entry(RepeatKind::Weekly, "08:00", {7}, -1439)), "2025-03-03T07:59:00Z");  // local is Friday 10:01
  // The older numbering has no 0, although next_weekly_run takes 0 as Sunday. An empty list gives
  // the same error.
  EXPECT_EQ(run(older_entry(RepeatKind::Weekly, "08:00", {0}, 0)),
            "요일 반복은 월요일 1부터 일요일 7 사이의 요일을 하나 이상 선택해야 합니다.");
  EXPECT_EQ(run(older_entry(RepeatKind::Weekly, "08:00", {}, 0)),
            "요일 반복은 월요일 1부터 일요일 7 사이의 요일을 하나 이상 선택해야 합니다.");
  // An offset must stay under a full day in either direction, so 1440 is the first value refused.
  EXPECT_EQ(run(older_entry(RepeatKind::Daily, "08:00", {}, 1440)), "시간대 오프셋은 -1439분부터 1439분까지 사용할 수 있습니다.");
}

// Normalising drops zeros and repeats, sorts in descending order and replaces a blank template
// with the default, but leaves the enabled flag alone.
TEST(Announcements, NormalisedAndSanitised) {
  AnnouncementSettings a{false, {0, 60, 600, 60, 30}, "   "};
  scheduler::normalize_announcements(a);
  EXPECT_EQ(a.offsetsSeconds, (std::vector<std::uint64_t>{600, 60, 30}));
  EXPECT_EQ(a.messageTemplate, kDefaultAnnouncementTemplate);
  EXPECT_FALSE(a.enabled);

  AnnouncementSettings many;
  // Starts from an empty list, so default offsets cannot affect the count.
  many.offsetsSeconds.clear();
  for (std::uint64_t i = 1; i <= 40; ++i) many.offsetsSeconds.push_back(i);
  scheduler::normalize_announcements(many);
  // The cut to 32 comes after the sort, so the largest offsets are kept: 40 down to 9.
  ASSERT_EQ(many.offsetsSeconds.size(), 32u);
  EXPECT_EQ(many.offsetsSeconds.front(), 40u);
  EXPECT_EQ(many.offsetsSeconds.back(), 9u);

  // Each control character becomes its own space, so a CR LF pair leaves two.
  EXPECT_EQ(scheduler::sanitize_announcement_text("a\r\nb"), "a  b");
  std::string korean;
  for (int i = 0; i < 600; ++i) korean += "가";
  std::string cut = scheduler::sanitize_announcement_text(korean);
  // The limit is 512 characters, not bytes. Each of these takes three bytes in UTF-8, so 1536
  // remain and no character is split.
  EXPECT_EQ(cut.size(), 512u * 3);
}

// std::unique removes only neighbouring equals, so the input must already be sorted.
template <class T>
std::vector<T> without_repeats(std::vector<T> v) {
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Only 0 is rewritten, to 7, which turns Sunday-first numbers into the older rule's. Order is
// kept, and an out-of-range 9 passes through, so range checks belong elsewhere.
TEST(Weekdays, NormalizeWeekdays) {
  const std::vector<std::uint8_t> old_style{0, 1, 6}, beyond{7, 9};
  EXPECT_EQ(scheduler::normalize_weekdays(old_style), (std::vector<std::uint8_t>{7, 1, 6}));
  EXPECT_EQ(scheduler::normalize_weekdays(beyond), (std::vector<std::uint8_t>{7, 9}));
}

// Weekdays sort upwards and offsets downwards. Neither sort removes repeats or renumbers anything,
// so 0 stays 0 and both 5s remain. UINT64_MAX must come first, which would fail if offsets were
// compared as signed numbers.
TEST(Weekdays, WeekdaysAndAnnouncementOffsets) {
  std::vector<std::uint8_t> days{5, 1, 5, 3, 0};
  scheduler::sort_weekdays(days);
  EXPECT_EQ(days, (std::vector<std::uint8_t>{0, 1, 3, 5, 5}));
  EXPECT_EQ(without_repeats(days), (std::vector<std::uint8_t>{0, 1, 3, 5}));

  std::vector<std::uint64_t> offsets{300, 60, 300, 600, UINT64_MAX};
  scheduler::sort_announcement_offsets(offsets);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{UINT64_MAX, 600, 300, 300, 60}));
}

}  // namespace
