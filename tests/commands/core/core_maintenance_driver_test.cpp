// Core maintenance from end to end, through the headless driver: a registered Paper server runs
// the fake server's JAR, the local HTTPS server offers a newer build, and the server's core is
// checked, refused while it runs, downloaded again and rolled back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>

#include "common/digest.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

// Sends one command for a server and waits for the reply that belongs to that call. When no reply
// comes, an object with an error text is returned, so the caller's expectation fails on it instead
// of reading an empty result.
json reply_of(HeadlessSession& driver, const std::string& command, const std::string& id) {
  auto line = driver.wait_for_reply(driver.call(command, json{{"serverId", id}}.dump()));
  if (!line) return json{{"error", "no reply"}};
  return json::parse(*line);
}

// Parsing does not throw here: a line that is no JSON yields a value that is not an object. The
// payload must be known to be an object before value() is called on it, as value() throws on other
// types.
bool is_status(const std::string& line, std::string_view id, std::string_view status) {
  auto j = json::parse(line, nullptr, false);
  return j.is_object() && j.value("event", "") == "server-status" && j["payload"].is_object() &&
         j["payload"].value("serverId", "") == id && j["payload"].value("status", "") == status;
}

// The steps build on each other: the update leaves the copy that the rollback puts back, and the
// rollback leaves the JAR for the last start.
TEST(CoreMaintenanceThroughTheDriver, ChecksRefusesWhileRunningDownloadsAndRollsBack) {
  RuntimeHome home;
  CoreServices services;
  // The new build is another small JAR; the server runs on the fake server's.
  const std::string old_jar = read_file(fake_server_jar());
  ServerInstance server = home.add_server("alpha", "done\n");
  const fs::path folder = server.path;
  // Its content differs from the old JAR's, so comparing bytes tells which of the two is in place.
  const std::string new_jar =
      ZipBuilder().file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nBuild: 497\n").bytes();
  json builds = json::array({json{{"id", 497},
                                  {"channel", "STABLE"},
                                  {"downloads",
                                   {{"server:default",
                                     {{"name", "paper-1.20.4-497.jar"},
                                      {"url", services.server.url("/files/paper-497.jar")},
                                      {"checksums", {{"sha256", common::digest_hex(common::DigestKind::Sha256, new_jar)}}}}}}}}});
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds", json_reply(builds.dump()));
  services.server.route("GET", "/files/paper-497.jar", text_reply(new_jar, "application/java-archive"));
  write_file(folder / "core.json", json{{"core", "paper"},
                                        {"displayName", "Paper"},
                                        {"minecraftVersion", "1.20.4"},
                                        {"build", 496},
                                        {"channel", "STABLE"},
                                        {"installMode", "auto_download"},
                                        {"jarName", "server.jar"},
                                        {"managedByQuellorin", true},
                                        {"autoUpdate", false},
                                        {"backupBeforeUpdate", true},
                                        {"lastCheckedAt", nullptr}}
                                       .dump(2));

  // The session begins once the record, the routes and core.json are ready, with recorded build
  // 496 one behind the offered 497.
  HeadlessSession driver;
  EXPECT_EQ(reply_of(driver, "check_core_update", "alpha")["reply"],
            json::parse(R"({"available":true,"current":"496","latest":"497","message":"새 빌드가 있습니다: 497"})"));

  // While the fake server runs, the JAR is not touched and nothing is asked.
  ASSERT_TRUE(reply_of(driver, "start_server", "alpha").contains("reply"));
  // The reply to start_server is not enough: the test also waits for the running status and for
  // the launch itself before it tries the refused commands.
  ASSERT_TRUE(driver.wait_for_line([](const std::string& l) { return is_status(l, "alpha", "running"); }));
  ASSERT_TRUE(wait_for_launch(folder));
  // Counted after the first check's request, so an unchanged count proves that the three refused
  // commands asked nothing.
  const std::size_t asked = services.server.requests().size();
  for (const char* command : {"download_core", "update_core", "rollback_core"}) {
    EXPECT_EQ(reply_of(driver, command, "alpha")["error"], "서버 실행 중에는 server.jar를 교체할 수 없습니다.") << command;
  }
  EXPECT_EQ(services.server.requests().size(), asked);
  // Without this folder no copy was begun either, so the refusal came before the first change on
  // disk.
  EXPECT_FALSE(fs::exists(folder / "backups" / "jars"));
  // The check is still allowed here, because it does not replace the JAR.
  EXPECT_TRUE(reply_of(driver, "check_core_update", "alpha").contains("reply"));
  ASSERT_TRUE(reply_of(driver, "stop_server", "alpha").contains("reply"));
  // The stop reply may come before the process has gone, and the update below needs the server
  // stopped.
  ASSERT_TRUE(wait_until([&] { return processes_in(folder).empty(); }));

  // Updated: the new JAR, its description, the old JAR kept, the progress to 100.
  auto updated = reply_of(driver, "update_core", "alpha");
  ASSERT_EQ(updated["reply"], true) << updated.dump();
  // The comparison is made inside EXPECT_TRUE, so a failure does not print the bytes of both JARs.
  EXPECT_TRUE(read_file(folder / "server.jar") == new_jar);
  EXPECT_EQ(json::parse(read_file(folder / "core.json"))["build"], 497);
  EXPECT_TRUE(driver.wait_for_line([](const std::string& l) {
    auto j = json::parse(l, nullptr, false);
    return j.is_object() && j.value("event", "") == "download-progress" && j["payload"]["progress"] == 100;
  }));
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(folder / "backups" / "jars")) copies.push_back(e.path());
  // The refused attempts left nothing, so the single copy comes from the update.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(read_file(copies[0]) == old_jar);
  EXPECT_EQ(reply_of(driver, "check_core_update", "alpha")["reply"]["available"], false);

  // Rolled back: the old JAR is in place again, the replaced one kept, the build unknown.
  ASSERT_EQ(reply_of(driver, "rollback_core", "alpha")["reply"], true);
  EXPECT_TRUE(read_file(folder / "server.jar") == old_jar);
  EXPECT_TRUE(json::parse(read_file(folder / "core.json"))["build"].is_null());
  // With no known build there is nothing equal to 497, so the update is offered again.
  EXPECT_EQ(reply_of(driver, "check_core_update", "alpha")["reply"],
            json::parse(R"({"available":true,"current":null,"latest":"497","message":"새 빌드가 있습니다: 497"})"));
  // The update's copy is a plain file, while the rollback keeps the replaced JAR in a folder of
  // its own as "server.jar". Only folders are therefore looked into.
  bool replaced_kept = false;
  for (const auto& e : fs::directory_iterator(folder / "backups" / "jars")) {
    if (e.is_directory()) replaced_kept = read_file(e.path() / "server.jar") == new_jar;
  }
  EXPECT_TRUE(replaced_kept);

  // The rolled-back server starts again on its old JAR.
  fs::remove(folder / "fake-server-launch.json");
  ASSERT_TRUE(reply_of(driver, "start_server", "alpha").contains("reply"));
  EXPECT_TRUE(wait_for_launch(folder));
  // The server is still running when the session ends, so the empty process list also shows that
  // it was not left behind.
  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(processes_in(folder).empty());
}

}  // namespace
