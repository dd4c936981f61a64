/*
 * Checks how the schedule store is loaded, repaired, saved and changed under its lock, using real
 * files in a test data directory. Most tests write JSON text to the store path, load it, and
 * compare either the resulting fields or the exact error text. The fixture holds the clock at one
 * instant, so next-run times and the disabling of past entries come out the same on each run.
 * Tests that take an AppState reach the same file through the state instead of a path, and so also
 * cover the reading, locking and modifying entry points.
 */
#include "commands/scheduler/schedule_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "commands/models/app_state.h"
#include "commands/models/stored_file.h"
#include "commands/storage/data_home.h"
#include "commands/storage/special_files.h"
#include "common/clock.h"
#include "common/rfc3339.h"

namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::write_text;

// The parse result is dereferenced without a check, so pass only well-formed RFC 3339 literals.
UtcTime at(const char* text) { return *common::rfc3339::parse(text); }

// Builds a one-off "stop" entry due at 12:00Z, two hours after the fixture's clock. The extra text
// lands just before the closing brace, so it must start with a comma. It may repeat a key already
// written, and the tests that do so expect the later value to count.
std::string entry_json(std::string_view id, std::string_view extra = "") {
  return fmt::format(R"({{"id":"{}","serverId":"srv","action":"stop","scheduledAtUtc":"2025-03-01T12:00:00Z",)"
                     R"("repeat":{{"kind":"once","timezoneOffsetMinutes":0}},"createdAtUtc":"2025-02-01T00:00:00Z",)"
                     R"("updatedAtUtc":"2025-02-01T00:00:00Z"{}}})",
                     id, extra);
}

// Each history row is a positional array, not an object, with the id first. Ids count up from
// run-0, so the first surviving id tells how many of the oldest rows were trimmed.
std::string history_json(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ",";
    out += fmt::format(R"(["run-{}","s","srv","stop","2025-03-01T00:00:00Z","2025-03-01T00:00:00Z",)"
                       R"("2025-03-01T00:00:00Z","completed","ok",null,false])",
                       i);
  }
  return out + "]";
}

class ScheduleStoreTest : public storage_test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    fs::create_directories(data_dir());
  }
  fs::path store() const { return data_dir() / "schedules.json"; }
  fs::path previous() const { return data_dir() / "schedules.json.previous"; }
  fs::path temporary() const { return data_dir() / "schedules.json.tmp"; }

  std::expected<ScheduleStore, std::string> load() { return scheduler::load_schedule_store(store()); }
  // Returns a marker on success, so that one string comparison covers both outcomes. The text
  // stays on disk afterwards, which lets a following load() inspect the same content.
  std::string load_error(std::string_view text) {
    write_text(store(), text);
    auto r = load();
    return r ? "<loaded>" : r.error();
  }

  // Being a member, the fixed time covers the whole test body. Moving it past 12:00Z would turn
  // the default entry from a future one into a past one.
  common::clock::ScopedFixed clock_{at("2025-03-01T10:00:00Z")};
};

TEST_F(ScheduleStoreTest, NoFileGivesTheDefaultStoreAndWritesNothing) {
  auto s = load();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(json::to_compact(*s), json::to_compact(ScheduleStore{}));
  EXPECT_FALSE(fs::exists(store()));
}

// A store that exists but is empty still counts as present: it gives a parse error even though a
// good previous copy lies beside it.
TEST_F(ScheduleStoreTest, ThePreviousCopyIsReadOnlyWhenTheStoreIsMissing) {
  write_text(previous(), "{\"schedules\":[" + entry_json("a") + "]}");
  auto s = load();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->schedules.size(), 1u);
  write_text(store(), "");
  EXPECT_EQ(load_error(""), "예약 파일 형식이 올바르지 않습니다: EOF while parsing a value at line 1 column 0");
}

// A bare array is the older form and is converted to a store with default settings. When both
// version keys are present schemaVersion decides: 7 with version 1 is refused, while 2 with
// version 3 loads. A version that is not a number is ignored, but a schemaVersion of the wrong
// type is an error.
TEST_F(ScheduleStoreTest, OlderFormsVersionsAndRefusals) {
  EXPECT_EQ(load_error("[]"), "<loaded>");
  EXPECT_EQ(load()->settings.historyLimit, 500u);
  EXPECT_EQ(load_error("[" + entry_json("a") + "]"), "<loaded>");
  EXPECT_EQ(load()->schedules.size(), 1u);
  EXPECT_EQ(load_error(R"([{"id":"a"}])"), "이전 예약 목록을 변환하지 못했습니다: missing field `serverId`");
  EXPECT_EQ(load_error(R"({"version":3})"), "이 예약 파일은 더 최신 버전(3)에서 만들어졌습니다.");
  EXPECT_EQ(load_error(R"({"schemaVersion":7,"version":1})"), "이 예약 파일은 더 최신 버전(7)에서 만들어졌습니다.");
  EXPECT_EQ(load_error(R"({"schemaVersion":2,"version":3})"), "<loaded>");
  EXPECT_EQ(load_error(R"({"version":"three"})"), "<loaded>");
  EXPECT_EQ(load_error(R"({"schemaVersion":"2"})"), "예약 파일을 변환하지 못했습니다: invalid type: string \"2\", expected u32");
  EXPECT_EQ(load_error("{\"schedules\":[" + entry_json("a") + R"(,{"serverId":"x"}]})"),
            "예약 파일을 변환하지 못했습니다: missing field `id`");
  EXPECT_EQ(load_error("5"), "예약 파일을 변환하지 못했습니다: invalid type: integer `5`, expected struct ScheduleStore");
  // A directory at the store's path is a read failure, not a missing file. Only the prefix is
  // compared, since the rest of the message is not fixed here.
  fs::remove(store());
  fs::create_directory(store());
  auto r = load();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("예약 파일을 읽지 못했습니다: ")) << r.error();
}

