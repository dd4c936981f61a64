/*
 * Takes schedule requests from JSON through validation into the stored file, then reads them back
 * through the list, history, summary and conflict calls. The fixture registers two servers and
 * fixes the clock at 2025-03-01T10:00:00Z, so expected times are plain sums from that moment.
 * State that a request cannot set, such as recorded runs or a missing next run, is written
 * straight into the store before the call under test. The last test sends similar requests to the
 * headless program, where each command is a separate process and the store on disk carries the
 * state.
 */
#include "commands/scheduler/schedule_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_conflicts.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/scheduler/schedule_validation.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "common/rfc3339.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using storage_test::read_text;

// The parse result is dereferenced without a check, so pass only valid RFC 3339 literals.
UtcTime at(const char* text) { return *common::rfc3339::parse(text); }

// JSON that parses but does not convert fails the test and yields a default request, so the caller
// goes on and can report later failures too.
ScheduleRequest request_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  auto r = json::from_value<ScheduleRequest>(*v);
  EXPECT_TRUE(r) << text << (r ? "" : r.error());
  return r ? *r : ScheduleRequest{};
}

// Several values lie outside what an entry may hold: a zero offset, a blank message, 0 delay
// minutes, 50 delays and 3000 grace minutes. Every request built here therefore also exercises the
// clean-up done by validation. The trigger is pasted in as raw JSON; its braces need no doubling
// because fmt does not rescan its arguments.
std::string request_json(std::string_view action, std::string_view trigger, std::string_view server = "srv") {
  return fmt::format(R"({{"schemaVersion":2,"serverId":"{}","action":"{}","trigger":{},"enabled":true,)"
                     R"("announcement":{{"enabled":true,"offsetsSeconds":[60,0,600],"message":"  "}},"backupAfterStop":true,)"
                     R"("playerPolicy":"delay","playerDelayMinutes":0,"maxPlayerDelays":50,"missedRunGraceMinutes":3000}})",
                     server, action, trigger);
}

class ScheduleCommandsTest : public storage_test::DataHomeTest {
 protected:
  // Validation looks the server up by id, so both servers have to be registered before a request
  // for them can pass.
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
    ASSERT_TRUE(storage::save_servers({storage_test::sample_server("srv", "내 서버"), storage_test::sample_server("other")}));
  }
  fs::path store_file() const { return data_dir() / "schedules.json"; }

  // Goes through the public command rather than writing the entry itself, so the stored entry has
  // been validated and given an id. A failure is reported here and the caller gets an empty view.
  ScheduleView create(std::string_view action, std::string_view trigger, std::string_view server = "srv") {
    auto v = scheduler::create_schedule(state_, request_of(request_json(action, trigger, server)));
    EXPECT_TRUE(v) << (v ? "" : v.error());
    return v ? *v : ScheduleView{};
  }
  // Returns a copy. The object from lock_schedule_store is a temporary that ends with this
  // statement, so the test does not hold the store while it makes its next call.
  ScheduleStore stored() { return *scheduler::lock_schedule_store(state_); }

  // Time stands still unless a test advances it, which lets the tests compare stored times for
  // equality.
  common::clock::ScopedFixed clock_{at("2025-03-01T10:00:00Z")};
  AppState state_;
};

