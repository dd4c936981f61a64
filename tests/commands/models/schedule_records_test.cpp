/*
 * Checks the records for scheduled actions: the stored entry and store, the triggers, the requests
 * and filters that come in, and the views that go out. Most cases parse a JSON text, read a record
 * from the parsed value and compare either "<ok>" or the exact error. Others write the record
 * again and compare the text, which shows the defaults filled in and the key order. The readers
 * check types, names and integer widths, while a weekday of 8 passes them. Near the end the driver
 * program is run to see the same results from outside.
 */
#include "commands/models/schedule_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/models/schedule_requests.h"
#include "record_cases.h"
#include "support/run_program.h"

namespace {

using record_cases::kOk;

// An entry with only its seven required keys; `extra` is appended (a repeated key replaces its first value).
std::string entry(std::string_view extra = "") {
  // `extra` must begin with a comma. Replacing a key by repeating it relies on json::parse keeping
  // the later value, so such texts belong with the value reader.
  return std::string(R"({"id":"schedule-1","serverId":"srv","action":"stop","scheduledAtUtc":"2025-03-01T00:00:00Z",)"
                     R"("repeat":{"kind":"once","timezoneOffsetMinutes":0},"createdAtUtc":"2025-02-01T00:00:00Z",)"
                     R"("updatedAtUtc":"2025-02-01T00:00:00Z")") +
         std::string(extra) + "}";
}

// Reads and writes again in one step. A failed read is reported by read_value_ok, and what is then
// written is a default T.
template <class T>
std::string pretty_of(std::string_view text) {
  return json::to_pretty(record_cases::read_value_ok<T>(text));
}

// Same path as pretty_of, but on one line, which suits short expected texts.
template <class T>
std::string compact_of(std::string_view text) {
  return json::to_compact(record_cases::read_value_ok<T>(text));
}

// Shows which of the sixteen omitted keys fall back to a real value, such as `missedGraceMinutes`
// 15, and which to null, such as `trigger`. The nested `repeat` is completed in the same way: it
// was given two keys and is written with four.
TEST(ScheduleEntryRecord, SevenRequiredKeysReadWithEveryDefaultAndWriteAll23Keys) {
  EXPECT_EQ(pretty_of<ScheduleEntry>(entry()),
            "{\n"
            "  \"id\": \"schedule-1\",\n"
            "  \"serverId\": \"srv\",\n"
            "  \"action\": \"stop\",\n"
            "  \"trigger\": null,\n"
            "  \"scheduledAtUtc\": \"2025-03-01T00:00:00Z\",\n"
            "  \"repeat\": {\n"
            "    \"kind\": \"once\",\n"
            "    \"timeOfDay\": null,\n"
            "    \"weekdays\": [],\n"
            "    \"timezoneOffsetMinutes\": 0\n"
            "  },\n"
            "  \"nextRunAtUtc\": null,\n"
            "  \"createdAtUtc\": \"2025-02-01T00:00:00Z\",\n"
            "  \"updatedAtUtc\": \"2025-02-01T00:00:00Z\",\n"
            "  \"enabled\": true,\n"
            "  \"announcements\": {\n"
            "    \"enabled\": true,\n"
            "    \"offsetsSeconds\": [\n"
            "      600,\n"
            "      300,\n"
            "      60,\n"
            "      30,\n"
            "      10\n"
            "    ],\n"
            "    \"messageTemplate\": \"[Quellorin] 서버가 {remaining} 뒤 {action}됩니다.\"\n"
            "  },\n"
            "  \"backupAfterStop\": false,\n"
            "  \"backupKind\": \"full\",\n"
            "  \"playerPolicy\": {\n"
            "    \"mode\": \"proceed\",\n"
            "    \"delayMinutes\": 10,\n"
            "    \"maxDelays\": 3\n"
            "  },\n"
            "  \"missedGraceMinutes\": 15,\n"
            "  \"shutdownTimeoutSeconds\": 60,\n"
            "  \"deferCount\": 0,\n"
            "  \"lastRunResult\": null,\n"
            "  \"lastError\": null,\n"
            "  \"lastRunAtUtc\": null,\n"
            "  \"lastMessage\": null,\n"
            "  \"sentAnnouncementOffsetsSeconds\": [],\n"
            "  \"revision\": 0\n"
            "}");
}

TEST(ScheduleEntryRecord, ReaderCases) {
  struct Row {
    std::string text;
    const char* outcome;
  };
  // Nine values are the shortest array accepted, ending with `updatedAtUtc`. `trigger` and
  // `nextRunAtUtc` must hold their places with null. The closing bracket is left off so that rows
  // can add more values.
  const std::string nine = R"(["a","srv","stop",null,"2025-03-01T00:00:00Z",["once",null,[],0],null,)"
                           R"("2025-02-01T00:00:00Z","2025-02-01T00:00:00Z")";
  // Adds the fourteen values that have defaults, making 23. `{}` and ["proceed"] leave the nested
  // records to fill in their own defaults.
  const std::string all23 = nine + R"(,true,{},false,"full",["proceed"],15,60,0,null,null,null,null,[],7)";
  // For an array that is too short, the length in the error is the place of the first value that
  // could not be defaulted, not the number given: with three values `trigger` is defaulted, the
  // next one is not, and the error says 4. An integer above the u64 range is parsed as floating
  // point, so 18446744073709551616 fails by type and not by value. Ranges beyond the integer's
  // width are not checked: weekdays 0 and 8 and an offset of 5000 minutes are accepted.
  const Row rows[] = {
      {entry(), kOk},
      {R"({"id":"a","action":"stop","scheduledAtUtc":"2025-03-01T00:00:00Z","repeat":["once",null,[],0],"updatedAtUtc":"2025-02-01T00:00:00Z"})",
       "missing field `serverId`"},
      {R"({"id":"a","serverId":"s","action":"stop","scheduledAtUtc":"2025-03-01T00:00:00Z","createdAtUtc":"2025-02-01T00:00:00Z","updatedAtUtc":"2025-02-01T00:00:00Z"})",
       "missing field `repeat`"},
      {entry(R"(,"repeat":{"kind":"once"})"), "missing field `timezoneOffsetMinutes`"},
      {entry(R"(,"repeat":{"kind":"weekly","timeOfDay":null,"timezoneOffsetMinutes":0})"), kOk},
      {entry(R"(,"trigger":null,"nextRunAtUtc":null)"), kOk},
      {entry(R"(,"enabled":null)"), "invalid type: null, expected a boolean"},
      {entry(R"(,"backupKind":null)"), "invalid type: null, expected a string"},
      {entry(R"(,"announcements":null)"), "invalid type: null, expected struct AnnouncementSettings"},
      {entry(R"(,"sentAnnouncementOffsetsSeconds":null)"), "invalid type: null, expected a sequence"},
      {entry(R"(,"enabled":1)"), "invalid type: integer `1`, expected a boolean"},
      {entry(R"(,"deferCount":-1)"), "invalid value: integer `-1`, expected u32"},
      {entry(R"(,"missedGraceMinutes":15.0)"), "invalid type: floating point `15.0`, expected u32"},
      {entry(R"(,"revision":18446744073709551615)"), kOk},
      {entry(R"(,"revision":18446744073709551616)"), "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {entry(R"(,"repeat":{"kind":"Daily","timezoneOffsetMinutes":0})"),
       "unknown variant `Daily`, expected one of `once`, `daily`, `weekly`"},
      {entry(R"(,"repeat":{"kind":{"weekly":null},"timezoneOffsetMinutes":0})"), kOk},
      {entry(R"(,"repeat":{"kind":"weekly","weekdays":[0,8],"timezoneOffsetMinutes":5000})"), kOk},
      {entry(R"(,"repeat":{"kind":"weekly","weekdays":[256],"timezoneOffsetMinutes":0})"),
       "invalid value: integer `256`, expected u8"},
      {entry(R"(,"repeat":{"kind":"once","timezoneOffsetMinutes":2147483648})"),
       "invalid value: integer `2147483648`, expected i32"},
      {entry(R"(,"unknownKey":[1,2])"), kOk},
      {entry(R"(,"lastRunResult":"canceled")"),
       "unknown variant `canceled`, expected one of `pending`, `running`, `completed`, `failed`, `delayed`, `cancelled`, `missed`"},
      // Array forms: 9 to 23 values.
      {nine + "]", kOk},
      {all23 + "]", kOk},
      {all23 + ",1]", "invalid length 24, expected fewer elements in array"},
      {R"(["a","srv","stop",null,"2025-03-01T00:00:00Z",["once",null,[],0],null,"2025-02-01T00:00:00Z"])",
       "invalid length 8, expected struct ScheduleEntry with 23 elements"},
      {R"(["a","srv","stop"])", "invalid length 4, expected struct ScheduleEntry with 23 elements"},
      {R"(["a","srv","stop",null,"2025-03-01T00:00:00Z",["once",null,[],0]])",
       "invalid length 6, expected struct ScheduleEntry with 23 elements"},
      {"5", "invalid type: integer `5`, expected struct ScheduleEntry"},
  };
  for (const auto& row : rows) EXPECT_EQ(record_cases::from_value<ScheduleEntry>(row.text), row.outcome) << row.text;

  // The trailing 7 is the 23rd value, so finding it in `revision` shows that none of the places
  // before it has shifted.
  auto e = record_cases::read_value_ok<ScheduleEntry>(all23 + "]");
  EXPECT_EQ(e.revision, 7u);
  // These come from the `{}` given for `announcements`; an empty object must yield the full
  // default list, not an empty one.
  EXPECT_EQ(e.announcements.offsetsSeconds, (std::vector<std::uint64_t>{600, 300, 60, 30, 10}));
}

TEST(ScheduleEntryRecord, ReadFromTheFileTextAsTheStoreDoes) {
  // The text reader refuses extra values as trailing characters; the store parses first anyway.
  auto v = json::parse(entry());
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(v);
  EXPECT_TRUE(json::from_value<ScheduleEntry>(*v));
  // The entry is one line of ASCII, so the space stands in column size + 1 and the x in column
  // size + 2.
  EXPECT_EQ(record_cases::from_text<ScheduleEntry>(entry() + " x"), "trailing characters at line 1 column " +
                                                                         std::to_string(entry().size() + 2));
}

// The two records differ in what an array may leave out. RepeatRule needs all four places, though
// as an object it may omit `timeOfDay` and `weekdays`. SchedulerSettings has a default for both
// values, so even [] is accepted.
TEST(RepeatRuleAndSettingsRecords, ArrayForms) {
  record_cases::expect_value_cases<RepeatRule>({
      {R"(["weekly",null,[],540])", kOk},
      {R"(["weekly",null,[]])", "invalid length 3, expected struct RepeatRule with 4 elements"},
      {R"(["weekly",null,[],540,1])", "invalid length 5, expected fewer elements in array"},
      {R"("weekly")", "invalid type: string \"weekly\", expected struct RepeatRule"},
  });
  record_cases::expect_value_cases<SchedulerSettings>({
      {"[]", kOk},
      {"{}", kOk},
      {"[30]", kOk},
      {"[30,500]", kOk},
      {"[30,500,1]", "invalid length 3, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct SchedulerSettings"},
  });
  // The single value goes to the first field and the second keeps its default of 500.
  EXPECT_EQ(compact_of<SchedulerSettings>("[30]"), R"({"defaultMissedGraceMinutes":30,"historyLimit":500})");
  EXPECT_EQ(compact_of<SchedulerSettings>("{}"), R"({"defaultMissedGraceMinutes":15,"historyLimit":500})");
}

// An empty object must be readable, and gives schema version 2 with the default settings and two
// empty lists.
TEST(ScheduleStoreRecord, EmptyObjectIsTheDefaultStore) {
  EXPECT_EQ(pretty_of<ScheduleStore>("{}"),
            "{\n  \"schemaVersion\": 2,\n  \"settings\": {\n    \"defaultMissedGraceMinutes\": 15,\n"
            "    \"historyLimit\": 500\n  },\n  \"schedules\": [],\n  \"history\": []\n}");
  // One bad entry fails the whole store: the first schedule in that row is complete, the second
  // lacks `id`, and nothing is returned but the error. An unknown key such as `version` is ignored
  // and does not stand in for `schemaVersion`. The c_str() of the temporary stays valid because
  // the temporary lives until the end of this statement.
  record_cases::expect_value_cases<ScheduleStore>({
      {R"({"schemaVersion":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"version":1,"schedules":[]})", kOk},
      {("{\"schedules\":[" + entry() + R"(,{"serverId":"x"}]})").c_str(), "missing field `id`"},
      {"5", "invalid type: integer `5`, expected struct ScheduleStore"},
  });
}

TEST(ScheduleTriggerRecord, ReaderCases) {
  // `kind` chooses the variant, and in an array it is the first value. It is taken off before the
  // rest is counted, so ["weekly","07:30",[1,3,5]] is reported as length 2 of 3. As an object the
  // keys may come in any order, and keys that belong to another variant are skipped unread:
  // "at":"nonsense" does no harm beside after_minutes. Empty or repeated weekdays are accepted by
  // the reader; only values that do not fit u8 are refused.
  record_cases::expect_value_cases<ScheduleTrigger>({
      {R"({"timezone":"Asia/Seoul","time":"07:30","kind":"daily"})", kOk},
      {R"(["weekly","07:30",[1,3,5],"Asia/Seoul"])", kOk},
      {R"(["weekly","07:30",[1,3,5]])", "invalid length 2, expected struct variant ScheduleTrigger::Weekly with 3 elements"},
      {R"(["daily","07:30"])", "invalid length 1, expected struct variant ScheduleTrigger::Daily with 2 elements"},
      {R"(["at"])", "invalid length 0, expected struct variant ScheduleTrigger::At with 1 element"},
      {R"(["after_minutes"])", "invalid length 0, expected struct variant ScheduleTrigger::AfterMinutes with 1 element"},
      {R"(["at","2025-03-01T00:00:00Z",1])", "invalid length 2, expected 1 element in sequence"},
      {"[]", "missing field `kind`"},
      {R"({"kind":"hourly"})", "unknown variant `hourly`, expected one of `after_minutes`, `at`, `daily`, `weekly`"},
      {R"({"kind":"Daily","time":"07:30","timezone":"UTC"})",
       "unknown variant `Daily`, expected one of `after_minutes`, `at`, `daily`, `weekly`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"minutes":5})", "missing field `kind`"},
      {R"({"kind":"at"})", "missing field `at`"},
      {R"({"kind":"daily","time":"07:30","timezone":null})", "invalid type: null, expected a string"},
      {R"({"kind":"after_minutes","minutes":4294967295})", kOk},
      {R"({"kind":"after_minutes","minutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"after_minutes","minutes":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"after_minutes","minutes":30.5})", "invalid type: floating point `30.5`, expected u32"},
      {R"({"kind":"after_minutes","minutes":"30"})", "invalid type: string \"30\", expected u32"},
      {R"({"kind":"after_minutes","minutes":null})", "invalid type: null, expected u32"},
      {R"({"kind":"after_minutes","minutes":5,"at":"nonsense"})", kOk},
      {R"({"kind":"weekly","time":"07:30","weekdays":[],"timezone":"UTC"})", kOk},
      {R"({"kind":"weekly","time":"07:30","weekdays":[0,0],"timezone":"UTC"})", kOk},
      {R"({"kind":"weekly","time":"07:30","weekdays":[256],"timezone":"UTC"})", "invalid value: integer `256`, expected u8"},
      {"null", "invalid type: null, expected internally tagged enum ScheduleTrigger"},
      {R"("daily")", "invalid type: string \"daily\", expected internally tagged enum ScheduleTrigger"},
  });
  // Whatever order the keys came in, `kind` is written first.
  EXPECT_EQ(compact_of<ScheduleTrigger>(R"({"timezone":"Asia/Seoul","time":"07:30","kind":"daily"})"),
            R"({"kind":"daily","time":"07:30","timezone":"Asia/Seoul"})");
  // A trigger read from an array is written as an object, so the array form does not survive a
  // read and write.
  EXPECT_EQ(compact_of<ScheduleTrigger>(R"(["weekly","07:30",[1,3,5],"Asia/Seoul"])"),
            R"({"kind":"weekly","time":"07:30","weekdays":[1,3,5],"timezone":"Asia/Seoul"})");
  EXPECT_EQ(pretty_of<ScheduleTrigger>(R"({"kind":"after_minutes","minutes":5})"),
            "{\n  \"kind\": \"after_minutes\",\n  \"minutes\": 5\n}");
}

