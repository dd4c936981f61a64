// The scheduler's tray menu, the close policy and the complete exit, against the recording shell
// with a temporary data folder (and, for the exit, a real JVM running the fake server).

#include "commands/scheduler/scheduler_tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "commands/scheduler/schedule_jobs.h"
#include "commands/scheduler/schedule_store.h"
#include "platform/file_times.h"
#include "commands/storage/data_home.h"
#include "common/rfc3339.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage_test::write_text;
using testing::ElementsAre;
using testing_support::wait_until;

UtcTime at(const char* text) { return *common::rfc3339::parse(text); }

ScheduleEntry schedule(std::string id, bool enabled, std::optional<UtcTime> next,
                       ScheduleAction action = ScheduleAction::Restart) {
  ScheduleEntry e;
  e.id = std::move(id);
  e.serverId = "srv";
  e.action = action;
  e.enabled = enabled;
  e.nextRunAtUtc = next;
  return e;
}

void store(AppState& state, std::vector<ScheduleEntry> entries) {
  ASSERT_TRUE(scheduler::modify_schedule_store<bool>(state, [&](ScheduleStore& s) -> std::expected<bool, std::string> {
    s.schedules = entries;
    return true;
  }));
}

std::vector<std::string> labels(const std::vector<platform::TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    out.push_back(item.separator ? "---" : item.id + " | " + item.label + (item.enabled ? "" : " | off"));
  }
  return out;
}

class SchedulerTrayTest : public storage_test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
    app_.emplace();
  }
  void TearDown() override {
    app_.reset();
    DataHomeTest::TearDown();
  }
  AppState& state() { return *app_->state; }
  testing_support::TestShell& shell() { return app_->shell; }
  const AppHandle& app() { return app_->app; }
  void two_active() {
    // Far ahead: `serve` runs on the real clock.
    store(state(), {schedule("later", true, at("2030-05-15T09:00:00Z")), schedule("off", false, at("2030-05-14T01:00:00Z")),
                    schedule("soon", true, at("2030-05-14T18:30:00Z")), schedule("used", true, std::nullopt)});
  }
  void damage_store() { write_text(data_dir() / "schedules.json", "{not json"); }

  testing_support::ScopedEnv tz_{"TZ", "Asia/Seoul"};
  std::optional<testing_support::TestApp> app_;
};

TEST_F(SchedulerTrayTest, ClosePolicyCountsOnlyActiveSchedules) {
  EXPECT_EQ(app_->invoke("get_close_policy"),
            R"({"activeScheduleCount":0,"runningServerCount":0,"shouldMinimizeToTray":false,"warning":null})");
  two_active();
  EXPECT_TRUE(scheduler::has_active_schedules(state()));
  EXPECT_EQ(app_->invoke("get_close_policy"),
            R"({"activeScheduleCount":2,"runningServerCount":0,"shouldMinimizeToTray":true,)"
            R"("warning":"활성 예약 2개가 있습니다. 창을 닫으면 Quellorin이 트레이에서 계속 실행됩니다."})");
  // A poisoned process table counts no server here.
  state().servers.poison_for_test();
  EXPECT_EQ(scheduler::get_close_policy(state()).runningServerCount, 0u);
  state().servers.clear_poison();
  // An unreadable store has no active schedule.
  damage_store();
  EXPECT_FALSE(scheduler::has_active_schedules(state()));
  EXPECT_EQ(scheduler::get_close_policy(state()).activeScheduleCount, 0u);
}

