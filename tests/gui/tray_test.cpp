// The tray layer as a status-notifier host sees it: the icon's id, title and status, its menu
// read over com.canonical.dbusmenu, and a click on an item reaching the program's handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"

using testing::HasSubstr;
using testing_support::run_program;

TEST(Tray, HostReadsTheMenuAndAClickReachesTheHandler) {
  if (run_program({"/bin/sh", "-c", "command -v dbus-run-session"}).exit_code != 0) {
    GTEST_FAIL() << "dbus-run-session is not installed (scripts/setup installs dbus)";
  }
  std::string icon = std::string(QUELLORIN_TEST_SOURCE_DIR) + "/../frontend/public/quellorin-logo.png";
  auto result = run_program({"/usr/bin/dbus-run-session", "--", QUELLORIN_SNI_WATCHER, "완전히 종료",
                             QUELLORIN_TRAY_PROBE, icon});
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
}