TEST(UtcInstant, ReadFormsAreWrittenBackInZForm) {
  // `out` carries its JSON quotes when a time is expected and is bare when an error is, so the two
  // cannot be mistaken for each other.
  struct Row {
    const char* in;
    const char* out;  // the written form, or the error
  };
  // Offsets are folded into UTC: 09:00 at -0130 becomes 10:30. The fraction is written with none,
  // three, six or nine digits, the fewest that lose nothing, so .5 becomes .500 and .1234567
  // becomes .123456700. The 1969 row lies before the epoch, where the count is negative and must
  // be rounded down to the second for the fraction to stay positive. The years 1600 and 2300 lie
  // outside what a signed 64-bit count of nanoseconds from 1970 can hold, roughly 1677 to 2262.
  const Row rows[] = {
      {"2025-03-01 09:00:00+09:00", "\"2025-03-01T00:00:00Z\""},
      {"2025-03-01T09:00:00+09:00", "\"2025-03-01T00:00:00Z\""},
      {"2025-03-01T09:00:00utc", "\"2025-03-01T09:00:00Z\""},
      {"2025-03-01t09:00:00 UTC ", "\"2025-03-01T09:00:00Z\""},
      {"2025-03-01T09:00:00z", "\"2025-03-01T09:00:00Z\""},
      {"2025-03-01T09:00:00 -0130", "\"2025-03-01T10:30:00Z\""},
      {"2025-03-01T09:00:00.5Z", "\"2025-03-01T09:00:00.500Z\""},
      {"2025-03-01T09:00:00.000250Z", "\"2025-03-01T09:00:00.000250Z\""},
      {"2025-03-01T09:00:00.1234567Z", "\"2025-03-01T09:00:00.123456700Z\""},
      {"2025-03-01T09:00:00.0Z", "\"2025-03-01T09:00:00Z\""},
      {"1969-12-31T23:59:59.5Z", "\"1969-12-31T23:59:59.500Z\""},
      {"2025-03-01T09:00:00", "premature end of input"},
      {"2025-03-01T09:00:00Zx", "trailing input"},
      {"2025-03-01X09:00:00Z", "input contains invalid characters"},
      {"2025-02-30T09:00:00Z", "input is out of range"},
      {"2025-03-01T24:00:00Z", "input is out of range"},
      {"2025-03-01T09:00:00+24:00", "input is out of range"},
      {"1600-01-01T00:00:00Z", "input is out of range"},
      {"2300-01-01T00:00:00Z", "input is out of range"},
  };
  for (const Row& row : rows) {
    // Builds the object {"at": ...} directly, so the input needs no JSON quoting of its own.
    auto r = json::from_value<AtTrigger>(nlohmann::json{{"at", row.in}});
    // Success and failure are brought into one string, which lets a single comparison serve both
    // kinds of row.
    std::string got = r ? json::to_compact(r->at) : r.error();
    EXPECT_EQ(got, row.out) << row.in;
  }
  EXPECT_EQ(record_cases::from_value<AtTrigger>(R"({"at":5})"),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
  // A clock value with 100-nanosecond steps comes out with nine digits.
  EXPECT_EQ(json::to_compact(UtcTime(std::chrono::nanoseconds(1'740'787'200'000'000'100))),
            "\"2025-03-01T00:00:00.000000100Z\"");
}

TEST(EnumerationRecords, NameOrOneKeyObjectWithNull) {
  // The object form must have exactly one key, and its value must be null. Names are matched by
  // case, so "STOP" is unknown, and the error lists the accepted names.
  record_cases::expect_value_cases<ScheduleAction>({
      {R"({"stop":null})", kOk},
      {R"("stop")", kOk},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"stop":null,"start":null})", "invalid value: map, expected map with a single key"},
      {R"({"stop":1})", "invalid type: integer `1`, expected unit variant"},
      {R"("STOP")", "unknown variant `STOP`, expected one of `start`, `stop`, `restart`, `backup`"},
      {"1", "invalid type: integer `1`, expected string or map"},
  });
  // The labels are the Korean words for the actions and are separate from the lower-case names
  // used in JSON.
  EXPECT_EQ(action_label(ScheduleAction::Start), "시작");
  EXPECT_EQ(action_label(ScheduleAction::Stop), "종료");
  EXPECT_EQ(action_label(ScheduleAction::Restart), "재시작");
  EXPECT_EQ(action_label(ScheduleAction::Backup), "백업");
}