// A tick with nothing due neither writes the store nor touches the tray; what the tray shows
// changing (a server started, a schedule switched off outside the program, a new last result)
// brings the refresh back, and a file changed outside is read again.
TEST_F(SchedulerTrayTest, AnIdleTickWritesNothingAndRefreshesOnlyOnAChange) {
  two_active();
  ASSERT_TRUE(scheduler::build_scheduler_tray(app()));
  const fs::path file = data_dir() / "schedules.json";
  const UtcTime tick = at("2030-05-14T00:00:00Z");
  ASSERT_TRUE(scheduler::run_engine_step(app(), tick));
  auto before = platform::file_stamp(file);
  ASSERT_TRUE(before);
  shell().clear_calls();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(scheduler::run_engine_step(app(), tick + std::chrono::seconds(i)));
  EXPECT_EQ(platform::file_stamp(file), before) << "an idle tick wrote the store";
  EXPECT_TRUE(shell().calls().empty());

  *state().last_schedule_result.lock() = std::string("재시작 예약을 완료했습니다.");
  ASSERT_TRUE(scheduler::run_engine_step(app(), tick + std::chrono::seconds(4)));
  EXPECT_THAT(shell().calls(), ElementsAre("tray-menu", "tray-visible"));
  EXPECT_THAT(labels(shell().tray_menu()), testing::Contains("quellorin-tray-last | 재시작 예약을 완료했습니다. | off"));

  // Switched off by another writer of the file.
  std::string text = storage_test::read_text(file);
  auto at_soon = text.find("\"id\": \"soon\"");
  ASSERT_NE(at_soon, std::string::npos);
  auto enabled = text.find("\"enabled\": true", at_soon);
  ASSERT_NE(enabled, std::string::npos);
  text.replace(enabled, 15, "\"enabled\": false");
  fs::path outside = data_dir() / "edited.json";
  write_text(outside, text);
  fs::rename(outside, file);
  shell().clear_calls();
  ASSERT_TRUE(scheduler::run_engine_step(app(), tick + std::chrono::seconds(5)));
  EXPECT_THAT(shell().calls(), ElementsAre("tray-menu", "tray-visible"));
  EXPECT_EQ(shell().tray_tooltip(), "Quellorin - 활성 예약 1개");
}

TEST_F(SchedulerTrayTest, TrayMenuTitleAndLastResult) {
  ASSERT_TRUE(scheduler::build_scheduler_tray(app()));
  EXPECT_THAT(shell().calls(), testing::Contains("tray-create quellorin-scheduler-tray"));
  EXPECT_THAT(labels(shell().tray_menu()),
              ElementsAre("quellorin-tray-open | Quellorin 열기", "---", "quellorin-tray-running | 실행 중인 서버: 0개 | off",
                          "quellorin-tray-next | 다음 예약: 없음 | off", "quellorin-tray-last | 최근 예약 결과: 없음 | off",
                          "quellorin-tray-status | 예약 상태 보기", "---", "quellorin-tray-exit | Quellorin 완전 종료"));
  EXPECT_EQ(shell().tray_tooltip(), "Quellorin - 활성 예약 0개");

  // 18:30 UTC is 03:30 of the next day in Seoul.
  two_active();
  *state().last_schedule_result.lock() = "예약 작업 완료: 백업을 만들었습니다.";
  scheduler::refresh_scheduler_tray(app());
  auto menu = shell().tray_menu();
  EXPECT_EQ(menu[3].label, "다음 예약: 05-15 03:30 (재시작)");
  EXPECT_EQ(menu[4].label, "예약 작업 완료: 백업을 만들었습니다.");
  EXPECT_EQ(shell().tray_tooltip(), "Quellorin - 활성 예약 2개");
  EXPECT_EQ(shell().calls().back(), "tray-visible");

  // The last result is cut after 80 scalar values; 80 stay whole.
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += i % 2 ? "가" : "a";
  EXPECT_EQ(scheduler::shorten_tray_text(eighty), eighty);
  EXPECT_EQ(scheduler::shorten_tray_text(eighty + "나다라마바사아자차카타파하가나다라마바사"), eighty + "...");
  state().last_schedule_result.poison_for_test();
  EXPECT_EQ(scheduler::build_tray_menu(app())[4].label, "최근 예약 결과: 없음");
  state().last_schedule_result.clear_poison();

  // Without a summary: the plain title and no next line.
  damage_store();
  scheduler::refresh_scheduler_tray(app());
  EXPECT_EQ(shell().tray_tooltip(), "Quellorin 예약 상태");
  EXPECT_EQ(shell().tray_menu()[3].label, "다음 예약: 없음");
}

