// The harness's driver session with a driver that never answers: one that cannot be started fails
// at the start, one that ends before it answers fails the wait at once; each failure names the
// program and why, and none waits out the wait's own limit.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class DriverThatDoesNotAnswer : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing_support::make_temp_dir("quellorin-session"); }
  void TearDown() override { fs::remove_all(folder_); }

  // A stand-in driver: a shell script, executable unless told otherwise.
  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    const fs::path file = fs::path(folder_) / name;
    testing_support::write_file(file, "#!/bin/sh\n" + body);
    if (executable) fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }

  std::string folder_;
};

// The text a failure gives, and how long it took to come.
struct Failure {
  std::string text;
  Clock::duration took;
};

template <typename Run>
Failure failure_of(Run run) {
  const auto start = Clock::now();
  try {
    run();
  } catch (const std::runtime_error& error) {
    return {error.what(), Clock::now() - start};
  }
  return {"(no failure)", Clock::now() - start};
}

TEST_F(DriverThatDoesNotAnswer, OneThatCannotBeStartedFailsAtTheStartWithItsName) {
  const struct {
    std::string program;
    std::string text;
  } cases[] = {
      {"/nonexistent/quellorin-headless", "cannot start /nonexistent/quellorin-headless: No such file or directory"},
      {script("not-executable", "exit 0\n", false), "cannot start " + folder_ + "/not-executable: Permission denied"},
  };
  for (const auto& c : cases) {
    Failure failure = failure_of([&] { testing_support::HeadlessSession driver({}, c.program); });
    EXPECT_EQ(failure.text, c.text);
    EXPECT_LT(failure.took, 10s) << c.program;
    failure = failure_of([&] { testing_support::run_program({c.program, "invoke", "list_servers"}); });
    EXPECT_EQ(failure.text, c.text);
  }
}

TEST_F(DriverThatDoesNotAnswer, OneThatEndsFailsTheWaitAtOnceWithItsNameAndWhy) {
  const fs::path left_pid = fs::path(folder_) / "left.pid";
  const struct {
    std::string program;
    std::string text;
    int exit_code;
  } cases[] = {
      {script("broken", "echo 'set-up broke' >&2\nexit 3\n"),
       folder_ + "/broken ended (exit status 3) before it answered; its error output: set-up broke\n", 3},
      {script("crashing", "kill -SEGV $$\n"),
       folder_ + "/crashing ended (signal 11 (Segmentation fault)) before it answered; its error output: (none)",
       128 + SIGSEGV},
      // A process it leaves behind holds its output open: the end still counts, after a short grace.
      {script("leaving", "sleep 120 &\necho $! >'" + left_pid.string() + "'\nexit 4\n"),
       folder_ + "/leaving ended (exit status 4) before it answered; its error output: (none)", 4},
  };
  for (const auto& c : cases) {
    testing_support::HeadlessSession driver({}, c.program);
    const int id = driver.call("list_servers");
    // The wait's own limit is far longer: only the driver's end makes it fail this soon.
    const Failure failure = failure_of([&] { driver.wait_for_reply(id, 120s); });
    EXPECT_EQ(failure.text, c.text);
    EXPECT_LT(failure.took, 10s) << c.program;
    EXPECT_EQ(driver.finish(), c.exit_code) << c.program;
  }
  if (const std::string pid = testing_support::read_file(left_pid); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace
