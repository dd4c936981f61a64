// The runtime through the headless driver: a session starts a real server, talks to it, and the
// driver's exit path leaves no child behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(HeadlessRuntime, SessionStartsTalksAndLeavesNoChild) {
  testing_support::RuntimeHome home;
  auto server = home.add_server("cli", "done\n", {.runtime_json = R"({"javaPath":null,"ramMb":64,"port":25565,
    "encoding":"UTF-8","jarName":"server.jar","nogui":true,"extraArgs":"","preTouchMemory":false})"});
  std::string input =
      "{\"id\":1,\"cmd\":\"start_server\",\"args\":{\"serverId\":\"cli\"}}\n"
      "{\"id\":2,\"cmd\":\"send_command\",\"args\":{\"serverId\":\"cli\",\"commandLine\":\"list\"}}\n"
      "{\"id\":3,\"cmd\":\"running_server_count\"}\n"
      "{\"id\":4,\"cmd\":\"list_servers\"}\n";
  auto run = testing_support::run_program({testing_support::headless_driver(), "serve"}, input,
                                          {{"LOCALAPPDATA", (home.root() / "home").string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("{\"id\":1,\"reply\":{\"id\":\"cli\""));
  EXPECT_THAT(run.out, HasSubstr("{\"id\":2,\"reply\":true}"));
  EXPECT_THAT(run.out, HasSubstr("{\"id\":3,\"reply\":1}"));
  EXPECT_THAT(run.out, HasSubstr("\"status\":\"running\""));
  EXPECT_THAT(run.out, HasSubstr("{\"event\":\"server-log\",\"payload\":{\"serverId\":\"cli\",\"line\":\"Quellorin: "));
  // The end of input is the exit path: the server is gone. (A JVM still starting under load may be
  // killed before it reads its input, so what it read is only a beginning of what was sent.)
  EXPECT_TRUE(testing_support::processes_in(server.path).empty());
  std::string read = testing_support::read_file(fs::path(server.path) / "fake-server-input.log");
  EXPECT_TRUE(std::string_view("list\nstop\n").starts_with(read)) << read;
}

}  // namespace
