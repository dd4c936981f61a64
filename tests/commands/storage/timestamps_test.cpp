/*
 * Checks the texts made from instants and names: RFC 3339 and file-stamp forms in the zone that TZ
 * names, slugs, and ids that join a slug to a millisecond count. ScopedEnv and ScopedFixed replace
 * the zone and the program clock within a test, so the expected texts do not depend on the
 * machine. The ids rest on state kept between calls: each number must be above the last one given,
 * even when the clock has not moved.
 */
#include "commands/storage/timestamps.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/storage/data_home.h"
#include "common/clock.h"

#include <fmt/format.h>

namespace storage_test {
namespace {

using namespace std::chrono;
using Instant = sys_time<nanoseconds>;

// The fields are read as UTC, so at(2024, 5, 1, 4, 5, 6) shows as 13:05:06 in Seoul; sub adds the
// part below a second.
Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds sub = nanoseconds{0}) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + sub;
}

TEST(ClockTexts, Rfc3339AndFileStampsInTheLocalZone) {
  struct Case {
    const char* zone;
    Instant instant;
    const char* rfc3339;
    const char* stamp;
  };
  // The fraction grows in steps of three digits, just far enough to lose nothing: 250 ms gives
  // .250, 250500 µs gives .250500 and 1 ns gives .000000001, while the file stamp drops it. The
  // two St_Johns rows differ by daylight saving, and the last row crosses into the next year.
  const Case cases[] = {
      {"UTC", at(2024, 5, 1, 4, 5, 6), "2024-05-01T04:05:06+00:00", "20240501-040506"},
      {"UTC", at(2024, 5, 1, 4, 5, 6, milliseconds{250}), "2024-05-01T04:05:06.250+00:00", "20240501-040506"},
      {"UTC", at(2024, 5, 1, 4, 5, 6, microseconds{250500}), "2024-05-01T04:05:06.250500+00:00", "20240501-040506"},
      {"UTC", at(2024, 5, 1, 4, 5, 6, nanoseconds{1}), "2024-05-01T04:05:06.000000001+00:00", "20240501-040506"},
      {"Asia/Seoul", at(2024, 5, 1, 4, 5, 6), "2024-05-01T13:05:06+09:00", "20240501-130506"},
      {":Asia/Kolkata", at(2024, 5, 1, 4, 5, 6), "2024-05-01T09:35:06+05:30", "20240501-093506"},
      {"America/St_Johns", at(2024, 5, 1, 4, 5, 6), "2024-05-01T01:35:06-02:30", "20240501-013506"},
      {"America/St_Johns", at(2024, 1, 1, 4, 5, 6), "2024-01-01T00:35:06-03:30", "20240101-003506"},
      {"Asia/Seoul", at(2024, 12, 31, 20, 0, 0, milliseconds{7}), "2025-01-01T05:00:00.007+09:00", "20250101-050000"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.zone);
    EXPECT_EQ(storage::rfc3339_local(c.instant), c.rfc3339) << c.zone;
    EXPECT_EQ(storage::timestamp_text_of(c.instant), c.stamp) << c.zone;
  }
}

TEST(ClockTexts, NowComesFromTheProgramClock) {
  ScopedEnv tz("TZ", "Asia/Seoul");
  common::clock::ScopedFixed clock(at(2024, 5, 1, 4, 5, 6, milliseconds{250}));
  EXPECT_EQ(storage::now_rfc3339(), "2024-05-01T13:05:06.250+09:00");
  EXPECT_EQ(storage::timestamp_text(), "20240501-130506");
}

TEST(Ids, Slugs) {
  // Blanks and dots become one hyphen each, so two blanks give two hyphens; hyphens at the ends
  // go, and other characters such as "/" or "ö" are dropped. When nothing is left, the slug is
  // "server".
  const std::pair<const char*, const char*> cases[] = {
      {"My Server 2.0", "my-server-2-0"},
      {"  --Hi--  ", "hi"},
      {"테스트", "server"},
      {"a  b", "a--b"},
      {"", "server"},
      {"Ünïcödé_Name", "ncd_name"},
      {"tab\tand\u3000wide", "tab-and-wide"},
      {"a/b:c", "abc"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(storage::slugify_name(name), slug) << name;
}

TEST(Ids, TheSameMillisecondTwiceGivesTheNextOne) {
  // Slightly ahead of every id made so far, so the first id shows the clock's own millisecond.
  const auto t = floor<milliseconds>(common::clock::now()) + milliseconds{50};
  common::clock::ScopedFixed clock(t);
  const auto ms = t.time_since_epoch().count();
  EXPECT_EQ(storage::make_timestamped_id("My Server 2.0"), fmt::format("my-server-2-0-{}", ms));
  EXPECT_EQ(storage::make_timestamped_id("My Server 2.0"), fmt::format("my-server-2-0-{}", ms + 1));
  // Another name still gets ms + 2, because the last number is shared by all slugs.
  EXPECT_EQ(storage::make_timestamped_id("테스트"), fmt::format("server-{}", ms + 2));
}

TEST(Ids, UniqueEvenWithinOneMillisecond) {
  std::set<std::string> seen;
  std::int64_t last = 0;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  for (int i = 0; i < 500; ++i) {
    std::string id = storage::make_timestamped_id("Test Server");
    ASSERT_TRUE(id.starts_with("test-server-")) << id;
    // The prefix "test-server-" is 12 characters long, so the number starts at index 12.
    std::int64_t ms = std::stoll(id.substr(12));
    EXPECT_GT(ms, last);
    // Only a lower bound holds, since many ids within one millisecond run ahead of the clock.
    EXPECT_GE(ms, before);
    last = ms;
    EXPECT_TRUE(seen.insert(id).second);
  }
}

}  // namespace
}  // namespace storage_test