TEST_F(ScheduleCommandsTest, ValidationChecksInOrderAndBuildsTheEntry) {
  // Folds both outcomes into one string, so a request that unexpectedly passes shows up as "<ok>"
  // in the failure output.
  auto fails = [&](std::string_view text) {
    auto r = scheduler::validate_schedule_request(request_of(text), common::clock::now(), nullptr);
    return r ? std::string("<ok>") : r.error();
  };
  // The opening {"schemaVersion":2, is 19 characters long; cutting it off and putting version 1 in
  // front leaves the rest of the request as it was. The server and the minutes are wrong as well,
  // so getting the version message proves that the version is checked first.
  const std::string bad_schema =
      "{\"schemaVersion\":1," + request_json("stop", R"({"kind":"after_minutes","minutes":0})", "nobody").substr(19);
  EXPECT_EQ(fails(bad_schema), "예약 요청 스키마 버전 1은 지원하지 않습니다. 버전 2이 필요합니다.");
  // Two faults again: the unknown server is reported before the zero minutes.
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"after_minutes","minutes":0})", "nobody")), "서버를 찾을 수 없습니다.");
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"after_minutes","minutes":0})")),
            "몇 분 뒤 예약은 1분부터 10080분 사이여야 합니다.");
  // 10080 minutes are seven days. Together with the 0 above this brackets the range from outside;
  // the accepted upper bound is used further down.
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"after_minutes","minutes":10081})")),
            "몇 분 뒤 예약은 1분부터 10080분 사이여야 합니다.");
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"at","at":"2025-03-01T10:00:00Z"})")), "지정 예약 시각은 현재보다 뒤여야 합니다.");
  // The time must be strictly later than now. Equal is refused above, while one nanosecond later
  // passes, so the comparison must not round to seconds.
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"at","at":"2025-03-01T10:00:00.000000001Z"})")), "<ok>");
  // The zone is invalid too, which shows that the time of day is checked before the zone.
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"daily","time":"24:00","timezone":"Nowhere"})")),
            "반복 예약 시각은 HH:mm 또는 HH:mm:ss 형식이어야 합니다.");
  // Requests number the weekdays from Sunday 0 to Saturday 6, so 7 is refused here even though the
  // built entry uses 7 for Sunday.
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"weekly","time":"07:30","weekdays":[7],"timezone":"Nowhere"})")),
            "요일 반복은 일요일 0부터 토요일 6 사이의 요일을 하나 이상 선택해야 합니다.");
  EXPECT_EQ(fails(request_json("stop", R"({"kind":"daily","time":"07:30","timezone":"Seoul"})")),
            "지원하지 않는 시간대입니다: Seoul");

  auto e = *scheduler::validate_schedule_request(
      request_of(request_json("restart", R"({"kind":"weekly","time":"07:30","weekdays":[0,0,3],"timezone":"Asia/Seoul"})")),
      common::clock::now(), nullptr);
  EXPECT_TRUE(e.id.starts_with("schedule-"));
  // The repeat rule is the normalised form: seconds are added to the time, the duplicate Sunday is
  // dropped, Sunday 0 becomes 7, and Seoul's nine hours become 540 minutes. The trigger checked
  // next keeps the request's own values, duplicates included.
  EXPECT_EQ(json::to_compact(e.repeat), R"({"kind":"weekly","timeOfDay":"07:30:00","weekdays":[7,3],"timezoneOffsetMinutes":540})");
  EXPECT_EQ(json::to_compact(*e.trigger), R"({"kind":"weekly","time":"07:30","weekdays":[0,0,3],"timezone":"Asia/Seoul"})");
  // Now is Saturday 19:00 in Seoul, so the next match is Sunday 07:30 there; nine hours earlier is
  // 22:30 UTC, still on 1 March.
  EXPECT_EQ(e.nextRunAtUtc, at("2025-03-01T22:30:00Z"));  // Sunday 07:30 in Seoul
  EXPECT_EQ(e.scheduledAtUtc, *e.nextRunAtUtc);
  // From 60, 0 and 600 the zero is dropped and the rest is sorted with the longest lead first. The
  // message of two spaces counts as blank and gives way to the default template.
  EXPECT_EQ(e.announcements.offsetsSeconds, (std::vector<std::uint64_t>{600, 60}));
  EXPECT_EQ(e.announcements.messageTemplate, kDefaultAnnouncementTemplate);
  EXPECT_TRUE(e.announcements.enabled);
  EXPECT_TRUE(e.backupAfterStop);
  EXPECT_EQ(e.playerPolicy.mode, PlayerPolicyMode::Delay);
  // Out-of-range numbers are clamped, not refused: 0 delay minutes become 1, 50 delays become 20
  // and 3000 grace minutes become 1440, which is one day.
  EXPECT_EQ(e.playerPolicy.delayMinutes, 1u);
  EXPECT_EQ(e.playerPolicy.maxDelays, 20u);
  EXPECT_EQ(e.missedGraceMinutes, 1440u);
  EXPECT_EQ(e.revision, 1u);

  auto start = *scheduler::validate_schedule_request(
      request_of(request_json("start", R"({"kind":"after_minutes","minutes":10080})")), common::clock::now(), nullptr);
  // The request asked for announcements, a backup after the stop and a delay for players. A start
  // drops all three without an error.
  EXPECT_FALSE(start.announcements.enabled);
  EXPECT_FALSE(start.backupAfterStop);
  EXPECT_EQ(start.playerPolicy.mode, PlayerPolicyMode::Proceed);
  EXPECT_EQ(start.nextRunAtUtc, common::clock::now() + days(7));
  // A relative trigger becomes a one-time rule with no time of day; its moment lives in the next
  // run alone.
  EXPECT_EQ(json::to_compact(start.repeat), R"({"kind":"once","timeOfDay":null,"weekdays":[],"timezoneOffsetMinutes":0})");
}