TEST(ScheduleRunRecordRecord, ReaderCases) {
  // Eleven values, without the closing bracket. The null is `error`, which must hold its place in
  // an array; only the twelfth value, `delayCount`, may be left off.
  const std::string eleven = R"(["r","s","srv","stop","2025-03-01T00:00:00Z","2025-03-01T00:00:00Z",)"
                             R"("2025-03-01T00:01:00Z","completed","ok",null,false)";
  // With ten values the error names length 10, because `manual` has no default. The object form
  // reports the same gap as a missing field, and there `error` may be absent too.
  record_cases::expect_value_cases<ScheduleRunRecord>({
      {(eleven + "]").c_str(), kOk},
      {(eleven + ",2]").c_str(), kOk},
      {(eleven + ",2,3]").c_str(), "invalid length 13, expected fewer elements in array"},
      {R"(["r","s","srv","stop","2025-03-01T00:00:00Z","2025-03-01T00:00:00Z","2025-03-01T00:01:00Z","completed","ok",null])",
       "invalid length 10, expected struct ScheduleRunRecord with 12 elements"},
      {R"({"id":"r","scheduleId":"s","serverId":"srv","action":"stop","scheduledForUtc":"2025-03-01T00:00:00Z","startedAtUtc":"2025-03-01T00:00:00Z","finishedAtUtc":"2025-03-01T00:01:00Z","status":"completed","message":"ok"})",
       "missing field `manual`"},
      {R"({"id":"r","scheduleId":"s","serverId":"srv","action":"stop","scheduledForUtc":"2025-03-01T00:00:00Z","startedAtUtc":"2025-03-01T00:00:00Z","finishedAtUtc":"2025-03-01T00:01:00Z","status":"completed","message":"ok","manual":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"[]", "invalid length 0, expected struct ScheduleRunRecord with 12 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct ScheduleRunRecord"},
  });
  // `error` and `delayCount` were not in the input and are written as null, so a record once saved
  // has all twelve keys.
  EXPECT_EQ(compact_of<ScheduleRunRecord>(
                R"({"id":"r","scheduleId":"s","serverId":"srv","action":"stop","scheduledForUtc":"2025-03-01T00:00:00Z","startedAtUtc":"2025-03-01T00:00:00Z","finishedAtUtc":"2025-03-01T00:01:00Z","status":"completed","message":"ok","manual":true})"),
            R"({"id":"r","scheduleId":"s","serverId":"srv","action":"stop","scheduledForUtc":"2025-03-01T00:00:00Z",)"
            R"("startedAtUtc":"2025-03-01T00:00:00Z","finishedAtUtc":"2025-03-01T00:01:00Z","status":"completed",)"
            R"("message":"ok","error":null,"manual":true,"delayCount":null})");
}

TEST(PolicyAndAnnouncementRecords, ReaderCases) {
  // Only `mode` is required, in both the object and the array form. A key that has a default may
  // be left out but not set to null, and a delay of 0 is accepted.
  record_cases::expect_value_cases<PlayerPolicy>({
      {R"({"mode":"delay"})", kOk},
      {R"({"delayMinutes":5})", "missing field `mode`"},
      {R"(["cancel"])", kOk},
      {"[]", "invalid length 0, expected struct PlayerPolicy with 3 elements"},
      {R"(["delay",5,2,1])", "invalid length 4, expected fewer elements in array"},
      {R"("delay")", "invalid type: string \"delay\", expected struct PlayerPolicy"},
      {R"({"mode":"delay","delayMinutes":null})", "invalid type: null, expected u32"},
      {R"({"mode":"delay","delayMinutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"mode":"delay","delayMinutes":0})", kOk},
  });
  EXPECT_EQ(compact_of<PlayerPolicy>(R"(["cancel"])"), R"({"mode":"cancel","delayMinutes":10,"maxDelays":3})");

  // The same text is expected from an empty object, an empty array and
  // default_announcement_settings(), so the reader's defaults and that function cannot drift
  // apart.
  const char* kDefault =
      R"({"enabled":true,"offsetsSeconds":[600,300,60,30,10],"messageTemplate":"[Quellorin] 서버가 {remaining} 뒤 {action}됩니다."})";
  EXPECT_EQ(compact_of<AnnouncementSettings>("{}"), kDefault);
  EXPECT_EQ(compact_of<AnnouncementSettings>("[]"), kDefault);
  EXPECT_EQ(json::to_compact(default_announcement_settings()), kDefault);
  // The size is in bytes: 35 ASCII characters and seven Korean syllables of three bytes each in
  // UTF-8 make 56. A different source encoding or decomposed syllables would change it.
  EXPECT_EQ(std::string(kDefaultAnnouncementTemplate).size(), 56u);
  // Switching announcements off leaves the offsets and the template at their defaults instead of
  // clearing them.
  EXPECT_EQ(compact_of<AnnouncementSettings>(R"({"enabled":false})"),
            R"({"enabled":false,"offsetsSeconds":[600,300,60,30,10],"messageTemplate":"[Quellorin] 서버가 {remaining} 뒤 {action}됩니다."})");
  // Offsets are kept as given: not sorted, repeats not removed, zero allowed. Code that uses the
  // list cannot count on its order.
  EXPECT_EQ(compact_of<AnnouncementSettings>(R"({"offsetsSeconds":[10,600,10,0]})"),
            R"({"enabled":true,"offsetsSeconds":[10,600,10,0],"messageTemplate":"[Quellorin] 서버가 {remaining} 뒤 {action}됩니다."})");
  // Each offset must be an unsigned integer; negative numbers, fractions and quoted digits are
  // refused by the type of the element, before any meaning is attached to it.
  record_cases::expect_value_cases<AnnouncementSettings>({
      {R"({"offsetsSeconds":[-1]})", "invalid value: integer `-1`, expected u64"},
      {R"({"offsetsSeconds":[1.5]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"offsetsSeconds":["60"]})", "invalid type: string \"60\", expected u64"},
      {R"({"offsetsSeconds":60})", "invalid type: integer `60`, expected a sequence"},
      {R"([true,[],"x",1])", "invalid length 4, expected fewer elements in array"},
      {"1", "invalid type: integer `1`, expected struct AnnouncementSettings"},
  });
  // Unlike AnnouncementSettings, this record has no defaults: all three values are needed in
  // either form, and the text's key is `message`, not `messageTemplate`.
  record_cases::expect_value_cases<ApiAnnouncementSettings>({
      {R"({"enabled":true,"offsetsSeconds":[60]})", "missing field `message`"},
      {R"([true,[60],"hello"])", kOk},
      {R"([true,[60]])", "invalid length 2, expected struct ApiAnnouncementSettings with 3 elements"},
      {R"([true,[60],"hello",1])", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ApiAnnouncementSettings"},
  });
}

// A request with all eleven keys. `extra` works as in entry(): it begins with a comma, and a
// repeated key replaces the earlier one. Here `playerPolicy` is a plain name, with its delay and
// limit as keys beside it, where the stored entry nests the three in one object.
std::string request(std::string_view extra = "") {
  return std::string(R"({"schemaVersion":2,"serverId":"srv","action":"stop","trigger":{"kind":"after_minutes","minutes":5},)"
                     R"("enabled":true,"announcement":{"enabled":true,"offsetsSeconds":[60],"message":"m"},)"
                     R"("backupAfterStop":false,"playerPolicy":"delay","playerDelayMinutes":5,"maxPlayerDelays":2,)"
                     R"("missedRunGraceMinutes":15)") +
         std::string(extra) + "}";
}

TEST(ScheduleRequestRecord, ReaderCases) {
  struct Row {
    std::string text;
    const char* outcome;
  };
  // No key of a request has a default, so leaving out even the last, `missedRunGraceMinutes`, is
  // an error. The array rows use the array form for the trigger and the announcement as well,
  // showing that the forms may be nested.
  const Row rows[] = {
      {request(), kOk},
      {R"({"action":"stop"})", "missing field `schemaVersion`"},
      {R"({"schemaVersion":2,"serverId":"srv","action":"stop","trigger":{"kind":"after_minutes","minutes":5},"enabled":true,"announcement":[true,[],""],"backupAfterStop":false,"playerPolicy":"delay","playerDelayMinutes":5,"maxPlayerDelays":2})",
       "missing field `missedRunGraceMinutes`"},
      {request(R"(,"enabled":null)"), "invalid type: null, expected a boolean"},
      {request(R"(,"playerDelayMinutes":-1)"), "invalid value: integer `-1`, expected u32"},
      {R"([2,"srv","stop",["at","2025-03-01T00:00:00Z"],true,[true,[],""],false,"proceed",1,1,15])", kOk},
      {R"([2,"srv","stop",["at","2025-03-01T00:00:00Z"],true,[true,[],""],false,"proceed",1,1])",
       "invalid length 10, expected struct ScheduleRequest with 11 elements"},
      {R"([2,"srv","stop",["at","2025-03-01T00:00:00Z"],true,[true,[],""],false,"proceed",1,1,15,0])",
       "invalid length 12, expected fewer elements in array"},
      {"\"r\"", "invalid type: string \"r\", expected struct ScheduleRequest"},
  };
  for (const auto& row : rows) EXPECT_EQ(record_cases::from_value<ScheduleRequest>(row.text), row.outcome) << row.text;
}

TEST(ScheduleFilterRecords, NullIsAbsentAndArraysNeedEveryValue) {
  // As an object, a key may be missing or null with the same result. As an array, each place must
  // be there, so two nulls are refused although both would mean absent.
  record_cases::expect_value_cases<ScheduleFilter>({
      {"{}", kOk},
      {R"({"serverId":null,"enabled":false})", kOk},
      {"[null,null,null]", kOk},
      {"[null,null]", "invalid length 2, expected struct ScheduleFilter with 3 elements"},
      {"[null,null,null,null]", "invalid length 4, expected fewer elements in array"},
      {R"({"enabled":"no"})", "invalid type: string \"no\", expected a boolean"},
      {"\"all\"", "invalid type: string \"all\", expected struct ScheduleFilter"},
  });
  // A limit of 0 passes the reader, while -5 fails because the type is unsigned. Five nulls are
  // accepted and four are not, as for the filter above.
  record_cases::expect_value_cases<ScheduleHistoryFilter>({
      {R"({"limit":0})", kOk},
      {R"({"limit":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"status":"missed","scheduleId":null})", kOk},
      {"[null,null,null,null,null]", kOk},
      {"[null,null,null,null]", "invalid length 4, expected struct ScheduleHistoryFilter with 5 elements"},
      {"[null,null,null,null,null,null]", "invalid length 6, expected fewer elements in array"},
  });
  auto f = record_cases::read_value_ok<ScheduleFilter>(R"({"serverId":null,"enabled":false})");
  EXPECT_FALSE(f.serverId.has_value());
  // True only when the value is present and false. A filter for disabled schedules must not be
  // confused with one that does not ask about `enabled`.
  EXPECT_EQ(f.enabled, false);
}

// Absent values are treated in two ways among the replies, and the front end sees the difference:
// some keys disappear, others stay with null. Which one applies is set key by key, so the expected
// texts spell out both.
TEST(ScheduleReplyRecords, OmittedKeysAreLeftOutAndNullKeysWritten) {
  ScheduleView view;
  view.id = "schedule-1";
  view.serverId = "srv";
  view.trigger = AfterMinutesTrigger{5};
  view.announcement = {true, {60}, "m"};
  // `serverName` is unset and has no key at all, whereas `nextRunAt` and `lastResult` are written
  // as null. The times left at their default come out as the epoch, 1970-01-01.
  EXPECT_EQ(json::to_compact(view),
            R"({"schemaVersion":2,"id":"schedule-1","serverId":"srv","action":"start","trigger":{"kind":"after_minutes","minutes":5},)"
            R"("nextRunAt":null,"createdAt":"1970-01-01T00:00:00Z","updatedAt":"1970-01-01T00:00:00Z","enabled":false,)"
            R"("announcement":{"enabled":true,"offsetsSeconds":[60],"message":"m"},"backupAfterStop":false,)"
            R"("playerPolicy":"proceed","playerDelayMinutes":0,"maxPlayerDelays":0,"delayCount":0,"missedRunGraceMinutes":0,)"
            R"("lastResult":null,"lastError":null})");
  // Once set, the name must appear in its own place between `serverId` and `action`, which the
  // search below checks together with its neighbours.
  view.serverName = "내 서버";
  // The two absent members of the nested result leave no keys behind, while `lastError` on the
  // view itself remains as null.
  view.lastResult = ScheduleLastResult{ScheduleRunStatus::Completed, UtcTime{}, std::nullopt, std::nullopt};
  std::string text = json::to_compact(view);
  EXPECT_NE(text.find(R"("serverId":"srv","serverName":"내 서버","action")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("lastResult":{"status":"completed","at":"1970-01-01T00:00:00Z"},"lastError":null)"), std::string::npos)
      << text;

  ScheduleRunView run;
  run.id = "r";
  run.scheduleId = "s";
  run.serverId = "srv";
  // Three members were set, yet `action`, `status` and `scheduledAt` are written as well, from
  // their defaults.
  EXPECT_EQ(json::to_compact(run),
            R"({"id":"r","scheduleId":"s","serverId":"srv","action":"start","status":"pending","scheduledAt":"1970-01-01T00:00:00Z"})");

  // The default summary already carries its notice sentence, so it is part of the reply without a
  // caller setting it.
  EXPECT_EQ(json::to_compact(SchedulerSummary{}),
            R"({"activeCount":0,"runningJobCount":0,"nextSchedule":null,"missedCount":0,"backgroundRequirement":"Quellorin이 )"
            R"(실행 중이어야 예약이 작동합니다. PC가 꺼져 있거나 절전 상태이면 실행되지 않을 수 있습니다."})");
  // Five values are given and the second is absent, so it leaves no key. `severity` is not given
  // and comes from its default, "warning".
  ScheduleConflict conflict{"server_already_running", std::nullopt, "srv", "t", "m"};
  EXPECT_EQ(json::to_compact(conflict),
            R"({"type":"server_already_running","serverId":"srv","title":"t","message":"m","severity":"warning"})");
  ScheduleNotification note;
  note.scheduleId = "s";
  note.serverId = "srv";
  note.level = "info";
  // Here an absent `serverName` is written as null, unlike in ScheduleView, where the key is left
  // out.
  EXPECT_EQ(json::to_compact(note),
            R"({"kind":"schedule","scheduleId":"s","serverId":"srv","serverName":null,"action":"start","status":"pending",)"
            R"("level":"info","title":"","message":"","error":null,"at":"1970-01-01T00:00:00Z"})");
  EXPECT_EQ(json::to_compact(ScheduleAnnouncement{"s", "srv", 60, "hi", true, std::nullopt}),
            R"({"scheduleId":"s","serverId":"srv","remainingSeconds":60,"message":"hi","sent":true,"error":null})");
}