TEST_F(SchedulerTrayTest, RefreshDoesNothingBeforeTheIconExistsAndCreationErrorsAreReturned) {
  scheduler::refresh_scheduler_tray(app());
  EXPECT_TRUE(shell().calls().empty());
  shell().set_tray_failure("no tray here");
  auto built = scheduler::build_scheduler_tray(app());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no tray here");
}

TEST_F(SchedulerTrayTest, ClosingTheMainWindowGoesToTheTrayOnlyWithActiveSchedules) {
  ASSERT_TRUE(scheduler::build_scheduler_tray(app()));
  EXPECT_FALSE(scheduler::handle_main_window_close(app(), "main"));
  two_active();
  EXPECT_FALSE(scheduler::handle_main_window_close(app(), "other"));
  state().update_phase = 1;
  EXPECT_FALSE(scheduler::handle_main_window_close(app(), "main"));
  EXPECT_THAT(shell().calls(), testing::Not(testing::Contains("hide")));
  state().update_phase = 0;

  shell().clear_calls();
  EXPECT_TRUE(scheduler::handle_main_window_close(app(), "main"));
  EXPECT_FALSE(shell().main_window_visible());
  auto event = shell().wait_for_event("scheduler-minimized-to-tray");
  ASSERT_TRUE(event);
  EXPECT_NE(event->payload.find(R"("activeScheduleCount":2)"), std::string::npos) << event->payload;
  EXPECT_THAT(shell().calls(), ElementsAre("hide", "tray-menu", "tray-visible"));
}

// A desktop that shows no tray icon: the close and the command minimise, never hide, and say so.
TEST_F(SchedulerTrayTest, WithoutATrayHostTheWindowIsMinimisedInstead) {
  ASSERT_TRUE(scheduler::build_scheduler_tray(app()));
  shell().set_tray_host(false);
  two_active();
  const std::vector<std::function<bool()>> ways = {
      [&] { return scheduler::handle_main_window_close(app(), "main"); },
      [&] { return app_->invoke("hide_main_window_to_tray") == dispatch::Reply(std::string("true")); },
  };
  for (const auto& put_away : ways) {
    shell().clear_calls();
    shell().clear_events();
    EXPECT_TRUE(put_away());
    EXPECT_TRUE(shell().main_window_visible());
    EXPECT_THAT(shell().calls(), testing::Contains("minimize"));
    EXPECT_THAT(shell().calls(), testing::Not(testing::Contains("hide")));
    auto event = shell().wait_for_event("scheduler-window-minimized");
    ASSERT_TRUE(event);
    EXPECT_NE(event->payload.find(R"("activeScheduleCount":2)"), std::string::npos) << event->payload;
    for (const auto& e : shell().events()) EXPECT_NE(e.name, "scheduler-minimized-to-tray");
  }
}

