/*
 * Follows a scheduled run from the engine's tick to its record in the history, its events and the
 * tray's last result. One fixture calls the completion and start-up functions directly; the other
 * extends it with a real server folder, so that ticks and manual runs make actual backups. The
 * clock is fixed at 07:00:05 on 1 March 2025, while the tick and the announcement calls take their
 * time as an argument. Failing saves and damaged files are provoked on purpose, and the last tests
 * start the headless program on the same data home.
 */
#include "commands/scheduler/schedule_runs.h"

#include <gtest/gtest.h>

#include "commands/scheduler/schedule_commands.h"
#include "commands/scheduler/schedule_engine.h"
#include "commands/scheduler/schedule_store.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "common/clock.h"
#include "common/rfc3339.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using storage_test::read_text;
using storage_test::write_text;

UtcTime at(const char* text) { return *common::rfc3339::parse(text); }

// The entry carries two delays and one sent announcement, leftovers that a completed occurrence
// has to clear and a manual run ahead of time has to keep. Only the daily kind gets a trigger,
// since its next run is worked out from it.
ScheduleEntry entry_of(std::string id, RepeatKind kind) {
  ScheduleEntry e;
  e.id = std::move(id);
  e.serverId = "srv";
  e.action = ScheduleAction::Restart;
  e.repeat.kind = kind;
  if (kind == RepeatKind::Daily) e.trigger = DailyTrigger{"07:00", "UTC"};
  e.nextRunAtUtc = at("2025-03-01T07:00:00Z");
  e.deferCount = 2;
  e.sentAnnouncementOffsetsSeconds = {600};
  return e;
}

// Gives each test an application on a fresh data home with one registered server.
class ScheduleRunsTest : public storage_test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
    ASSERT_TRUE(storage::save_servers({storage_test::sample_server("srv", "내 서버")}));
    // Built here and not as a plain member, because the data home has to be ready first. For the
    // same reason TearDown destroys it before the base class clears up.
    app_.emplace();
  }
  void TearDown() override {
    app_.reset();
    DataHomeTest::TearDown();
  }
  // Replaces the whole schedule list through the normal save path, so it must run before a test
  // makes saves fail.
  void store(std::vector<ScheduleEntry> entries) {
    ASSERT_TRUE(scheduler::modify_schedule_store<bool>(*app_->state, [&](ScheduleStore& s) -> std::expected<bool, std::string> {
      s.schedules = entries;
      return true;
    }));
  }
  ScheduleStore stored() { return *scheduler::lock_schedule_store(*app_->state); }
  fs::path store_file() const { return data_dir() / "schedules.json"; }

  // Five seconds after the 07:00 at which entries from entry_of are due.
  common::clock::ScopedFixed clock_{at("2025-03-01T07:00:05Z")};
  std::optional<testing_support::TestApp> app_;
};