// The schedules are created in the order 10:30, 10:10, 10:20, so a list in creation order could
// not pass. Disabling the third one also shows that the enabled flag plays no part in the sorting.
TEST_F(ScheduleCommandsTest, CreateListFilterAndOrder) {
  create("stop", R"({"kind":"after_minutes","minutes":30})");
  create("start", R"({"kind":"after_minutes","minutes":10})", "other");
  auto third = create("backup", R"({"kind":"after_minutes","minutes":20})");
  ASSERT_TRUE(scheduler::set_schedule_enabled(state_, third.id, false));
  // An older entry without a next run comes first.
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state_, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    // Index 0 is the stop schedule, the first one created. Without a next run it moves from last
    // place by time to first place.
    s.schedules[0].enabled = false;
    s.schedules[0].nextRunAtUtc.reset();
    return true;
  }));
  auto all = *scheduler::list_schedules(state_, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].action, ScheduleAction::Stop);
  EXPECT_EQ(all[1].action, ScheduleAction::Start);
  EXPECT_EQ(all[2].action, ScheduleAction::Backup);
  EXPECT_EQ(all[0].serverName, "내 서버");
  // A filter with no field set behaves like no filter at all.
  EXPECT_EQ(scheduler::list_schedules(state_, ScheduleFilter{})->size(), 3u);
  // Matches the stop and the backup schedule. An unset field does not restrict the result, whereas
  // false asks for disabled schedules.
  auto disabled = *scheduler::list_schedules(state_, ScheduleFilter{std::nullopt, std::nullopt, false});
  EXPECT_EQ(disabled.size(), 2u);
  EXPECT_EQ(scheduler::list_schedules(state_, ScheduleFilter{"other", std::nullopt, std::nullopt})->size(), 1u);
  EXPECT_EQ(*scheduler::active_schedule_count(state_), 1u);

  // A schedule whose server is gone lists without a name.
  ASSERT_TRUE(storage::save_servers({storage_test::sample_server("other")}));
  std::string text = json::to_compact(scheduler::list_schedules(state_, std::nullopt)->front());
  EXPECT_EQ(text.find("serverName"), std::string::npos) << text;
}