// What stands at the store's name is read only when it is a regular file within the records'
// bound: a FIFO no one writes, a link (to a device without end, or to a file elsewhere) and an
// oversized file are refused at once, naming the file, by the load and by the readers alike.
TEST_F(ScheduleStoreTest, OnlyARegularFileWithinTheBoundIsRead) {
  const std::string name = store().string();
  const fs::path elsewhere = data_dir().parent_path() / "elsewhere.json";
  write_text(elsewhere, "{\"schedules\":[" + entry_json("a") + "]}");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;
  };
  // Each maker runs only after the loop has cleared the store path. An ASSERT inside a lambda
  // leaves just that lambda, not the test.
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_TRUE(storage_test::make_special_file(storage_test::SpecialFile::fifo, store())); },
       "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: " + name},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", store()); }, "링크는 따라가지 않습니다: " + name},
      {"a link to a file", [&] { fs::create_symlink(elsewhere, store()); }, "링크는 따라가지 않습니다: " + name},
      {"an oversized file",
       [&] {
         write_text(store(), "[]");
         // Grows the two-byte file to one byte over the limit, so its size alone must cause the
         // refusal.
         fs::resize_file(store(), stored_file::kRecordReadLimit + 1);
       },
       "안전 크기(16MB)를 초과하는 파일은 읽을 수 없습니다: " + name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the entry itself and not what a link points to, so the next maker finds the name
    // free and the linked file survives.
    fs::remove(store());
    c.make();
    const auto began = std::chrono::steady_clock::now();
    auto loaded = load();
    AppState state;
    auto read = scheduler::read_schedule_store(state);
    // A blocking open of a FIFO waits for a writer and /dev/zero never ends, so the refusal has to
    // come from looking at the file's kind, not from reading it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "예약 파일을 읽지 못했습니다: " + c.error);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "예약 파일을 읽지 못했습니다: " + c.error);
  }
  fs::remove(store());
  EXPECT_EQ(read_text(elsewhere), "{\"schedules\":[" + entry_json("a") + "]}");
}