TEST_F(ScheduleRunsTest, CompletionRecordsTheRunAndMovesTheScheduleOn) {
  store({entry_of("daily", RepeatKind::Daily), entry_of("once", RepeatKind::Once)});
  // The last two arguments say whether the run uses up the occurrence and whether it was started
  // by hand. The entry passed in is a snapshot; the stored one is looked up by its id and updated.
  auto record = scheduler::finish_schedule_run(app_->app, entry_of("daily", RepeatKind::Daily), at("2025-03-01T07:00:00Z"),
                                               at("2025-03-01T07:00:01Z"), ScheduleRunStatus::Completed, "done",
                                               std::nullopt, true, false);
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(record->id.starts_with("schedule-run-"));
  // Taken from the snapshot before the stored counter goes back to zero.
  EXPECT_EQ(record->delayCount, 2u);
  auto s = stored();
  ASSERT_EQ(s.history.size(), 1u);
  EXPECT_EQ(json::to_compact(s.history[0]), json::to_compact(*record));
  const auto& daily = s.schedules[0];
  // The clock stands at 07:00:05, just past today's time, so the next run is tomorrow at 07:00.
  EXPECT_EQ(daily.nextRunAtUtc, at("2025-03-02T07:00:00Z"));
  EXPECT_EQ(daily.lastRunResult, ScheduleRunStatus::Completed);
  EXPECT_EQ(daily.lastMessage, "done");
  // The time at which the run was finished, not the 07:00:01 given as its start.
  EXPECT_EQ(daily.lastRunAtUtc, at("2025-03-01T07:00:05Z"));
  EXPECT_EQ(daily.deferCount, 0u);
  EXPECT_TRUE(daily.sentAnnouncementOffsetsSeconds.empty());
  EXPECT_EQ(daily.revision, 1u);

  // A one-time schedule is switched off; a manual run that does not use the occurrence up keeps it.
  ASSERT_TRUE(scheduler::finish_schedule_run(app_->app, entry_of("once", RepeatKind::Once), at("2025-03-01T07:00:00Z"),
                                             at("2025-03-01T07:00:01Z"), ScheduleRunStatus::Failed, "x", "boom", false, true));
  s = stored();
  // The occurrence is still to come, so the schedule stays on with its next run and its delays.
  // The outcome is recorded all the same, as the error below shows.
  EXPECT_TRUE(s.schedules[1].enabled);
  EXPECT_EQ(s.schedules[1].nextRunAtUtc, at("2025-03-01T07:00:00Z"));
  EXPECT_EQ(s.schedules[1].deferCount, 2u);
  EXPECT_EQ(s.schedules[1].lastError, "boom");
  ASSERT_TRUE(scheduler::finish_schedule_run(app_->app, entry_of("once", RepeatKind::Once), at("2025-03-01T07:00:00Z"),
                                             at("2025-03-01T07:00:01Z"), ScheduleRunStatus::Missed, "late", std::nullopt,
                                             true, false));
  s = stored();
  // A missed one-time run uses up its occurrence too. There is no later time to move to, so the
  // schedule goes off.
  EXPECT_FALSE(s.schedules[1].enabled);
  EXPECT_FALSE(s.schedules[1].nextRunAtUtc);

  // A deleted schedule's run is still recorded.
  ASSERT_TRUE(scheduler::finish_schedule_run(app_->app, entry_of("gone", RepeatKind::Once), at("2025-03-01T07:00:00Z"),
                                             at("2025-03-01T07:00:01Z"), ScheduleRunStatus::Completed, "ok", std::nullopt,
                                             true, false));
  EXPECT_EQ(stored().history.back().scheduleId, "gone");

  auto finished = app_->shell.wait_for_event("schedule-run-finished");
  ASSERT_TRUE(finished);
  // Four runs have finished by now, and the notice returned is the one for the first, with its
  // message "done".
  auto notice = app_->shell.wait_for_event("notification");
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->payload.find(R"("serverName":"내 서버")"), std::string::npos) << notice->payload;
  EXPECT_NE(notice->payload.find(R"("level":"success","title":"예약 작업 완료","message":"done")"), std::string::npos)
      << notice->payload;
  // The tray's last result says whose run it was.
  EXPECT_EQ(**app_->state->last_schedule_result.lock(), "예약 작업 완료 (내 서버): ok");
}

// Saving comes before telling anyone: if the record cannot be stored, no finished event may go out
// for a run that the history does not know.
TEST_F(ScheduleRunsTest, AFailedSaveStoresAndSendsNothing) {
  store({entry_of("daily", RepeatKind::Daily)});
  std::string before = read_text(store_file());
  app_->shell.clear_events();
  scheduler::fail_next_saves_for_test(1);
  auto r = scheduler::finish_schedule_run(app_->app, entry_of("daily", RepeatKind::Daily), at("2025-03-01T07:00:00Z"),
                                          at("2025-03-01T07:00:01Z"), ScheduleRunStatus::Completed, "done", std::nullopt,
                                          true, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("예약 파일을 교체하지 못했습니다: ")) << r.error();
  EXPECT_EQ(read_text(store_file()), before);
  // Waits a short while, since an event could still arrive after the call has returned.
  EXPECT_FALSE(app_->shell.wait_for_event("schedule-run-finished", milliseconds(300)));
}