// An update replaces what the user chose but must not lose what the engine has recorded on the
// entry. The second half checks which commands are refused while a run holds its claim.
TEST_F(ScheduleCommandsTest, UpdateKeepsIdentityAndRunsRecordedMeanwhile) {
  auto view = create("stop", R"({"kind":"after_minutes","minutes":30})");
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state_, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    // Stands in for what runs and announcements leave on an entry, so that the update has
    // something to keep and something to reset.
    auto& e = s.schedules[0];
    e.backupKind = "world";
    e.deferCount = 2;
    e.sentAnnouncementOffsetsSeconds = {600};
    e.lastRunResult = ScheduleRunStatus::Completed;
    e.lastMessage = "done";
    e.revision = 5;
    return true;
  }));
  // Moves now away from the creation time; otherwise a wrongly reset createdAtUtc would go
  // unnoticed.
  common::clock::advance_for_test(minutes(1));
  auto updated = scheduler::update_schedule(state_, view.id, request_of(request_json("restart", R"({"kind":"after_minutes","minutes":5})")));
  ASSERT_TRUE(updated) << updated.error();
  auto e = stored().schedules[0];
  EXPECT_EQ(e.id, view.id);
  EXPECT_EQ(e.action, ScheduleAction::Restart);
  EXPECT_EQ(e.createdAtUtc, at("2025-03-01T10:00:00Z"));
  EXPECT_EQ(e.updatedAtUtc, at("2025-03-01T10:01:00Z"));
  EXPECT_EQ(e.backupKind, "world");
  EXPECT_EQ(e.lastMessage, "done");
  // Delays and sent announcements belong to the old run time. If they were kept, the new run would
  // start with two delays used up and its 600 s announcement would count as sent already.
  EXPECT_EQ(e.deferCount, 0u);
  EXPECT_TRUE(e.sentAnnouncementOffsetsSeconds.empty());
  // The revision goes up from the stored 5; it does not start again at 1 as in a newly validated
  // entry.
  EXPECT_EQ(e.revision, 6u);

  EXPECT_EQ(scheduler::update_schedule(state_, "missing", request_of(request_json("stop", R"({"kind":"after_minutes","minutes":5})"))).error(),
            "수정할 예약을 찾을 수 없습니다.");
  // The claim marks the schedule as running for as long as the object lives. A second attempt gets
  // nothing, and the reset below gives the schedule free again.
  std::optional<Claim> running = scheduler::mark_schedule_running(state_, view.id);
  ASSERT_TRUE(running);
  EXPECT_FALSE(scheduler::mark_schedule_running(state_, view.id));
  EXPECT_EQ(scheduler::update_schedule(state_, view.id, request_of(request_json("stop", R"({"kind":"after_minutes","minutes":5})"))).error(),
            "현재 실행 중인 예약은 수정할 수 없습니다.");
  EXPECT_EQ(scheduler::delete_schedule(state_, view.id).error(), "현재 실행 중인 예약은 삭제할 수 없습니다.");
  // Switching a schedule off is allowed in the middle of a run, unlike changing or deleting it.
  EXPECT_TRUE(scheduler::set_schedule_enabled(state_, view.id, false));
  running.reset();
  EXPECT_FALSE(scheduler::is_schedule_running(state_, view.id));
  // The claim is already gone, so the yes on the next line comes from the poisoned lock alone:
  // when the state cannot be read, the schedule counts as running. The summary passes the error on
  // instead.
  state_.running_schedules.poison_for_test();
  EXPECT_TRUE(scheduler::is_schedule_running(state_, view.id));
  EXPECT_EQ(scheduler::get_scheduler_summary(state_).error(), "poisoned lock: another task failed inside");
}

TEST_F(ScheduleCommandsTest, DeleteEnableAndDisableAll) {
  auto once = create("stop", R"({"kind":"at","at":"2025-03-01T10:30:00Z"})");
  auto daily = create("restart", R"({"kind":"daily","time":"07:00","timezone":"UTC"})");
  // Kept to show that a command for an unknown id leaves the file exactly as it was.
  std::string before = read_text(store_file());
  EXPECT_EQ(scheduler::delete_schedule(state_, "nothing").error(), "삭제할 예약을 찾을 수 없습니다.");
  EXPECT_EQ(scheduler::set_schedule_enabled(state_, "nothing", true).error(), "예약을 찾을 수 없습니다.");
  EXPECT_EQ(read_text(store_file()), before);

  // Disabling keeps the next run; re-enabling after it passed keeps it too.
  ASSERT_TRUE(scheduler::set_schedule_enabled(state_, once.id, false));
  common::clock::advance_for_test(hours(1));
  auto again = scheduler::set_schedule_enabled(state_, once.id, true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->nextRunAt, at("2025-03-01T10:30:00Z"));
  // A one-time schedule that ran (no next run) cannot come back.
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state_, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    for (auto& e : s.schedules) {
      e.enabled = false;
      e.nextRunAtUtc.reset();
    }
    return true;
  }));
  EXPECT_EQ(scheduler::set_schedule_enabled(state_, once.id, true).error(),
            "완료되었거나 시간이 지난 일회성 예약은 다시 활성화할 수 없습니다. 새 예약을 만들어 주세요.");
  // A daily schedule can return because its trigger yields a new time. It is now 11:00 on 1 March,
  // so today's 07:00 has passed and the next run is on 2 March.
  auto revived = scheduler::set_schedule_enabled(state_, daily.id, true);
  ASSERT_TRUE(revived) << revived.error();
  EXPECT_EQ(revived->nextRunAt, at("2025-03-02T07:00:00Z"));

  // Disable-all counts and rewrites the file even when nothing was enabled.
  EXPECT_EQ(*scheduler::disable_all_schedules(state_), 1u);
  // A missing file reads as an empty store. Disable-all then has nothing to count, yet it creates
  // the file.
  fs::remove(store_file());
  ASSERT_TRUE(scheduler::lock_schedule_store(state_)->schedules.empty());
  EXPECT_EQ(*scheduler::disable_all_schedules(state_), 0u);
  EXPECT_TRUE(fs::exists(store_file()));
}