// Runs the driver as a separate process, so the path from a command-line argument through the
// reader to the printed reply is covered, once with success and once with an error.
TEST(ScheduleRecordCommand, TheProgramShowsTheReadRecordsAndTheirErrors) {
  const std::map<std::string, std::string> env{{"QUELLORIN_TEST_COMMANDS", "1"}};
  auto reply = testing_support::run_program(
      {testing_support::headless_driver(), "invoke", "test_schedule_record",
       R"({"record":"ScheduleTrigger","value":{"timezone":"Asia/Seoul","time":"07:30","kind":"daily"}})"},
      "", env);
  EXPECT_EQ(reply.exit_code, 0) << reply.err;
  // The reply holds the compact text as a JSON string inside JSON, so its quotes are escaped. The
  // raw literal keeps those backslashes as they must appear in the output.
  EXPECT_NE(reply.out.find(R"("compact":"{\"kind\":\"daily\",\"time\":\"07:30\",\"timezone\":\"Asia/Seoul\"}")"),
            std::string::npos)
      << reply.out;
  // Several required keys are missing from this entry, and the one named is the first in the
  // record's order after `id`.
  auto failed = testing_support::run_program({testing_support::headless_driver(), "invoke", "test_schedule_record",
                                              R"({"record":"ScheduleEntry","value":{"id":"a"}})"},
                                             "", env);
  EXPECT_NE(failed.exit_code, 0);
  // Both output streams are searched together, so the test does not settle which of them carries
  // the message.
  EXPECT_NE((failed.out + failed.err).find("missing field `serverId`"), std::string::npos) << failed.out << failed.err;
}

}  // namespace

namespace {

// Covers what the table of instants above leaves out, since that one goes through the value reader
// and sees no positions. The bad time is reported at its closing quote, column 28, and the number
// 5 at its own column 8.
TEST(UtcInstant, TextReaderGivesTheParserMessageWithItsPosition) {
  EXPECT_EQ(record_cases::from_text<AtTrigger>(R"({"at": "2025-03-01T09:00:00"})"),
            "premature end of input at line 1 column 28");
  EXPECT_EQ(record_cases::from_text<AtTrigger>(R"({"at": 5})"),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 8");
  // Both readers must agree on a good time too: the +09:00 offset is folded into UTC here just as
  // it is from a parsed value.
  EXPECT_EQ(json::to_compact(record_cases::read_text_ok<AtTrigger>(R"({"at":"2025-03-01T09:00:00+09:00"})")),
            R"({"at":"2025-03-01T00:00:00Z"})");
}

}  // namespace