// No server process is started here. A restart needs a running server and is refused, while a
// backup of an unregistered server already fails at the lookup.
TEST_F(ScheduleRunsTest, ActionsOnAStoppedServer) {
  ScheduleEntry restart = entry_of("r", RepeatKind::Once);
  EXPECT_EQ(scheduler::execute_schedule_action(app_->app, restart).error(), "재시작할 서버가 실행 중이 아닙니다.");
  ScheduleEntry missing = restart;
  missing.serverId = "nobody";
  missing.action = ScheduleAction::Backup;
  EXPECT_EQ(scheduler::execute_schedule_action(app_->app, missing).error(), "서버를 찾을 수 없습니다.");
}

TEST_F(ScheduleRunsTest, StartUpWritesBackAValidStoreAndSetsADamagedOneAside) {
  // No store: nothing is written.
  ASSERT_TRUE(scheduler::check_schedule_store_at_start(app_->app));
  EXPECT_FALSE(fs::exists(store_file()));

  // Readable JSON counts as valid even without the expected fields: unknown keys are dropped,
  // missing ones take their defaults, and the result is written back in the current form.
  write_text(store_file(), R"({"version":1,"unknown":true})");
  // Set beforehand to show that start-up clears it; left on, it would make the application look as
  // if it were still closing.
  app_->state->shutting_down = true;
  ASSERT_TRUE(scheduler::check_schedule_store_at_start(app_->app));
  EXPECT_FALSE(app_->state->shutting_down);
  EXPECT_EQ(read_text(store_file()), json::to_pretty(ScheduleStore{}));

  write_text(store_file(), "{not json");
  ASSERT_TRUE(scheduler::check_schedule_store_at_start(app_->app));
  EXPECT_EQ(read_text(store_file()), json::to_pretty(ScheduleStore{}));
  std::vector<fs::path> aside;
  for (const auto& item : fs::directory_iterator(data_dir())) {
    // Just the prefix is fixed here. Finding exactly one such file also shows that the valid store
    // above was written back without being set aside.
    if (item.path().filename().string().starts_with("schedules.invalid-startup-")) aside.push_back(item.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The damaged text survives byte for byte, so nothing is lost although a new, empty list takes
  // its place.
  EXPECT_EQ(read_text(aside[0]), "{not json");
  auto event = app_->shell.wait_for_event("schedule-engine-error");
  ASSERT_TRUE(event);
  EXPECT_NE(event->payload.find(aside[0].string()), std::string::npos) << event->payload;
  EXPECT_TRUE((**app_->state->last_schedule_result.lock()).starts_with("예약 파일 형식 오류로 새 예약 목록을 시작했습니다."));

  // A newer store is set aside too; a folder in place of the temporary file fails the start.
  write_text(store_file(), R"({"schemaVersion":3})");
  // Saving goes through this temporary file. A folder of the same name makes creating it fail,
  // even for a user who may write anywhere.
  fs::create_directory(data_dir() / "schedules.json.tmp");
  auto failed = scheduler::check_schedule_store_at_start(app_->app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "임시 예약 파일을 만들지 못했습니다: Is a directory (os error 21)");
}

// After a restart the tray's last result is the newest run of the history that has ended, as it
// was before the program stopped; a run still marked as going on is passed over.
TEST_F(ScheduleRunsTest, StartUpTakesTheLastResultFromTheHistory) {
  ASSERT_TRUE(scheduler::check_schedule_store_at_start(app_->app));
  // Without a history there is no last result, which differs from an empty text.
  EXPECT_FALSE(app_->state->last_schedule_result.lock()->has_value());

  ScheduleStore kept;
  kept.schedules = {entry_of("daily", RepeatKind::Daily)};
  auto run = [](std::string id, ScheduleRunStatus status, std::string message) {
    ScheduleRunRecord record;
    record.id = std::move(id);
    record.scheduleId = "daily";
    // This id is not registered, so the expected text has no server name in brackets, unlike the
    // one after a finished run.
    record.serverId = "s1";
    record.status = status;
    record.message = std::move(message);
    return record;
  };
  kept.history = {run("r1", ScheduleRunStatus::Completed, "백업을 만들었습니다."),
                  run("r2", ScheduleRunStatus::Failed, "서버를 찾을 수 없습니다."),
                  run("r3", ScheduleRunStatus::Running, "")};
  // Written to disk directly, as an earlier process would have left it, so that the result can
  // come from nowhere but the file. The newest record is still running, so the failed one before
  // it is chosen.
  write_text(store_file(), json::to_pretty(kept));
  ASSERT_TRUE(scheduler::check_schedule_store_at_start(app_->app));
  EXPECT_EQ(**app_->state->last_schedule_result.lock(), "예약 작업 실패: 서버를 찾을 수 없습니다.");
}

}  // namespace

#include "commands/scheduler/schedule_jobs.h"

namespace {

// Adds a server folder with a little content, because a backup that succeeds needs something to
// copy.
class EngineTickTest : public ScheduleRunsTest {
 protected:
  void SetUp() override {
    ScheduleRunsTest::SetUp();
    server_folder_ = root_ / "srv-folder";
    write_text(server_folder_ / "server.properties", "motd=x\n");
    write_text(server_folder_ / "world" / "level.dat", "level");
    // Replaces the server saved by the base fixture with one of the same id that points to the
    // folder.
    ASSERT_TRUE(storage::save_servers({storage_test::sample_server("srv", "내 서버", server_folder_.string())}));
  }
  // Clears the leftovers from entry_of, so that delays and sent announcements in these tests come
  // from the code under test. A one-time schedule also shows by its enabled flag whether its
  // occurrence was used up.
  ScheduleEntry due(std::string id, ScheduleAction action, UtcTime next, std::string server = "srv") {
    ScheduleEntry e = entry_of(std::move(id), RepeatKind::Once);
    e.action = action;
    e.serverId = std::move(server);
    e.nextRunAtUtc = next;
    e.deferCount = 0;
    e.sentAnnouncementOffsetsSeconds.clear();
    return e;
  }
  std::size_t backups() const {
    std::size_t n = 0;
    std::error_code ec;
    // Counts the folders one level below the direct children of "backups". While no backup exists
    // the folder is missing; the iterator then reports through the error code, equals the end, and
    // the count is zero.
    for (auto it = fs::recursive_directory_iterator(server_folder_ / "backups", ec); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && it.depth() == 1) ++n;
    }
    return n;
  }
  fs::path server_folder_;
};

// The grace period is 15 minutes and includes its last second: 901 s late is missed, 900 s still
// runs. All three name an unregistered server, so "edge" fails in its action, which proves that it
// was attempted.
TEST_F(EngineTickTest, LateRunsAreMissedAndOnTimeOnesRun) {
  UtcTime tick = at("2025-03-01T08:00:00Z");
  store({due("late", ScheduleAction::Start, tick - seconds(901), "nobody"),
         due("edge", ScheduleAction::Start, tick - seconds(900), "nobody"),
         due("future", ScheduleAction::Start, tick + seconds(1), "nobody")});
  ASSERT_TRUE(scheduler::run_engine_step(app_->app, tick));
  auto s = stored();
  ASSERT_EQ(s.history.size(), 2u);
  EXPECT_EQ(s.history[0].scheduleId, "late");
  EXPECT_EQ(s.history[0].status, ScheduleRunStatus::Missed);
  // 901 s are given as 15 whole minutes, so the lateness and the limit read the same in this
  // message.
  EXPECT_EQ(s.history[0].message, "예약 시간이 15분 지나 허용 시간 15분을 초과했습니다.");
  // The tick's own time is used, not the fixed clock, which stands almost an hour earlier.
  EXPECT_EQ(s.history[0].startedAtUtc, tick);
  EXPECT_EQ(s.history[1].scheduleId, "edge");
  EXPECT_EQ(s.history[1].status, ScheduleRunStatus::Failed);
  EXPECT_EQ(s.history[1].message, "시작 예약 실행에 실패했습니다.");
  EXPECT_EQ(s.history[1].error, "서버를 찾을 수 없습니다.");
  // Missed or failed, the occurrence is used up either way and a one-time schedule goes off.
  EXPECT_FALSE(s.schedules[0].enabled);
  EXPECT_FALSE(s.schedules[1].enabled);
  EXPECT_TRUE(s.schedules[2].enabled);
}

TEST_F(EngineTickTest, AnUnstoredCompletionIsRetriedWithoutRunningTheActionAgain) {
  UtcTime tick = at("2025-03-01T08:00:00Z");
  store({due("backup", ScheduleAction::Backup, tick)});
  scheduler::fail_next_saves_for_test(1);  // nothing to announce saves nothing: the completion's save fails
  ASSERT_TRUE(scheduler::run_engine_step(app_->app, tick));
  EXPECT_EQ(backups(), 1u);
  // The backup exists but its record does not. Running the schedule again from the stored state
  // would make a second backup, which the next tick must avoid.
  EXPECT_TRUE(stored().history.empty());
  auto engine_error = app_->shell.wait_for_event("schedule-engine-error");
  ASSERT_TRUE(engine_error);
  EXPECT_NE(engine_error->payload.find(R"("scheduleId":"backup")"), std::string::npos) << engine_error->payload;

  // One second later the schedule still looks due in the file. The step has to store the pending
  // completion first and leave the action alone.
  ASSERT_TRUE(scheduler::run_engine_step(app_->app, tick + seconds(1)));
  EXPECT_EQ(backups(), 1u);
  auto s = stored();
  ASSERT_EQ(s.history.size(), 1u);
  EXPECT_EQ(s.history[0].status, ScheduleRunStatus::Completed) << s.history[0].message;
  EXPECT_EQ(s.history[0].message, "full 백업을 만들었습니다.");
  EXPECT_FALSE(s.schedules[0].enabled);
}

TEST_F(EngineTickTest, PlayerPolicyDecisions) {
  ScheduleEntry e = due("stop", ScheduleAction::Stop, at("2025-03-01T08:00:00Z"));
  // The fields are whether the count is known, the count, the names, and the reason when it is
  // unknown.
  scheduler::OnlinePlayerFinding two{true, 2, {"alex", "steve"}, ""};
  scheduler::OnlinePlayerFinding none{true, 0, {}, ""};
  scheduler::OnlinePlayerFinding unknown{false, 0, {}, "온라인 플레이어 조회 실패: x"};
  using Kind = scheduler::PlayerPolicyDecision::Kind;
  // The entry has the default policy, which goes ahead even with two players online.
  EXPECT_EQ(scheduler::decide_player_policy(e, two).kind, Kind::Proceed);
  e.playerPolicy.mode = PlayerPolicyMode::Cancel;
  EXPECT_EQ(scheduler::decide_player_policy(e, none).kind, Kind::Proceed);
  auto cancel = scheduler::decide_player_policy(e, two);
  EXPECT_EQ(cancel.kind, Kind::Cancel);
  EXPECT_EQ(cancel.text, "현재 2명이 접속 중입니다 (alex, steve). 이번 예약을 취소했습니다.");
  e.playerPolicy.mode = PlayerPolicyMode::Delay;
  // An unknown count is treated like players online, though the finding says 0. The text holds
  // just the reason; the sentence about the new time is not part of the decision.
  auto delay = scheduler::decide_player_policy(e, unknown);
  EXPECT_EQ(delay.kind, Kind::Delay);
  EXPECT_EQ(delay.text, "접속 인원을 확인할 수 없습니다. 온라인 플레이어 조회 실패: x");
  // The counter has reached the default maximum of three, so a further delay turns into a refusal.
  // With a count but no names, the message leaves out the brackets.
  e.deferCount = 3;
  auto refuse = scheduler::decide_player_policy(e, scheduler::OnlinePlayerFinding{true, 1, {}, ""});
  EXPECT_EQ(refuse.kind, Kind::Refuse);
  EXPECT_EQ(refuse.text, "현재 1명이 접속 중입니다. 최대 연기 횟수 3회에 도달해 안전을 위해 실행하지 않았습니다.");
}

}  // namespace