// Five entries each exercise one repair, and the assertions below address them by position, so
// their order matters. The first has every number out of range, the second lacks a next run, the
// third is past due, the fourth names an unknown zone and the fifth has only the older repeat
// rule.
TEST_F(ScheduleStoreTest, LoadingClampsRepairsAndTrims) {
  std::string text = R"({"settings":{"historyLimit":0,"defaultMissedGraceMinutes":0},"schedules":[)" +
                     entry_json("clamped", R"(,"shutdownTimeoutSeconds":0,"missedGraceMinutes":5000,)"
                                           R"("playerPolicy":{"mode":"delay","delayMinutes":0,"maxDelays":50},)"
                                           R"("announcements":{"offsetsSeconds":[0,60,600,60]}, "nextRunAtUtc":"2025-03-05T00:00:00Z")") +
                     "," + entry_json("future") + "," +
                     entry_json("past", R"(,"scheduledAtUtc":"2025-03-01T09:00:00Z")") + "," +
                     entry_json("badzone", R"(,"repeat":{"kind":"daily","timeOfDay":"07:00","timezoneOffsetMinutes":0},)"
                                           R"("trigger":{"kind":"daily","time":"07:00","timezone":"Nowhere"})") +
                     "," +
                     entry_json("daily", R"(,"repeat":{"kind":"daily","timeOfDay":"07:00:00","timezoneOffsetMinutes":60})") +
                     "],\"history\":" + history_json(12) + "}";
  write_text(store(), text);
  auto s = load();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->settings.historyLimit, 10u);
  EXPECT_EQ(s->settings.defaultMissedGraceMinutes, 15u);
  // The limit of 0 is first raised to 10, and only then are the 12 rows trimmed, dropping run-0
  // and run-1 from the front.
  ASSERT_EQ(s->history.size(), 10u);
  EXPECT_EQ(s->history.front().id, "run-2");
  const auto& c = s->schedules[0];
  EXPECT_EQ(c.shutdownTimeoutSeconds, 5u);
  EXPECT_EQ(c.missedGraceMinutes, 1440u);
  EXPECT_EQ(c.playerPolicy.delayMinutes, 1u);
  EXPECT_EQ(c.playerPolicy.maxDelays, 20u);
  // The zero and the second 60 are dropped, and the rest are put in descending order.
  EXPECT_EQ(c.announcements.offsetsSeconds, (std::vector<std::uint64_t>{600, 60}));
  // With no stored next run, a one-off entry takes its scheduled time, which is still ahead of the
  // clock.
  EXPECT_EQ(s->schedules[1].nextRunAtUtc, at("2025-03-01T12:00:00Z"));
  // Its scheduled time, 09:00Z, is an hour before the clock, so it is switched off.
  EXPECT_FALSE(s->schedules[2].enabled);
  EXPECT_FALSE(s->schedules[3].enabled);
  EXPECT_FALSE(s->schedules[3].nextRunAtUtc);
  // 07:00 at offset +60 is 06:00Z. That has already passed at 10:00Z, so the run falls on the next
  // day.
  EXPECT_EQ(s->schedules[4].nextRunAtUtc, at("2025-03-02T06:00:00Z"));

  write_text(store(), R"({"settings":{"historyLimit":100000,"defaultMissedGraceMinutes":2000},"history":)" +
                          history_json(600) + "}");
  s = load();
  EXPECT_EQ(s->settings.historyLimit, 5000u);
  EXPECT_EQ(s->settings.defaultMissedGraceMinutes, 1440u);
  // The limit is lowered to 5000, which is still above 600, so nothing is trimmed.
  EXPECT_EQ(s->history.size(), 600u);
  write_text(store(), "{\"history\":" + history_json(600) + "}");
  s = load();
  ASSERT_EQ(s->history.size(), 500u);
  // Without settings the default limit of 500 applies, so rows 0 to 99 go.
  EXPECT_EQ(s->history.front().id, "run-100");
}

TEST_F(ScheduleStoreTest, SavesLeaveOnlyTheStoreAndFailuresKeepTheOldOne) {
  ScheduleStore s;
  s.settings.historyLimit = 42;
  ASSERT_TRUE(scheduler::save_schedule_store(store(), s));
  EXPECT_EQ(read_text(store()), json::to_pretty(s));
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_FALSE(fs::exists(previous()));

  // A previous copy left over from an interrupted save goes, with or without a store file.
  write_text(previous(), "old");
  ASSERT_TRUE(scheduler::save_schedule_store(store(), s));
  EXPECT_FALSE(fs::exists(previous()));
  fs::remove(store());
  write_text(previous(), json::to_pretty(s));
  ASSERT_TRUE(scheduler::save_schedule_store(store(), ScheduleStore{}));
  EXPECT_FALSE(fs::exists(previous()));

  const std::string before = read_text(store());
  // A directory under the temporary name makes creating that file fail, which stops the save
  // before the store is touched.
  fs::create_directory(temporary());
  s.settings.historyLimit = 77;
  auto failed = scheduler::save_schedule_store(store(), s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "임시 예약 파일을 만들지 못했습니다: Is a directory (os error 21)");
  EXPECT_EQ(read_text(store()), before);
  EXPECT_FALSE(fs::exists(previous()));
}

// The callback edits a loaded store, and its result decides whether the edit is saved. On success
// its value is passed through; on an error the edit is dropped and the error returned.
TEST_F(ScheduleStoreTest, WritersChangeUnderTheLockAndRefusalsSaveNothing) {
  AppState state;
  auto count = scheduler::modify_schedule_store<int>(state, [](ScheduleStore& s) -> std::expected<int, std::string> {
    s.schemaVersion = 9;
    s.history.resize(20);
    return 3;
  });
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 3);
  auto stored = scheduler::lock_schedule_store(state);
  ASSERT_TRUE(stored);
  // The callback's 9 does not survive: the store reads back with the current version, 2. Had 9
  // been kept, the load would refuse the file as too new.
  EXPECT_EQ(stored->schemaVersion, 2u);
  EXPECT_EQ(stored->history.size(), 20u);

  const std::string before = read_text(store());
  auto refused = scheduler::modify_schedule_store<int>(state, [](ScheduleStore& s) -> std::expected<int, std::string> {
    s.history.clear();
    return std::unexpected("no");
  });
  EXPECT_EQ(refused.error(), "no");
  EXPECT_EQ(read_text(store()), before);

  // The poison stays with this AppState, so this step comes last.
  state.schedule_store_lock.poison_for_test();
  EXPECT_EQ(scheduler::lock_schedule_store(state).error(), "poisoned lock: another task failed inside");
}

}  // namespace
