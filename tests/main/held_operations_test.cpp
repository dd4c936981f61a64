// Long operations through the headless driver, whose loop stands for the window's: while one is
// held inside (at the file layer's first step, or a server that ignores "stop"), another command is
// answered; let go, the operation completes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "commands/backup/backups.h"
#include "commands/models/app_state.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The two FIFOs of the driver's step latch.
class StepLatch {
 public:
  explicit StepLatch(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    EXPECT_EQ(::mkfifo((folder_ / "reached").c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo((folder_ / "release").c_str(), 0600), 0);
  }
  const fs::path& folder() const { return folder_; }

  // Waits until the operation stands at its first step (the driver opens "reached" to write).
  std::string wait_reached() {
    std::ifstream reached(folder_ / "reached");
    std::string line;
    std::getline(reached, line);
    return line;
  }
  void release() { std::ofstream(folder_ / "release") << "go" << std::endl; }

 private:
  fs::path folder_;
};

std::string fmt_id(int id) { return "{\"id\":" + std::to_string(id) + ","; }

std::string world_file(const ServerInstance& server) { return (fs::path(server.path) / "world" / "level.dat").string(); }

struct HeldCase {
  const char* name;
  const char* command;
  // The call's arguments, given the server (and what the preparation made).
  std::function<std::string(const ServerInstance&, const fs::path& root)> args;
  // What must hold once the operation has completed.
  std::function<void(const ServerInstance&, const fs::path& root)> check;
};

TEST(HeldOperations, AnotherCommandIsAnsweredWhileOneIsHeldInside) {
  const HeldCase cases[] = {
      {"backup", "create_backup",
       [](const ServerInstance& s, const fs::path&) { return R"({"serverId":")" + s.id + R"(","kind":"world"})"; },
       [](const ServerInstance& s, const fs::path&) { EXPECT_TRUE(fs::exists(fs::path(s.path) / "backups")); }},
      {"restore", "restore_backup",
       [](const ServerInstance& s, const fs::path&) {
         AppState state;
         auto made = backup::create_backup(state, s.id, "world", false);
         EXPECT_TRUE(made) << made.error();
         testing_support::write_file(world_file(s), "changed after the backup");
         return R"({"serverId":")" + s.id + R"(","backupId":")" + (made ? made->id : "") + R"("})";
       },
       [](const ServerInstance& s, const fs::path&) { EXPECT_EQ(testing_support::read_file(world_file(s)), "level"); }},
      {"world import", "import_world",
       [](const ServerInstance& s, const fs::path& root) {
         testing_support::write_file(root / "picked" / "level.dat", "picked level");
         return R"({"serverId":")" + s.id + R"(","sourcePath":")" + (root / "picked").string() + R"("})";
       },
       [](const ServerInstance& s, const fs::path&) { EXPECT_EQ(testing_support::read_file(world_file(s)), "picked level"); }},
      {"delete", "delete_server",
       [](const ServerInstance& s, const fs::path&) {
         // Every folder the program made or adopted holds its launch settings, the mark of a whole-folder delete.
         testing_support::write_file(fs::path(s.path) / "runtime.json", "{}");
         // The fake server's script is no file of a server's: a full delete would leave it there.
         fs::remove(fs::path(s.path) / "fake-server.script");
         return R"({"serverId":")" + s.id + R"(","deleteFiles":true})";
       },
       [](const ServerInstance& s, const fs::path&) { EXPECT_FALSE(fs::exists(s.path)); }},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RuntimeHome home;
    ServerInstance server = home.add_server("held", "done\n");
    testing_support::write_file(world_file(server), "level");
    testing_support::write_file(fs::path(server.path) / "world" / "region" / "r.0.0.mca", std::string(4096, 'r'));
    testing_support::write_file(fs::path(server.path) / "server.properties", "level-name=world\n");
    std::string args = c.args(server, home.root());
    StepLatch latch(home.root() / "latch");

    testing_support::HeadlessSession driver({{"LOCALAPPDATA", (home.root() / "home").string()},
                                             {"QUELLORIN_TEST_STEP_LATCH", latch.folder().string()}});
    int held = driver.call(c.command, args);
    auto reached = std::async(std::launch::async, [&] { return latch.wait_reached(); });
    if (reached.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      // The operation ended before any step: its reply says why; the reader is let go.
      std::ofstream(latch.folder() / "reached") << "never" << std::endl;
    }
    ASSERT_EQ(reached.get(), "held") << driver.wait_for_reply(held, std::chrono::milliseconds(0)).value_or("");

    // Released however this goes: a driver held at the latch would never end.
    auto listed = driver.wait_for_reply(driver.call("list_servers"), std::chrono::seconds(60));
    bool held_still = !driver.wait_for_reply(held, std::chrono::milliseconds(0));
    latch.release();
    EXPECT_TRUE(listed) << "no other command was answered while the operation was held";
    if (listed) {
      EXPECT_THAT(*listed, HasSubstr(R"("id":"held")"));
    }
    EXPECT_TRUE(held_still) << "the held operation answered first";

    auto done = driver.wait_for_reply(held);
    ASSERT_TRUE(done);
    EXPECT_THAT(*done, StartsWith(fmt_id(held) + R"("reply":)")) << *done;
    c.check(server, home.root());
    EXPECT_EQ(driver.finish(), 0) << driver.error_output();
  }
}

TEST(HeldOperations, AStopThatWaitsForItsServerLeavesTheOtherCommandsAnswered) {
  testing_support::RuntimeHome home;
  // It ignores "stop": the stop waits its whole budget, then kills it.
  ServerInstance server = home.add_server("stubborn", "done\non-stop ignore\non-eof ignore\n");
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", (home.root() / "home").string()}});
  ASSERT_TRUE(driver.wait_for_reply(driver.call("start_server", R"({"serverId":"stubborn"})")));
  ASSERT_TRUE(testing_support::wait_for_launch(server.path));

  int stop = driver.call("stop_server", R"({"serverId":"stubborn"})");
  // A second stop waits for the first: it never answers "stopped" while the process still runs.
  int second = driver.call("stop_server", R"({"serverId":"stubborn"})");
  // The count is a task of its own and may run before either stop has taken the server out of the
  // table: it is asked until it drops, which must happen long before the stop's budget ends.
  std::string count;
  std::string dropped;
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
    int asked = driver.call("running_server_count");
    count = driver.wait_for_reply(asked).value_or("no answer");
    dropped = fmt_id(asked) + R"("reply":0})";
    if (count == dropped || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(count, dropped);
  auto listed = driver.wait_for_reply(driver.call("list_servers"));
  ASSERT_TRUE(listed);
  EXPECT_FALSE(driver.wait_for_reply(stop, std::chrono::milliseconds(0))) << "the stop answered before the list";
  EXPECT_FALSE(driver.wait_for_reply(second, std::chrono::milliseconds(0))) << "the second stop did not wait";

  auto stopped = driver.wait_for_reply(stop);
  ASSERT_TRUE(stopped);
  EXPECT_THAT(*stopped, HasSubstr(R"("status":"stopped")"));
  ASSERT_TRUE(driver.wait_for_reply(second));
  EXPECT_EQ(driver.finish(), 0) << driver.error_output();
}

}  // namespace