#include "support/headless_session.h"

namespace {

TEST_F(EngineTickTest, AnnouncementsGoOutWithinTwelveSecondsAndAreMarked) {
  UtcTime next = at("2025-03-01T08:10:00Z");
  ScheduleEntry stop = due("stop", ScheduleAction::Stop, next);
  // The largest possible offset reaches back far beyond the start time. It must neither wrap
  // around into a due moment nor be sent or marked.
  stop.announcements.offsetsSeconds = {std::numeric_limits<std::uint64_t>::max(), 600, 90, 30};
  stop.announcements.messageTemplate = "{server}: {remaining} 뒤 {action} ({time})";
  ScheduleEntry start = due("start", ScheduleAction::Start, next);
  store({stop, start});
  // 600 s before is 08:00:00; 12 s late still counts, the 90 s one is not due yet.
  ASSERT_TRUE(scheduler::send_due_announcements(app_->app, at("2025-03-01T08:00:12.9Z")));
  auto s = stored();
  EXPECT_EQ(s.schedules[0].sentAnnouncementOffsetsSeconds, (std::vector<std::uint64_t>{600}));
  // It has the same run time as the stop schedule, yet nothing is announced for a start.
  EXPECT_TRUE(s.schedules[1].sentAnnouncementOffsetsSeconds.empty());
  auto event = app_->shell.wait_for_event("schedule-announcement");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload,
            R"x({"scheduleId":"stop","serverId":"srv","remainingSeconds":600,"message":"내 서버: 10분 뒤 종료 (10분)","sent":true,"error":null})x");
  // Sent once only; a late one (13 s) is never sent nor marked.
  app_->shell.clear_events();
  // The 90 s announcement was due at 08:08:30, so this is 13 s late.
  ASSERT_TRUE(scheduler::send_due_announcements(app_->app, at("2025-03-01T08:08:43Z")));
  EXPECT_EQ(stored().schedules[0].sentAnnouncementOffsetsSeconds, (std::vector<std::uint64_t>{600}));
  EXPECT_FALSE(app_->shell.wait_for_event("schedule-announcement", milliseconds(200)));
  // Exactly 30 s before the run. Marked offsets are appended in the order they were sent, and the
  // skipped 90 stays absent.
  ASSERT_TRUE(scheduler::send_due_announcements(app_->app, at("2025-03-01T08:09:30Z")));
  EXPECT_EQ(stored().schedules[0].sentAnnouncementOffsetsSeconds, (std::vector<std::uint64_t>{600, 30}));
  // Not a whole number of minutes, so the text stays in seconds; 600 s became 10 minutes above.
  EXPECT_EQ(scheduler::remaining_time_text(90), "90초");
}

