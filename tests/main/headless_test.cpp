/*
 * Runs the headless driver as a child process and checks its exit code and the exact text on its
 * two output streams. Each test has its own temporary folder, handed to the driver as
 * LOCALAPPDATA, so no test sees another's data. Most runs go through run_program, which gives the
 * whole input at once and returns when the driver has ended. The last test also keeps a
 * HeadlessSession open, because it needs one driver alive while others start beside it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ranges>

#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

using testing_support::headless_driver;
using testing_support::run_program;

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { home_ = testing_support::make_temp_dir("quellorin-headless"); }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // Reads home_ at the time of the call, so it is of use only once SetUp has made the folder.
  std::map<std::string, std::string> env() const { return {{"LOCALAPPDATA", home_}, {"QUELLORIN_TEST_COMMANDS", "1"}}; }
  std::string home_;
};

TEST_F(Headless, InvokePrintsTheReplyOrTheErrorText) {
  // Arguments left out come back as null, and the reply is compared whole, down to its newline.
  auto ok = run_program({headless_driver(), "invoke", "test_arg_kinds", "{\"port\":7}"}, "", env());
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":7,\"request\":null}\n");

  // 70000 is above 65535, the largest u16. The refusal comes on standard output with exit code 1,
  // where a reply would stand.
  auto bad = run_program({headless_driver(), "invoke", "test_arg_kinds", "{\"port\":70000}"}, "", env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "invalid args `port` for command `test_arg_kinds`: invalid value: integer `70000`, expected u16\n");

  auto unknown = run_program({headless_driver(), "invoke", "no_such_command", "{}"}, "", env());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "command no_such_command not found\n");

  // Exit code 2 marks a command line that cannot be used: no arguments, arguments that are not
  // whole JSON, or no mode at all. It stays apart from the 1 of a command that was refused.
  EXPECT_EQ(run_program({headless_driver(), "invoke", "x"}, "", env()).exit_code, 2);
  EXPECT_EQ(run_program({headless_driver(), "invoke", "x", "{"}, "", env()).exit_code, 2);
  EXPECT_EQ(run_program({headless_driver()}, "", env()).exit_code, 2);
}

TEST_F(Headless, StorageStatusOfAFreshDataHome) {
  auto r = run_program({headless_driver(), "invoke", "get_storage_status", "{}"}, "", env());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto data_dir = (std::filesystem::path(home_) / "Quellorin").string();
  // Only the start is compared, since the byte counts depend on the disk.
  EXPECT_TRUE(r.out.starts_with("{\"path\":\"" + data_dir + "\",\"totalBytes\":")) << r.out;
  // The test never makes this folder, so it exists only if the driver did.
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
  for (auto key : {"\"availableBytes\":", "\"usedPercent\":", "\"low\":", "\"message\":"})
    EXPECT_NE(r.out.find(key), std::string::npos) << key;
}

TEST_F(Headless, InvokeWritesEventsToStandardError) {
  auto r = run_program(
      {headless_driver(), "invoke", "test_emit_event", "{\"event\":\"server-status\",\"payload\":{\"status\":\"running\"}}"}, "",
      env());
  EXPECT_EQ(r.exit_code, 0);
  // The event stays out of standard output, which holds the reply alone.
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "{\"event\":\"server-status\",\"payload\":{\"status\":\"running\"}}\n");
}

TEST_F(Headless, ServeAnswersEachCallByItsId) {
  // Ids come back as they were sent, number or string. The line that is not JSON has no id to give
  // back, so its error carries null: its "n" could begin null, but the "o" after it cannot, hence
  // column 2.
  std::string input =
      // Long enough for the loop to answer the rest first, also on a loaded machine.
      "{\"id\":1,\"cmd\":\"test_sleep_task\",\"args\":{\"ms\":2000}}\n"
      "{\"id\":\"two\",\"cmd\":\"test_arg_kinds\",\"args\":{\"port\":2}}\n"
      "{\"id\":3,\"cmd\":\"test_arg_kinds\",\"raw\":true}\n"
      "not json\n"
      "{\"id\":4,\"cmd\":\"Test_arg_kinds\",\"args\":{}}\n";
  auto r = run_program({headless_driver(), "serve"}, input, env());
  // Calls that fail do not change the exit code, and the end of the input does not cut off the
  // call still sleeping.
  EXPECT_EQ(r.exit_code, 0);
  // The tray's own lines come from the set-up step; the calls' lines are what matters here.
  std::string calls;
  // The split leaves an empty piece after the last newline, which is skipped. Only tray lines are
  // dropped, so any other unexpected line fails the comparison.
  for (auto line : std::views::split(std::string_view(r.out), '\n')) {
    std::string_view text(line.begin(), line.end());
    if (!text.empty() && !text.starts_with("{\"shell\":\"tray_")) calls.append(text).append("\n");
  }
  // The task answers last: the calls after it were not held up.
  EXPECT_EQ(calls,
            "{\"id\":\"two\",\"reply\":{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":2,\"request\":null}}\n"
            "{\"id\":3,\"error\":\"command test_arg_kinds expected a value for key port but the IPC call used a bytes "
            "payload\"}\n"
            "{\"id\":null,\"error\":\"expected ident at line 1 column 2\"}\n"
            "{\"id\":4,\"error\":\"command Test_arg_kinds not found\"}\n"
            "{\"id\":1,\"reply\":true}\n");
}

// One program per data folder: a second `serve` ends at once with its text, and so does a one-shot
// `invoke` beside it, leaving the registry untouched (a listing would have saved the first one's
// running server as stopped); a session on another folder runs, and a killed session leaves the
// folder free.
TEST_F(Headless, OneProgramPerDataFolder) {
  const std::filesystem::path data_dir = std::filesystem::path(home_) / "Quellorin";
  const std::filesystem::path registry = data_dir / "servers" / "servers.json";
  std::filesystem::create_directories(registry.parent_path());
  testing_support::write_file(registry, R"([{"id":"live","name":"live","path":"/nonexistent/live","minecraftVersion":"1.20.4",)"
                                        R"("core":"paper","coreDisplayName":"Paper","ramMb":512,"port":25565,"status":"running",)"
                                        R"("javaPath":null,"createdAt":"2025-01-02T03:04:05+09:00","lastStartedAt":null}])");
  // A started process may not hold the data folder yet. Waiting for this set-up line keeps the
  // next program from getting there first.
  auto set_up = [](testing_support::HeadlessSession& session) {
    return session.wait_for_line([](const std::string& l) { return l.starts_with("{\"shell\":\"tray_create\""); });
  };
  const std::string refusal = "Quellorin이 이미 실행 중입니다. 같은 데이터 폴더(" + data_dir.string() +
                              ")에서는 Quellorin을 하나만 실행할 수 있습니다.\n";
  {
    testing_support::HeadlessSession first(env());
    ASSERT_TRUE(set_up(first)) << first.error_output();

    // The call in the input gets no answer: standard output stays empty and the refusal goes to
    // standard error, while invoke below prints it on standard output.
    auto second = run_program({headless_driver(), "serve"}, "{\"id\":1,\"cmd\":\"list_servers\"}\n", env());
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, refusal);

    // Read after the first session's set-up, so that what that session saved itself does not count
    // as a change.
    const std::string before = testing_support::read_file(registry);
    for (const char* command : {"list_servers", "test_arg_kinds"}) {
      auto invoked = run_program({headless_driver(), "invoke", command, "{\"port\":7}"}, "", env());
      EXPECT_EQ(invoked.exit_code, 1) << command;
      EXPECT_EQ(invoked.out, refusal) << command;
    }
    EXPECT_EQ(testing_support::read_file(registry), before);

    std::string other = testing_support::make_temp_dir("quellorin-headless-other");
    auto elsewhere = run_program({headless_driver(), "serve"}, "", {{"LOCALAPPDATA", other}});
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
    std::filesystem::remove_all(other);
    // The first session must have ended here, or the next one on the same folder would be refused.
    EXPECT_EQ(first.finish(), 0);
  }
  testing_support::HeadlessSession killed(env());
  ASSERT_TRUE(set_up(killed)) << killed.error_output();
  // SIGKILL cannot be caught, so the driver gets no chance to clean up after itself.
  ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
  // A death by signal is reported as 128 plus its number, here 128 + 9 = 137. The wait also makes
  // sure the process is gone before the next one wants its folder.
  EXPECT_EQ(killed.wait_exit(std::chrono::seconds(30)), 128 + SIGKILL);
  auto after = run_program({headless_driver(), "serve"}, "", env());
  EXPECT_EQ(after.exit_code, 0) << after.err;
  // Alone, a call runs.
  auto alone = run_program({headless_driver(), "invoke", "test_arg_kinds", "{\"port\":7}"}, "", env());
  EXPECT_EQ(alone.exit_code, 0) << alone.out << alone.err;
}

}  // namespace
