// The test build of the headless driver (its feed on a fixed loopback port, its own key) updates a
// copy of itself: check, download with its events, install in the ready phase, and the restart
// starts the new file.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/update_feed.h"
#include "support/web_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(UpdateDriver, ReplacesItsProgramFileAndRestartsTheNewOne) {
  fs::path folder = testing_support::make_temp_dir("quellorin-update-driver");
  fs::path program = folder / "app" / "quellorin-headless";
  fs::create_directories(program.parent_path());
  fs::copy_file(QUELLORIN_UPDATE_TEST_DRIVER, program);
  // The new version: records how it was started.
  fs::path package = folder / "package";
  const std::string script = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/relaunched\"\n";
  testing_support::write_file(package, script);
  std::string signature = testing_support::sign_package(testing_support::test_build_keys(), package, "version:2.3.0");

  testing_support::WebServer feed(testing_support::WebServer::Scheme::Https, QUELLORIN_UPDATE_TEST_FEED_PORT);
  feed.route("GET", "/updates/stable/latest.json",
             testing_support::json_reply(testing_support::update_feed_json("2.3.0", feed.url("/package.bin"), signature,
                                                                           script.size(), "<b>새</b> 기능")));
  feed.route("GET", "/package.bin", testing_support::text_reply(script, "application/octet-stream"));

  testing_support::HeadlessSession driver(
      {{"LOCALAPPDATA", (folder / "home").string()}, {"QUELLORIN_CA_FILE", testing_support::WebServer::ca_file().string()}},
      program.string());
  auto reply = [&](int id) { return nlohmann::json::parse(driver.wait_for_reply(id).value_or("{}")); };

  auto offer = reply(driver.operation("updater.check", R"({"timeout":12000})"));
  EXPECT_EQ(offer["reply"]["version"], "2.3.0") << offer;
  EXPECT_EQ(offer["reply"]["body"], "<b>새</b> 기능");
  int download = driver.operation("updater.download", R"({"timeout":120000})");
  EXPECT_EQ(reply(download), (nlohmann::json{{"id", download}, {"reply", nullptr}}));
  auto started = driver.wait_for_line([&](const std::string& l) { return l.starts_with(fmt::format("{{\"id\":{},\"progress\":", download)); });
  ASSERT_TRUE(started);
  EXPECT_EQ(nlohmann::json::parse(*started)["progress"],
            (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", script.size()}}}}));
  EXPECT_TRUE(driver.wait_for_line([&](const std::string& l) {
    return l == fmt::format(R"({{"id":{},"progress":{{"event":"Finished"}}}})", download);
  }, 1s));

  // Not before every server has stopped.
  EXPECT_THAT(reply(driver.operation("updater.install"))["error"].get<std::string>(), HasSubstr("not ready"));
  EXPECT_EQ(reply(driver.call("stop_all_servers_for_update"))["reply"]["stopped"], true);
  EXPECT_EQ(reply(driver.operation("updater.install"))["reply"], nullptr);
  EXPECT_EQ(testing_support::read_file(program), script);
  EXPECT_FALSE(fs::exists(program.parent_path() / ".quellorin-headless.quellorin-update"));

  EXPECT_EQ(reply(driver.operation("relaunch"))["reply"], nullptr);
  // The data folder was let go for the new program: another session may take it now.
  auto next = testing_support::run_program({testing_support::headless_driver(), "serve"}, "",
                                           {{"LOCALAPPDATA", (folder / "home").string()}});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::read_file(folder / "app" / "relaunched") == "serve\n"; }, 60s));
  fs::remove_all(folder);
}

}  // namespace

namespace {

// The restart is answered after the attempt: a program file that is gone is refused, and the
// driver goes on.
TEST(UpdateDriver, ARestartThatCannotStartIsRefused) {
  fs::path folder = testing_support::make_temp_dir("quellorin-update-driver");
  fs::path program = folder / "quellorin-headless";
  fs::copy_file(QUELLORIN_UPDATE_TEST_DRIVER, program);
  testing_support::HeadlessSession driver({{"LOCALAPPDATA", (folder / "home").string()}}, program.string());
  ASSERT_TRUE(driver.wait_for_reply(driver.call("running_server_count")));
  fs::remove(program);
  auto line = driver.wait_for_reply(driver.operation("relaunch"));
  ASSERT_TRUE(line);
  EXPECT_THAT(*line, HasSubstr("\"error\":\"" + program.string() + ": No such file or directory\""));
  EXPECT_THAT(driver.wait_for_reply(driver.call("running_server_count")).value_or(""), HasSubstr("\"reply\":0"));
  // It holds its data folder again.
  auto second = testing_support::run_program({testing_support::headless_driver(), "serve"}, "",
                                             {{"LOCALAPPDATA", (folder / "home").string()}});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(driver.finish(), 0);
  fs::remove_all(folder);
}

}  // namespace