// Running by hand works for disabled schedules too. Whether the occurrence is used up depends on
// its time: one still ahead is kept, one already past is settled.
TEST_F(EngineTickTest, RunNowRefusesRunsDisabledSchedulesAndAdvancesOnlyWhenDue) {
  EXPECT_EQ(scheduler::run_schedule_now(app_->app, "none").error(), "실행할 예약을 찾을 수 없습니다.");
  ScheduleEntry daily = due("daily", ScheduleAction::Backup, at("2025-03-01T08:00:00Z"));
  daily.repeat.kind = RepeatKind::Daily;
  daily.trigger = DailyTrigger{"08:00", "UTC"};
  daily.sentAnnouncementOffsetsSeconds = {60};
  ScheduleEntry off = due("off", ScheduleAction::Backup, at("2025-03-01T06:00:00Z"));
  off.enabled = false;
  store({daily, off});
  auto early = scheduler::run_schedule_now(app_->app, "daily");  // an hour before its time
  ASSERT_TRUE(early) << early.error();
  EXPECT_TRUE(early->manual);
  EXPECT_EQ(early->status, ScheduleRunStatus::Completed) << early->message << early->error.value_or("");
  auto s = stored();
  // At 07:00:05 the 08:00 run is still to come, so it will take place as planned, and its 60 s
  // announcement remains marked as sent.
  EXPECT_EQ(s.schedules[0].nextRunAtUtc, at("2025-03-01T08:00:00Z"));
  EXPECT_EQ(s.schedules[0].sentAnnouncementOffsetsSeconds, (std::vector<std::uint64_t>{60}));
  auto late = scheduler::run_schedule_now(app_->app, "off");
  ASSERT_TRUE(late) << late.error();
  // Its time, 06:00, has passed, so the manual run takes its place and the one-time schedule has
  // no next run left.
  EXPECT_FALSE(stored().schedules[1].nextRunAtUtc);
  // Holds the claim to the end of the test. A schedule that is already running gives an error and
  // no run record.
  auto running = scheduler::mark_schedule_running(*app_->state, "daily");
  EXPECT_EQ(scheduler::run_schedule_now(app_->app, "daily").error(), "같은 예약이 이미 실행 중입니다.");
}