TEST_F(ScheduleCommandsTest, HistoryIsFilteredReversedAndLimited) {
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state_, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    // Set well above the 1200 records, so that the store's own limit does not trim what the counts
    // below rely on.
    s.settings.historyLimit = 5000;
    for (int i = 0; i < 1200; ++i) {
      static const std::string kOdd = "odd", kEven = "even", kServer = "srv", kMessage = "m";
      // Odd indexes belong to schedule "odd", and each index divisible by three is a missed run.
      // That gives 400 missed runs, 200 of them odd.
      ScheduleRunRecord r{fmt::format("run-{}", i), i % 2 ? kOdd : kEven, kServer, ScheduleAction::Stop, {}, {}, {},
                          i % 3 ? ScheduleRunStatus::Completed : ScheduleRunStatus::Missed, kMessage};
      s.history.push_back(r);
    }
    return true;
  }));
  // Without a filter the newest 100 records come back, the last one stored first.
  auto newest = *scheduler::list_schedule_history(state_, std::nullopt);
  ASSERT_EQ(newest.size(), 100u);
  EXPECT_EQ(newest.front().id, "run-1199");
  ScheduleHistoryFilter one;
  // The limit is clamped to the range 1 to 1000, so zero still returns one record.
  one.limit = 0;
  EXPECT_EQ(scheduler::list_schedule_history(state_, one)->size(), 1u);
  one.limit = 5000;
  EXPECT_EQ(scheduler::list_schedule_history(state_, one)->size(), 1000u);
  ScheduleHistoryFilter odd_missed;
  odd_missed.scheduleId = "odd";
  odd_missed.status = ScheduleRunStatus::Missed;
  auto runs = *scheduler::list_schedule_history(state_, odd_missed);
  // The filter applies before the limit: 200 records match and 100 are returned. Cutting first
  // would leave just 17 matches among the newest 100. The newest match is 1197, the highest odd
  // multiple of three below 1200.
  EXPECT_EQ(runs.size(), 100u);
  EXPECT_EQ(runs.front().id, "run-1197");
  // The summary counts over the whole history, without the list's limit.
  EXPECT_EQ(scheduler::get_scheduler_summary(state_)->missedCount, 400u);
}

TEST_F(ScheduleCommandsTest, SummaryWithAndWithoutSchedules) {
  EXPECT_EQ(json::to_compact(*scheduler::get_scheduler_summary(state_)), json::to_compact(SchedulerSummary{}));
  create("stop", R"({"kind":"after_minutes","minutes":30})");
  auto soon = create("start", R"({"kind":"after_minutes","minutes":10})");
  // No schedule has the id "x": the running count comes from the claims, not from the stored
  // entries. The claim must stay in a variable, or it would end before the summary is taken.
  auto running = scheduler::mark_schedule_running(state_, "x");
  auto summary = *scheduler::get_scheduler_summary(state_);
  EXPECT_EQ(summary.activeCount, 2u);
  EXPECT_EQ(summary.runningJobCount, 1u);
  ASSERT_TRUE(summary.nextSchedule);
  EXPECT_EQ(summary.nextSchedule->id, soon.id);
}

