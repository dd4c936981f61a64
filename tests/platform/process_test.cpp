#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "support/fake_server.h"
#include "support/run_program.h"

namespace {

using namespace std::chrono_literals;

std::string read_all(platform::ReadPipe& pipe) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto n = pipe.read(buffer, sizeof buffer);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

platform::SpawnedProcess spawn_sh(const std::string& script, std::filesystem::path folder = {},
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
  auto spawned = platform::spawn_process({"/bin/sh", {"-c", script}, std::move(folder), std::move(env)});
  if (!spawned) throw std::runtime_error(spawned.error().message());
  return std::move(*spawned);
}

TEST(SpawnProcess, PipesFolderEnvironmentAndExitCodes) {
  auto folder = std::filesystem::canonical(testing_support::make_temp_dir("quellorin-process-"));
  auto child = spawn_sh("read line; echo \"got $line in $(pwd) as $QUELLORIN_X\"; echo oops >&2; exit 7", folder,
                        {{"QUELLORIN_X", "a b"}});
  ASSERT_TRUE(child.input->write_all("hello\n", 1s));
  EXPECT_EQ(read_all(*child.output), "got hello in " + folder.string() + " as a b\n");
  EXPECT_EQ(read_all(*child.error), "oops\n");
  EXPECT_EQ(child.process->wait(), 7);
  auto again = child.process->poll();
  EXPECT_EQ(again.kind, platform::ProcessPoll::Exited);
  EXPECT_EQ(again.exit_code, 7);
  // Writing to a child that has gone fails instead of ending this program.
  auto late = child.input->write_all("more\n", 1s);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), std::errc::broken_pipe);
  std::filesystem::remove_all(folder);

  auto missing = platform::spawn_process({"/nonexistent/program", {}, {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// Ended, or a zombie left to a parent that does not collect it.
bool gone(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

TEST(SpawnProcess, KillReachesTheWholeGroupAndReportsTheSignal) {
  auto child = spawn_sh("sleep 600 & echo $!; wait");
  std::string line;
  char c;
  while (child.output->read(&c, 1).value_or(0) == 1 && c != '\n') line += c;
  int grandchild = std::stoi(line);
  EXPECT_EQ(child.process->poll().kind, platform::ProcessPoll::Running);
  ASSERT_TRUE(child.process->kill());
  EXPECT_EQ(child.process->wait(), 128 + SIGKILL);
  EXPECT_TRUE(testing_support::wait_until([&] { return gone(grandchild); }));
  EXPECT_TRUE(child.process->kill()) << "a collected child is not signalled again";
}

TEST(SpawnProcess, AChildOutlivesTheThreadThatAskedForIt) {
  // The parent-death signal follows the thread that forked: a start from a worker that ends must
  // not stop the server.
  std::optional<platform::SpawnedProcess> child;
  std::thread([&] { child = spawn_sh("read line; echo \"$line\""); }).join();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(child->process->poll().kind, platform::ProcessPoll::Running);
  ASSERT_TRUE(child->input->write_all("still here\n", 1s));
  EXPECT_EQ(read_all(*child->output), "still here\n");
  EXPECT_EQ(child->process->wait(), 0);

  // A launcher script's child is in its group; the group's guard leaves quietly with it.
  auto script = platform::spawn_process({"/bin/sh", {"-c", "sleep 600 & wait"}, {}, {}, true});
  ASSERT_TRUE(script);
  ASSERT_TRUE(script->process->kill());
  EXPECT_EQ(script->process->wait(), 128 + SIGKILL);
}

TEST(SpawnProcess, BoundedWriteToAChildThatDoesNotRead) {
  auto child = spawn_sh("sleep 600");
  auto result = child.input->write_all(std::string(1 << 20, 'x'), 200ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::timed_out);
  (void)child.process->kill();
  (void)child.process->wait();
}

TEST(RunCaptured, BothPipesInFullAndTheTimeLimit) {
  // A megabyte on each stream, error first: one pipe read at a time would stall.
  auto run = platform::run_captured(
      "/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; exit 3"},
      30s);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->error, std::string(1 << 20, 'e'));
  EXPECT_EQ(run->output, std::string(1 << 20, 'o'));

  // The limit ends a child that never does; it is long enough for a shell started on a loaded
  // machine to have written its first line by then.
  auto slow = platform::run_captured("/bin/sh", {"-c", "echo early; exec sleep 600"}, 5s);
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->exit_code);
  EXPECT_EQ(slow->output, "early\n");

  auto input = platform::run_captured("/bin/sh", {"-c", "cat; echo end"}, 30s);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->output, "end\n") << "standard input is empty";
}

}  // namespace
