// The tray layer as a status-notifier host sees it: the icon's id, title and status, its menu
// read over com.canonical.dbusmenu, and a click on an item reaching the program's handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

using testing::HasSubstr;
using testing_support::run_program;

TEST(Tray, HostReadsTheMenuAndAClickReachesTheHandler) {
  if (run_program({"/bin/sh", "-c", "command -v dbus-run-session"}).exit_code != 0) {
    GTEST_FAIL() << "dbus-run-session is not installed (scripts/setup installs dbus)";
  }
  std::string icon = std::string(QUELLORIN_TEST_SOURCE_DIR) + "/../frontend/public/quellorin-logo.png";
  // Without the accessibility bridge GTK starts no accessibility services on the private bus;
  // one of those would outlive the session holding the output open.
  auto result = run_program({"/usr/bin/dbus-run-session", "--", QUELLORIN_SNI_WATCHER, "완전히 종료",
                             QUELLORIN_TRAY_PROBE, icon},
                            "", {{"NO_AT_BRIDGE", "1"}});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("item Id=quellorin-probe\n"));
  EXPECT_THAT(result.out, HasSubstr("item Title=Quellorin - 예약 1개 활성\n"));
  EXPECT_THAT(result.out, HasSubstr("item Status=Active\n"));
  EXPECT_THAT(result.out, HasSubstr("item IconName=quellorin-logo\n"));
  EXPECT_THAT(result.out, HasSubstr("/frontend/public\n"));
  EXPECT_THAT(result.out, HasSubstr(
      "menu standard \"Quellorin 열기\" enabled\n"
      "menu separator \"\" enabled\n"
      "menu standard \"실행 중인 서버 0개\" disabled\n"
      "menu standard \"완전히 종료\" enabled\n"));
  EXPECT_THAT(result.out, HasSubstr("chosen quit\n"));
  // Hidden, the icon is passive: hosts stop showing it.
  EXPECT_THAT(result.out, HasSubstr("item NewStatus=Passive\n"));
}

// Whether a host shows the icon is the watcher's answer; no watcher, or no bus, is no host.
TEST(Tray, HostCheckAsksTheWatcher) {
  const std::string icon = std::string(QUELLORIN_TEST_SOURCE_DIR) + "/../frontend/public/quellorin-logo.png";
  const std::string session = "/usr/bin/dbus-run-session";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    const char* answer;
  } cases[] = {
      {"a watcher with a host", {session, "--", QUELLORIN_SNI_WATCHER, "-", QUELLORIN_TRAY_PROBE, icon, "host"}, {},
       "host shown\n"},
      {"a watcher without a host", {session, "--", QUELLORIN_SNI_WATCHER, "-", QUELLORIN_TRAY_PROBE, icon, "host"},
       {{"SNI_NO_HOST", "1"}}, "host none\n"},
      {"no watcher", {session, "--", QUELLORIN_TRAY_PROBE, icon, "host"}, {}, "host none\n"},
      {"no session bus", {QUELLORIN_TRAY_PROBE, icon, "host"},
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}, "host none\n"},
  };
  for (auto& c : cases) {
    c.env.emplace("NO_AT_BRIDGE", "1");
    auto result = run_program(c.argv, "", c.env);
    EXPECT_THAT(result.out, HasSubstr(c.answer)) << c.what << "\n" << result.out << result.err;
  }
}