TEST_F(SchedulerTrayTest, HideAndExitCommandsRefuse) {
  EXPECT_EQ(app_->invoke("hide_main_window_to_tray").error(), "활성 예약이 없어 트레이에서 유지할 작업이 없습니다.");
  two_active();
  shell().set_hide_failure("busy");
  EXPECT_EQ(app_->invoke("hide_main_window_to_tray").error(), "Quellorin 창을 숨기지 못했습니다: busy");
  shell().set_hide_failure(std::nullopt);
  EXPECT_EQ(app_->invoke("hide_main_window_to_tray"), "true");
  EXPECT_FALSE(shell().main_window_visible());
  shell().set_main_window_present(false);
  EXPECT_EQ(app_->invoke("hide_main_window_to_tray").error(), "Quellorin 창을 찾을 수 없습니다.");

  EXPECT_EQ(app_->invoke("exit_app_completely", R"({"confirmActiveSchedules":false})").error(),
            "활성 예약이 있습니다. 예약을 해제하고 완전히 종료할지 먼저 확인해 주세요.");
  EXPECT_TRUE(scheduler::has_active_schedules(state()));
  EXPECT_FALSE(state().shutting_down);
  // Schedules that cannot be switched off keep the program running.
  scheduler::fail_next_saves_for_test(1);
  EXPECT_TRUE(app_->invoke("exit_app_completely", R"({"confirmActiveSchedules":true})")
                  .error()
                  .starts_with("예약 파일을 교체하지 못했습니다: "));
  EXPECT_FALSE(state().shutting_down);
  EXPECT_THAT(shell().calls(), testing::Not(testing::Contains("exit 0")));
  EXPECT_TRUE(app_->invoke("exit_app_completely", "{}").error().find("confirmActiveSchedules") != std::string::npos);
}

TEST_F(SchedulerTrayTest, TrayItemsAndClicks) {
  ASSERT_TRUE(scheduler::build_scheduler_tray(app()));
  using Click = scheduler::TrayClick;
  struct Case {
    Click click;
    bool shows;
  } cases[] = {
      {{Click::Kind::Click, Click::Button::Left, Click::State::Up}, true},
      {{Click::Kind::DoubleClick, Click::Button::Left, Click::State::Down}, true},
      {{Click::Kind::Click, Click::Button::Left, Click::State::Down}, false},
      {{Click::Kind::Click, Click::Button::Right, Click::State::Up}, false},
      {{Click::Kind::DoubleClick, Click::Button::Middle, Click::State::Up}, false},
      {{Click::Kind::Enter, Click::Button::Left, Click::State::Up}, false},
      {{Click::Kind::Move, Click::Button::Left, Click::State::Up}, false},
      {{Click::Kind::Leave, Click::Button::Left, Click::State::Up}, false},
  };
  for (const auto& c : cases) {
    shell().clear_calls();
    scheduler::handle_tray_click(app(), c.click);
    EXPECT_EQ(!shell().calls().empty() && shell().calls().front() == "show", c.shows)
        << static_cast<int>(c.click.kind) << " " << static_cast<int>(c.click.button);
  }

  // The items reach the handler through the tray, on the loop.
  shell().clear_calls();
  shell().choose_tray_item("quellorin-tray-open");
  ASSERT_TRUE(wait_until([&] { return shell().calls().size() >= 2; }));
  EXPECT_THAT(shell().calls(), testing::IsSupersetOf({"show", "focus"}));

  shell().run_on_loop([&] { scheduler::handle_tray_menu_event(app(), "quellorin-tray-status"); });
  auto status = shell().wait_for_event("scheduler-status-requested");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->payload.starts_with(R"({"activeCount":0,)")) << status->payload;

  two_active();
  shell().run_on_loop([&] { scheduler::handle_tray_menu_event(app(), "quellorin-tray-exit"); });
  auto confirm = shell().wait_for_event("scheduler-exit-confirmation-required");
  ASSERT_TRUE(confirm);
  EXPECT_NE(confirm->payload.find(R"("activeScheduleCount":2)"), std::string::npos);
  EXPECT_THAT(shell().calls(), testing::Not(testing::Contains("exit 0")));

  // An unreadable store: the window is shown and no status event is sent; the exit item exits.
  damage_store();
  shell().clear_events();
  shell().clear_calls();
  shell().run_on_loop([&] { scheduler::handle_tray_menu_event(app(), "quellorin-tray-status"); });
  EXPECT_THAT(shell().calls(), testing::Contains("show"));
  EXPECT_FALSE(shell().wait_for_event("scheduler-status-requested", 300ms));
  shell().run_on_loop([&] { scheduler::handle_tray_menu_event(app(), "quellorin-tray-exit"); });
  EXPECT_TRUE(wait_until([&] { return !shell().calls().empty() && shell().calls().back() == "exit 0"; }));
  EXPECT_TRUE(state().shutting_down);
  // The exit thread returns from the shell's exit before the shell goes away.
  std::this_thread::sleep_for(100ms);
}