TEST_F(EngineTickTest, ASecondActionOnABusyServerIsRefused) {
  store({due("backup", ScheduleAction::Backup, at("2025-03-01T08:00:00Z"))});
  // Claims the server rather than the schedule, as a different schedule's action on the same
  // server would.
  std::optional<Claim> busy = scheduler::mark_server_busy(*app_->state, "srv");
  ASSERT_TRUE(busy);
  auto refused = scheduler::run_schedule_now(app_->app, "backup");
  // The call itself succeeds: a busy server produces a failed run with its own record. No backup
  // may have been started by then.
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, ScheduleRunStatus::Failed);
  EXPECT_EQ(refused->message, "같은 서버에서 다른 예약 작업이 실행 중입니다.");
  EXPECT_EQ(refused->error, "중복 서버 작업이 차단되었습니다.");
  EXPECT_EQ(backups(), 0u);
  // Gives the server free again, and the same schedule can now run.
  busy.reset();
  auto ran = scheduler::run_schedule_now(app_->app, "backup");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status, ScheduleRunStatus::Completed);
  EXPECT_EQ(backups(), 1u);
}

TEST_F(EngineTickTest, ServeStartsTheEngineAndRunsADueSchedule) {
  ScheduleEntry soon = due("soon", ScheduleAction::Backup, common::clock::now());
  store({soon});
  // The program's clock is the real one: the schedule is due now there too.
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(*app_->state, [](ScheduleStore& s) -> std::expected<bool, std::string> {
    // With the fixed clock's date from 2025 the program would find the schedule far beyond its
    // grace period and record it as missed. The cast gives the nanosecond precision that stored
    // times use.
    s.schedules[0].nextRunAtUtc = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    return true;
  }));
  // Points the program at this test's data home, so that its engine finds the schedule stored
  // above.
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home_.string()}});
  auto finished = driver.wait_for_line(
      [](const std::string& l) { return l.find("schedule-run-finished") != std::string::npos; }, seconds(120));
  ASSERT_TRUE(finished) << driver.error_output();
  EXPECT_NE(finished->find("full 백업을 만들었습니다."), std::string::npos) << *finished;
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(EngineTickTest, ServeEndsWhenTheEngineCannotStart) {
  // A valid store is written back at start-up, which needs the temporary file blocked by the
  // folder below. The program must then exit with an error instead of serving without an engine.
  write_text(store_file(), json::to_pretty(ScheduleStore{}));
  fs::create_directory(data_dir() / "schedules.json.tmp");
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home_.string()}});
  EXPECT_NE(driver.finish(), 0);
  EXPECT_EQ(driver.error_output(), "Quellorin set-up failed: 임시 예약 파일을 만들지 못했습니다: Is a directory (os error 21)\n");
  // A failed engine start builds no tray.
  EXPECT_FALSE(driver.wait_for_line([](const std::string& l) { return l.find("tray_") != std::string::npos; }, 0ms));
}

}  // namespace