// One pair of schedules on the same server. The gap is negative when the stored schedule runs
// before the proposed one.
struct ConflictCase {
  const char* what;
  const char* proposed;       // action
  const char* other;          // action of the stored schedule
  std::int64_t gap_ms;        // stored next run minus proposed next run
  const char* expected;       // the overlap message, or "" for none
};

// Distances count in whole seconds with the fraction cut off, so 300.9 s is still within five
// minutes and 301 s is not. The sign of the gap does not matter. At 200 s two restarts also break
// the 30-minute rule, but a pair yields one message and the five-minute one wins.
TEST_F(ScheduleCommandsTest, ConflictsFollowTheThresholdsInWholeSeconds) {
  const ConflictCase cases[] = {
      {"300 s", "backup", "stop", 300'000, "종료 예약과 백업 예약이 5분 이내에 겹칩니다."},
      {"300.9 s", "backup", "stop", 300'900, "종료 예약과 백업 예약이 5분 이내에 겹칩니다."},
      {"301 s", "backup", "stop", 301'000, ""},
      {"restarts 1800 s", "restart", "restart", -1'800'000, "같은 서버의 재시작 예약 간격이 30분보다 짧습니다."},
      {"restarts 1801 s", "restart", "restart", 1'801'000, ""},
      {"restarts 200 s", "restart", "restart", 200'000, "재시작 예약과 재시작 예약이 5분 이내에 겹칩니다."},
      {"backup, restart 600 s", "backup", "restart", 600'000, "백업과 재시작 예약이 10분 이내에 겹칩니다."},
      {"restart, backup 600 s", "restart", "backup", -600'000, "백업과 재시작 예약이 10분 이내에 겹칩니다."},
      {"backup, restart 601 s", "backup", "restart", 601'000, ""},
      {"two backups 400 s", "backup", "backup", 400'000, ""},
      {"stop, restart 400 s", "restart", "stop", 400'000, ""},
  };
  // Has to match the 60 minutes in the requests below, because each stored gap is measured from
  // this moment.
  const UtcTime proposed_run = common::clock::now() + minutes(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty store; otherwise entries of earlier cases would add overlaps
    // of their own.
    fs::remove(store_file());
    ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state_, [&](ScheduleStore& s) -> std::expected<bool, std::string> {
      ScheduleEntry e;
      e.id = "stored";
      e.serverId = "srv";
      e.action = *json::from_value<ScheduleAction>(nlohmann::json(c.other));
      e.nextRunAtUtc = proposed_run + milliseconds(c.gap_ms);
      s.schedules.push_back(e);
      // The same action at the same time, once disabled and once on another server. Neither may be
      // reported, which the check for the id "stored" confirms.
      e.id = "disabled";
      e.enabled = false;
      s.schedules.push_back(e);
      e.id = "elsewhere";
      e.enabled = true;
      e.serverId = "other";
      s.schedules.push_back(e);
      return true;
    }));
    std::string before = read_text(store_file());
    auto conflicts = scheduler::check_schedule_conflicts(
        state_, request_of(request_json(c.proposed, R"({"kind":"after_minutes","minutes":60})")), std::nullopt);
    ASSERT_TRUE(conflicts) << conflicts.error();
    std::vector<std::string> overlaps;
    for (const auto& conflict : *conflicts) {
      // Other kinds of warning, such as one about the server's state, can be in the same list and
      // are not counted here.
      if (conflict.type == "overlapping_schedule") {
        EXPECT_EQ(conflict.scheduleId, "stored");
        overlaps.push_back(conflict.message);
      }
    }
    if (*c.expected) {
      EXPECT_EQ(overlaps, std::vector<std::string>{c.expected});
    } else {
      EXPECT_TRUE(overlaps.empty());
    }
    // Excluding the stored id, as when that schedule itself is being edited, must leave nothing to
    // report.
    EXPECT_TRUE(scheduler::check_schedule_conflicts(state_,
                                                    request_of(request_json(c.proposed, R"({"kind":"after_minutes","minutes":60})")),
                                                    std::string("stored"))
                    ->empty() ||
                std::string(c.proposed) == "stop");
    // Checking for conflicts reads the store and must not rewrite it.
    EXPECT_EQ(read_text(store_file()), before);
  }
}

TEST_F(ScheduleCommandsTest, ServerStateWarningComesFirst) {
  // A stopped server: a stop schedule warns, a restart does not.
  auto stop = scheduler::check_schedule_conflicts(state_, request_of(request_json("stop", R"({"kind":"after_minutes","minutes":5})")),
                                                  std::nullopt);
  ASSERT_TRUE(stop);
  ASSERT_EQ(stop->size(), 1u);
  // This conflict is about the server rather than another schedule, and its JSON has no schedule
  // id at all.
  EXPECT_EQ(json::to_compact((*stop)[0]),
            R"({"type":"server_already_stopped","serverId":"srv","title":"이미 정지된 서버","message":"현재 정지된 서버에 종료 예약을 만들고 있습니다.","severity":"warning"})");
  EXPECT_TRUE(scheduler::check_schedule_conflicts(state_, request_of(request_json("restart", R"({"kind":"after_minutes","minutes":5})")),
                                                  std::nullopt)
                  ->empty());
  // An unknown server is an error of the call, not an entry in the list of conflicts.
  EXPECT_EQ(scheduler::check_schedule_conflicts(state_, request_of(request_json("stop", R"({"kind":"after_minutes","minutes":5})", "nobody")),
                                                std::nullopt)
                .error(),
            "서버를 찾을 수 없습니다.");
}

// The real program, with its clock moved by faketime: the page's argument shapes are answered.
TEST_F(ScheduleCommandsTest, TheHeadlessDriverAnswersThePagesShapes) {
  // Each call is a new process, so what create_schedule did reaches the later calls through the
  // files alone. TZ is set to UTC because faketime reads the given date as local time.
  auto invoke = [&](const std::string& command, const std::string& args) {
    return testing_support::run_program({"/usr/bin/faketime", "2030-01-01 00:00:00", testing_support::headless_driver(), "invoke",
                                         command, args},
                                        "", {{"TZ", "UTC"}});
  };
  auto created = invoke("create_schedule",
                        "{\"request\":" + request_json("restart", R"({"kind":"daily","time":"06:00","timezone":"UTC"})") + "}");
  ASSERT_EQ(created.exit_code, 0) << created.out << created.err;
  // The program believes it is midnight, so the first 06:00 is still on the same day.
  EXPECT_NE(created.out.find(R"("nextRunAt":"2030-01-01T06:00:00Z")"), std::string::npos) << created.out;
  auto listed = invoke("list_schedules", R"({"filter":{}})");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("serverName":"내 서버")"), std::string::npos) << listed.out;
  EXPECT_EQ(invoke("list_schedule_history", R"({"filter":{}})").out.substr(0, 2), "[]");
  // Proposes the schedule that was just created once more, at a distance of zero. The null for the
  // excluded id must be accepted as no exclusion.
  auto conflicts = invoke("check_schedule_conflicts", "{\"request\":" +
                                                          request_json("restart", R"({"kind":"daily","time":"06:00","timezone":"UTC"})") +
                                                          ",\"excludeScheduleId\":null}");
  ASSERT_EQ(conflicts.exit_code, 0) << conflicts.err;
  EXPECT_NE(conflicts.out.find("overlapping_schedule"), std::string::npos) << conflicts.out;
  // A number where an id or null belongs must fail the command instead of being ignored.
  auto bad = invoke("check_schedule_conflicts", "{\"request\":" +
                                                    request_json("restart", R"({"kind":"daily","time":"06:00","timezone":"UTC"})") +
                                                    ",\"excludeScheduleId\":5}");
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_EQ(invoke("get_scheduler_summary", "{}").exit_code, 0);
  EXPECT_EQ(invoke("active_schedule_count", "{}").out.substr(0, 1), "1");
}

}  // namespace