// `serve` has the desktop program's set-up step and takes the window's close request as a line.
TEST_F(SchedulerTrayTest, ServeBuildsTheTrayAndHoldsTheCloseWithActiveSchedules) {
  two_active();
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home_.string()}});
  auto has = [&](const std::string& text) {
    return driver.wait_for_line([&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(R"({"shell":"tray_create","id":"quellorin-scheduler-tray"})")) << driver.error_output();
  EXPECT_TRUE(has(R"x({"enabled":false,"id":"quellorin-tray-next","label":"다음 예약: 05-15 03:30 (재시작)","separator":false})x"));
  EXPECT_TRUE(has(R"({"shell":"tray_tooltip","text":"Quellorin - 활성 예약 2개"})"));

  driver.send_line(R"({"close":"main"})");
  EXPECT_TRUE(has(R"({"close":"main","held":true})"));
  EXPECT_TRUE(has(R"({"shell":"window","action":"hide"})"));
  EXPECT_TRUE(has(R"({"event":"scheduler-minimized-to-tray","payload":{"activeScheduleCount":2,)"));
  driver.send_line(R"({"tray":"quellorin-tray-exit"})");
  EXPECT_TRUE(has(R"({"event":"scheduler-exit-confirmation-required","payload":{"activeScheduleCount":2,)"));

  int id = driver.call("exit_app_completely", R"({"confirmActiveSchedules":true})");
  auto reply = driver.wait_for_reply(id);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"id":1,"reply":true})");
  EXPECT_EQ(driver.finish(), 0);
  EXPECT_FALSE(scheduler::has_active_schedules(state()));
}

TEST_F(SchedulerTrayTest, ServeLetsTheCloseThroughAndTheExitItemEndsWithoutSchedules) {
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", home_.string()}});
  driver.send_line(R"({"close":"main"})");
  EXPECT_TRUE(driver.wait_for_line([](const std::string& l) { return l == R"({"close":"main","held":false})"; }));
  driver.send_line(R"({"tray":"quellorin-tray-exit"})");
  EXPECT_TRUE(driver.wait_for_line([](const std::string& l) { return l == R"({"shell":"exit","code":0})"; }));
  EXPECT_EQ(driver.finish(), 0);
}

// The confirmed exit with a real server: every schedule off, the server's whole process group gone.
TEST(SchedulerTrayExit, ConfirmedExitSwitchesSchedulesOffAndStopsTheServers) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  auto server = home.add_server("srv", "done\n");
  ASSERT_TRUE(app.invoke("start_server", R"({"serverId":"srv"})"));
  auto launch = testing_support::wait_for_launch(server.path);
  ASSERT_TRUE(launch);
  store(*app.state, {schedule("a", true, at("2030-01-01T00:00:00Z")), schedule("b", true, at("2030-01-02T00:00:00Z"))});
  EXPECT_EQ(scheduler::get_close_policy(*app.state).runningServerCount, 1u);

  EXPECT_EQ(app.invoke("exit_app_completely", R"({"confirmActiveSchedules":true})"), "true");
  auto stored = scheduler::lock_schedule_store(*app.state);
  ASSERT_TRUE(stored);
  for (const auto& e : stored->schedules) EXPECT_FALSE(e.enabled) << e.id;
  EXPECT_TRUE(app.state->shutting_down);
  EXPECT_EQ(app.shell.calls().back(), "exit 0");
  EXPECT_EQ(kill(-launch->pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
