/*
 * Drives the commands that check, download, update and roll back a server's core, against
 * temporary server folders and a local web server. A test registers a server, writes its core.json
 * and JAR, sets the routes, invokes a command by name and compares the reply, the files and the
 * recorded requests. The running-server table is shared with the commands, and tests change it
 * before or in the middle of a download to reach both running checks. The last tests hold a
 * download open, or hold the update gate themselves, to fix the order between a server start and
 * the swap of the JAR.
 */
#include "commands/core/core_maintenance.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_download.h"
#include "commands/models/app_state.h"
#include "common/digest.h"
#include "core_files.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::RecordedRequest;
using testing_support::WebReply;

// The core key goes in front and the status with its address behind. The text leaves a bracket
// open, which is why the expected errors end in two: one closes the address, the other this one.
constexpr std::string_view kRequestFailed =
    " 다운로드 요청에 실패했습니다. 인터넷 연결, Minecraft 버전, 공식 API 상태를 확인하세요. (";

using core_test::kNoBuild;
using core_test::managed_core_json;

// Commands are invoked by name with JSON arguments, so the tests see the same reply texts as a
// caller of the app.
class CoreMaintenanceTest : public ::testing::Test {
 protected:
  // The JAR must be set before route_paper, which computes the checksum from it. It is a real
  // archive because downloads are checked; the JARs already in place are plain words, which is
  // enough for copying and putting back.
  CoreMaintenanceTest() { jar = core_test::valid_jar("new"); }

  // A registered server whose folder holds `old_jar` as "server.jar" (none: no JAR).
  ServerInstance add(const std::string& id, const std::string& core,
                     std::optional<std::string> old_jar = std::string("old jar")) {
    testing_support::ServerOptions options;
    options.core = core;
    // The home is told to place no JAR of its own, so server.jar holds exactly the given text or
    // is missing.
    options.jar_file = std::nullopt;
    ServerInstance server = home.add_server(id, "done\n", options);
    if (old_jar) storage_test::write_text(jar_of(server), *old_jar);
    return server;
  }
  static fs::path jar_of(const ServerInstance& server) { return fs::path(server.path) / "server.jar"; }
  static fs::path jars_of(const ServerInstance& server) { return fs::path(server.path) / "backups" / "jars"; }
  static void write_core_json(const ServerInstance& server, const std::string& text) {
    storage_test::write_text(fs::path(server.path) / "core.json", text);
  }
  static std::string core_json(const ServerInstance& server) {
    return storage_test::read_text(fs::path(server.path) / "core.json");
  }
  // The entries of "backups/jars", by name.
  static std::vector<std::string> kept(const ServerInstance& server) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list and not an exception, so "nothing
    // kept" and "no folder yet" look alike here.
    for (const auto& e : fs::directory_iterator(jars_of(server), ec)) names.push_back(e.path().filename().string());
    // Directory order is not defined; sorting lets tests use positions and compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // PaperMC's build list for `project` 1.20.4 whose newest STABLE build 496 serves `jar`.
  void route_paper(std::string_view project = "paper") {
    // Build 496 is the one to pick: 497 is larger but an ALPHA, and 495 is stable but older and
    // has no download, so choosing it would end in an error.
    json builds = json::array(
        {json{{"id", 495}, {"channel", "STABLE"}},
         json{{"id", 496},
              {"channel", "STABLE"},
              {"downloads",
               {{"server:default",
                 {{"name", "paper-1.20.4-496.jar"},
                  {"url", services.server.url("/files/paper-496.jar")},
                  {"checksums", {{"sha256", common::digest_hex(common::DigestKind::Sha256, jar)}}}}}}}},
         json{{"id", 497}, {"channel", "ALPHA"}}});
    services.server.route("GET", fmt::format("/v3/projects/{}/versions/1.20.4/builds", project),
                          testing_support::json_reply(builds.dump()));
    // Every project routed here shares this one JAR path, so a test that replaces the route
    // changes the download for each of them.
    services.server.route("GET", "/files/paper-496.jar", testing_support::text_reply(jar, "application/java-archive"));
  }

  // On success the reply is the compact JSON text, on failure the error text.
  dispatch::Reply call(const std::string& command, const std::string& id) {
    return app.invoke(command, json{{"serverId", id}}.dump());
  }

  // The entry has no process behind it; being in the table is enough for the running checks. The
  // lock lasts for this one statement.
  void mark_running(const std::string& id) { app.state->servers.lock()->emplace(id, RunningServer{}); }

  std::string jar;
  // The home and the services are declared before the app, so they exist when it is built and
  // outlive it.
  testing_support::RuntimeHome home;
  testing_support::CoreServices services;
  testing_support::TestApp app;
};

// ---- check_core_update ----------------------------------------------------------------------

TEST_F(CoreMaintenanceTest, UpdateCheckComparesTheRecordedBuildWithTheNewest) {
  // Paper and Folia get separate list paths, so the count at the end can tell which project was
  // asked.
  route_paper("paper");
  route_paper("folia");
  auto& s = services.server;
  // The newest good build was promoted: RECOMMENDED counts as STABLE.
  s.route("GET", "/v3/projects/velocity/versions/1.20.4/builds",
          testing_support::json_reply(R"([{"id":410,"channel":"STABLE"},{"id":413,"channel":"BETA"},
            {"id":412,"channel":"RECOMMENDED","downloads":{"server:default":{"name":"velocity-412.jar","url":"https://x/v.jar"}}}])"));
  s.route("GET", "/v2/purpur/1.20.4/latest", testing_support::json_reply(R"({"build":2400,"md5":null})"));
  // This reply has no build. The check turns that into the text "null", which differs from the
  // recorded build and is offered as if it were new.
  s.route("GET", "/v2/purpur/1.20.5/latest", testing_support::json_reply(R"({"version":"1.20.5"})"));
  s.route("GET", "/v2/purpur/1.20.6/latest", testing_support::status_reply(500));
  // 0.16.0 comes first but is not stable, so the newest loader offered is 0.15.11.
  s.route("GET", "/v2/versions/loader/1.20.4",
          testing_support::json_reply(R"([{"loader":{"version":"0.16.0","stable":false}},
                                          {"loader":{"version":"0.15.11","stable":true}},
                                          {"loader":{"version":"0.15.10","stable":true}}])"));
  // The first stable entry decides, even when a later one would do.
  s.route("GET", "/v2/versions/loader/1.20.5",
          testing_support::json_reply(R"([{"loader":{"version":12,"stable":true}},
                                          {"loader":{"version":"0.15.10","stable":true}}])"));
  // An empty list and, below, an object in place of a list must both end in the missing loader
  // text.
  s.route("GET", "/v2/versions/loader/1.20.6", testing_support::json_reply("[]"));
  s.route("GET", "/v2/versions/loader/1.20.1", testing_support::json_reply(R"({"loader":"x"})"));

  const std::string not_target = "이 코어는 Quellorin 자동 업데이트 대상이 아닙니다.";
  const std::string no_loader = "안정 Fabric Loader 버전을 찾지 못했습니다.";
  // The core in the record and the one in core.json are separate columns because some cases let
  // them differ. The last column says whether a request has to reach the server.
  struct Case {
    std::string record_core;
    std::string core_json;
    std::string answer;  // the compact reply, or the error text
    bool asks;
  };
  // Builds are compared as texts, so the recorded number 496 and the text "496" both count as
  // current, and a null or missing build counts as outdated. For cores that are not a target the
  // build is shown in its JSON form, so the text 1.0 keeps its quotes. A core spelt "Paper" is no
  // target, since the key is matched by case.
  const std::vector<Case> cases = {
      {"paper", managed_core_json("paper", nullptr),
       R"({"available":true,"current":null,"latest":"496","message":"새 빌드가 있습니다: 496"})", true},
      {"paper", managed_core_json("paper", kNoBuild),
       R"({"available":true,"current":null,"latest":"496","message":"새 빌드가 있습니다: 496"})", true},
      {"paper", managed_core_json("paper", 496),
       R"({"available":false,"current":"496","latest":"496","message":"최신 빌드입니다."})", true},
      {"folia", managed_core_json("folia", "496"),
       R"({"available":false,"current":"496","latest":"496","message":"최신 빌드입니다."})", true},
      {"velocity", managed_core_json("velocity", 410),
       R"({"available":true,"current":"410","latest":"412","message":"새 빌드가 있습니다: 412"})", true},
      // core.json is not held against the record: its own core is asked.
      {"folia", managed_core_json("paper", 495),
       R"({"available":true,"current":"495","latest":"496","message":"새 빌드가 있습니다: 496"})", true},
      {"purpur", managed_core_json("purpur", "2400"),
       R"({"available":false,"current":"2400","latest":"2400","message":"최신 빌드입니다."})", true},
      {"purpur", managed_core_json("purpur", "2400", "1.20.5"),
       R"({"available":true,"current":"2400","latest":"null","message":"새 빌드가 있습니다: null"})", true},
      {"purpur", managed_core_json("purpur", "2400", "1.20.6"),
       "purpur" + std::string(kRequestFailed) + "HTTP status server error (500 Internal Server Error) for url (" +
           s.url("/v2/purpur/1.20.6/latest") + "))",
       true},
      {"fabric", managed_core_json("fabric", "0.15.10"),
       R"({"available":true,"current":"0.15.10","latest":"0.15.11","message":"새 빌드가 있습니다: 0.15.11"})", true},
      {"fabric", managed_core_json("fabric", "0.15.10", "1.20.5"), no_loader, true},
      {"fabric", managed_core_json("fabric", "0.15.10", "1.20.6"), no_loader, true},
      {"fabric", managed_core_json("fabric", "0.15.10", "1.20.1"), no_loader, true},
      // A version that could change the request path is refused before any request.
      {"purpur", managed_core_json("purpur", "1", "../x"), "Minecraft 버전 형식이 올바르지 않습니다.", false},
      // Not the program's, or not a target: answered at once, the build in its JSON form.
      {"forge", managed_core_json("forge", nullptr, "1.20.4", false),
       R"({"available":false,"current":null,"latest":null,"message":")" + not_target + R"("})", false},
      {"paper", managed_core_json("paper", "1.0", "1.20.4", false),
       R"({"available":false,"current":"\"1.0\"","latest":null,"message":")" + not_target + R"("})", false},
      {"forge", managed_core_json("forge", 47, "1.20.4", true),
       R"({"available":false,"current":"47","latest":null,"message":")" + not_target + R"("})", false},
      {"paper", managed_core_json("Paper", 1), R"({"available":false,"current":"1","latest":null,"message":")" +
                                                   not_target + R"("})",
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own server, while the list of requests is shared by them, hence the count
    // taken before each call.
    const std::string id = fmt::format("s{}", n++);
    ServerInstance server = add(id, c.record_core);
    write_core_json(server, c.core_json);
    const std::size_t before = s.requests().size();
    auto reply = call("check_core_update", id);
    // One column holds both kinds of answer, so an unexpected success shows up as a mismatch as
    // well.
    EXPECT_EQ(reply ? *reply : reply.error(), c.answer) << c.core_json;
    EXPECT_EQ(s.requests().size() > before, c.asks) << c.core_json;
    // Nothing is written.
    EXPECT_EQ(core_json(server), c.core_json);
    EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
    EXPECT_TRUE(kept(server).empty());
  }
  // Three paper records and the folia record with a paper core.json asked the paper project.
  EXPECT_EQ(std::ranges::count_if(s.requests(), [](const RecordedRequest& r) {
              return r.path == "/v3/projects/paper/versions/1.20.4/builds";
            }),
            4);
}

TEST_F(CoreMaintenanceTest, UpdateCheckAnswersForARunningServerAndFailsWithoutCoreJson) {
  route_paper();
  ServerInstance server = add("alpha", "paper");
  write_core_json(server, managed_core_json("paper", 496));
  // A running server does not stand in the way of the check, which changes no file.
  mark_running("alpha");
  auto reply = call("check_core_update", "alpha");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"available":false,"current":"496","latest":"496","message":"최신 빌드입니다."})");

  add("bare", "paper");
  // This server has no core.json, and the system's own read error is passed on as the answer.
  EXPECT_EQ(call("check_core_update", "bare").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(call("check_core_update", "nobody").error(), "서버를 찾을 수 없습니다.");
}

// ---- download_core and update_core -----------------------------------------------------------

TEST_F(CoreMaintenanceTest, ReplacingCommandsRefuseARunningServerBeforeAnythingElse) {
  route_paper();
  ServerInstance server = add("alpha", "paper");
  write_core_json(server, managed_core_json("paper", 495));
  mark_running("alpha");
  mark_running("ghost");  // in the table, but in no record: the running check comes first
  // "ghost" has no record, so a lookup made first would answer that the server cannot be found.
  // The running text shows which check comes first.
  for (const char* command : {"download_core", "update_core", "rollback_core"}) {
    for (const char* id : {"alpha", "ghost"}) {
      auto reply = call(command, id);
      ASSERT_FALSE(reply) << command;
      EXPECT_EQ(reply.error(), core::kRunningJarText) << command;
    }
  }
  // The refusal leaves no trace: nothing was asked, no backup folder was made and the JAR is the
  // same.
  EXPECT_TRUE(services.server.requests().empty());
  EXPECT_FALSE(fs::exists(jars_of(server)));
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
}

TEST_F(CoreMaintenanceTest, UpdateRefusesWhatTheProgramDoesNotManage) {
  route_paper();
  route_paper("folia");
  const std::string refused = "이 코어는 Quellorin 자동 관리 대상이 아니므로 업데이트할 수 없습니다.";
  struct Case {
    std::string record_core;
    std::string core_json;
  };
  // The four reasons are a core.json marked as not managed, one that names another core than the
  // record, a core without automatic downloads, and a key with a trailing space. The second
  // differs from the update check, which simply follows core.json.
  const std::vector<Case> cases = {
      {"paper", managed_core_json("paper", 495, "1.20.4", false)},
      {"paper", managed_core_json("folia", 495)},
      {"forge", managed_core_json("forge", nullptr)},
      {"paper", managed_core_json("paper ", 495)},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = fmt::format("u{}", n++);
    ServerInstance server = add(id, c.record_core);
    write_core_json(server, c.core_json);
    EXPECT_EQ(call("update_core", id).error(), refused) << c.core_json;
    // The refusal has to come before the backup step, which would have made this folder.
    EXPECT_FALSE(fs::exists(jars_of(server))) << c.core_json;
  }
  EXPECT_TRUE(services.server.requests().empty());

  // Without core.json the update fails with the read error; the download proceeds.
  ServerInstance bare = add("bare", "paper");
  // An update needs core.json to learn whether the core is managed, so a missing file ends it
  // before any copy is made.
  EXPECT_EQ(call("update_core", "bare").error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(jars_of(bare)));
  // A download takes the core and version from the record, so the same folder works without
  // core.json.
  auto downloaded = call("download_core", "bare");
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(storage_test::read_text(jar_of(bare)), jar);

  // The refused paper-on-paper server downloads too.
  ASSERT_TRUE(call("download_core", "u0").has_value());
  EXPECT_EQ(call("download_core", "nobody").error(), "서버를 찾을 수 없습니다.");
}

TEST_F(CoreMaintenanceTest, ASuccessfulUpdateLeavesTheNewJarItsCoreJsonAndTheOldJarsCopy) {
  route_paper();
  ServerInstance server = add("alpha", "paper");
  write_core_json(server, managed_core_json("paper", 495));
  auto reply = call("update_core", "alpha");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "true");
  EXPECT_EQ(storage_test::read_text(jar_of(server)), jar);
  auto metadata = json::parse(core_json(server));
  // Before the update the recorded build was 495, so 496 comes from the description written along
  // with the new JAR.
  EXPECT_EQ(metadata["build"], 496);
  EXPECT_EQ(metadata["managedByQuellorin"], true);
  auto copies = kept(server);
  ASSERT_EQ(copies.size(), 1u);
  // The copy made before an installation is a file directly in "backups/jars", unlike a
  // rollback's, which lies in a folder named "jar-" and more. Rollback considers files only, so
  // this form makes the copy eligible.
  EXPECT_TRUE(copies[0].ends_with("-server.jar")) << copies[0];
  EXPECT_EQ(storage_test::read_text(jars_of(server) / copies[0]), "old jar");
  // The new JAR is first written beside server.jar under this name, and nothing of it may remain
  // after the swap.
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-download"));
  // The check now finds the newest build in place.
  EXPECT_EQ(*call("check_core_update", "alpha"),
            R"({"available":false,"current":"496","latest":"496","message":"최신 빌드입니다."})");
}

TEST_F(CoreMaintenanceTest, AFailedInstallationPutsTheCopyBack) {
  // The list request fails after the old JAR has been copied, so the command has a copy to put
  // back.
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds", testing_support::status_reply(503));
  const std::string paper_failed = "paper" + std::string(kRequestFailed) +
                                   "HTTP status server error (503 Service Unavailable) for url (" +
                                   services.server.url("/v3/projects/paper/versions/1.20.4/builds") + "))";
  ServerInstance paper = add("paper", "paper");
  // The text says first that the old JAR was restored and then gives the installation's own error
  // in full.
  EXPECT_EQ(call("download_core", "paper").error(), "코어 다운로드 실패로 이전 JAR를 복원했습니다: " + paper_failed);
  EXPECT_EQ(storage_test::read_text(jar_of(paper)), "old jar");
  // Putting the copy back does not use it up: it stays in the folder for a later rollback.
  EXPECT_EQ(kept(paper).size(), 1u);
  EXPECT_FALSE(fs::exists(fs::path(paper.path) / ".server.jar.quellorin-restore"));

  // A Forge folder with a server.jar: the installer description is written, the JAR put back.
  ServerInstance forge = add("forge", "forge", std::string("forge jar"));
  EXPECT_EQ(call("download_core", "forge").error(),
            fmt::format("코어 다운로드 실패로 이전 JAR를 복원했습니다: {}", core::kInstallerCoreText));
  EXPECT_EQ(storage_test::read_text(jar_of(forge)), "forge jar");
  // The description written by the failed installation stays; only the JAR is put back.
  EXPECT_EQ(json::parse(core_json(forge))["installMode"], "installer");
  EXPECT_EQ(kept(forge).size(), 1u);

  // No server.jar: no copy, and the installation's own text.
  ServerInstance empty = add("empty", "paper", std::nullopt);
  // Nothing was copied, so nothing can be restored, and the error comes without the text about
  // restoring.
  EXPECT_EQ(call("download_core", "empty").error(), paper_failed);
  EXPECT_FALSE(fs::exists(jar_of(empty)));
  EXPECT_TRUE(kept(empty).empty());
}

TEST_F(CoreMaintenanceTest, AServerStartedDuringTheDownloadKeepsItsOldJarAndTheCopy) {
  route_paper();
  // The server enters the table while its JAR is being sent, after the first running check has
  // passed. The command must not hold the table's lock during the download, or it and this handler
  // would block each other.
  services.server.route("GET", "/files/paper-496.jar", [this](const RecordedRequest&) {
    mark_running("alpha");
    return testing_support::text_reply(jar, "application/java-archive");
  });
  ServerInstance server = add("alpha", "paper");
  // The text is the plain cancellation, with nothing about restoring: server.jar had not been
  // replaced yet.
  EXPECT_EQ(call("download_core", "alpha").error(), core::kDownloadCancelledText);
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
  // The copy was made before the download began and stays, although the JAR was not replaced in
  // the end.
  auto copies = kept(server);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(storage_test::read_text(jars_of(server) / copies[0]), "old jar");
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-download"));
}

TEST_F(CoreMaintenanceTest, APutBackThatCannotHappenSaysSoAndLeavesTheJarWhole) {
  // The server is started while its build list is asked for, which then fails.
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds", [this](const RecordedRequest&) {
    // The first running check has passed by now. The installation then fails on the 404, and the
    // put-back meets a server that counts as running.
    mark_running("alpha");
    return testing_support::status_reply(404);
  });
  const std::string failed = "paper" + std::string(kRequestFailed) + "HTTP status client error (404 Not Found) for url (" +
                             services.server.url("/v3/projects/paper/versions/1.20.4/builds") + "))";
  ServerInstance server = add("alpha", "paper");
  // Both reasons are reported, parted by a slash: why the installation failed, then why the old
  // JAR could not be put back.
  EXPECT_EQ(call("download_core", "alpha").error(),
            fmt::format("코어 다운로드 실패 후 이전 JAR 복원에도 실패했습니다: {} / {}", failed, core::kRunningJarText));
  // The JAR is whole because the failure came before anything replaced it, so the missed put-back
  // loses nothing.
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-restore"));
  EXPECT_EQ(kept(server).size(), 1u);

  // The copy cannot be made: something that cannot be removed stands where it goes.
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds", testing_support::status_reply(404));
  ServerInstance beta = add("beta", "paper");
  // A folder with content stands under the name of the temporary copy. A plain remove fails on it,
  // which gives the error number 39 of Linux for a folder that is not empty.
  fs::create_directories(fs::path(beta.path) / ".server.jar.quellorin-restore" / "busy");
  EXPECT_EQ(call("download_core", "beta").error(),
            fmt::format("코어 다운로드 실패 후 이전 JAR 복원에도 실패했습니다: {} / {}", failed,
                        "Directory not empty (os error 39)"));
  // The copy is prepared under its temporary name first, so a failure there leaves server.jar
  // alone.
  EXPECT_EQ(storage_test::read_text(jar_of(beta)), "old jar");
}

TEST_F(CoreMaintenanceTest, CoreWorkOnOneServerNeverOverlaps) {
  route_paper();
  testing_support::HeldReply held(testing_support::text_reply(jar, "application/java-archive"));
  services.server.route("GET", "/files/paper-496.jar", held.handler());
  ServerInstance server = add("alpha", "paper");
  ServerInstance other = add("beta", "paper");
  write_core_json(server, managed_core_json("paper", 495));
  // A kept file gives the rollback something to put back, so its refusal below can only come from
  // the busy check.
  storage_test::write_text(jars_of(server) / "20240101-000000-server.jar", "kept");
  // The call blocks until the reply is released, so it needs a thread of its own; run lazily, it
  // would start at get() and the wait below would have no end.
  auto running = std::async(std::launch::async, [&] { return call("download_core", "alpha"); });
  // Once the JAR has been asked for, the job on "alpha" is certainly under way and the three calls
  // below must meet it.
  held.wait_until_asked();
  for (const char* command : {"download_core", "update_core", "rollback_core"}) {
    EXPECT_EQ(call(command, "alpha").error(), core::kCoreJobBusyText) << command;
  }
  // Another server is not held up.
  EXPECT_TRUE(call("download_core", "beta").has_value());
  // The release has to come before get(), which waits for the download to finish.
  held.release();
  auto done = running.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(storage_test::read_text(jar_of(server)), jar);
  EXPECT_EQ(storage_test::read_text(jar_of(other)), jar);
  // Free again afterwards.
  EXPECT_TRUE(call("rollback_core", "alpha").has_value());
}

// ---- rollback_core ---------------------------------------------------------------------------

TEST_F(CoreMaintenanceTest, RollbackNeedsAKeptFile) {
  ServerInstance server = add("alpha", "paper");
  // No folder, an empty folder and a folder that holds only another folder all give this same
  // answer.
  EXPECT_EQ(call("rollback_core", "alpha").error(), core::kNoKeptJarText);
  fs::create_directories(jars_of(server));
  EXPECT_EQ(call("rollback_core", "alpha").error(), core::kNoKeptJarText);
  fs::create_directories(jars_of(server) / "jar-20240101-000000");
  // A JAR inside a subfolder is not a candidate, even under the name server.jar, because only
  // files directly in "backups/jars" count.
  storage_test::write_text(jars_of(server) / "jar-20240101-000000" / "server.jar", "in a folder");
  EXPECT_EQ(call("rollback_core", "alpha").error(), core::kNoKeptJarText);
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
  EXPECT_EQ(call("rollback_core", "nobody").error(), "서버를 찾을 수 없습니다.");
  // A file where the folder should be cannot be listed.
  ServerInstance beta = add("beta", "paper");
  // Only the parent is created, so that a plain file can take the place of the "jars" folder.
  fs::create_directories(fs::path(beta.path) / "backups");
  storage_test::write_text(jars_of(beta), "not a folder");
  EXPECT_EQ(call("rollback_core", "beta").error(), core::kNoKeptJarText);
}

TEST_F(CoreMaintenanceTest, RollbackPutsBackTheNewestCopyAndKeepsTheJarItReplaces) {
  ServerInstance server = add("alpha", "paper");
  write_core_json(server, managed_core_json("paper", 496));
  const fs::path jars = jars_of(server);
  // A day in the past leaves room to give each file its own hour, all of them older than anything
  // the test creates on the way.
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // The second number is the hour after base. By name "odd name.bin" would sort last, but its hour
  // is 2, so the file of hour 3 is the newest: the time decides, not the name or its ending.
  const std::vector<std::pair<std::string, int>> copies = {
      {"20240101-000000-server.jar", 1}, {"20240103-000000-server.jar", 3}, {"odd name.bin", 2}};
  for (const auto& [name, hours] : copies) {
    // Each file contains its own name, so reading server.jar later tells which copy was put back.
    storage_test::write_text(jars / name, name);
    fs::last_write_time(jars / name, base + std::chrono::hours(hours));
  }
  // A folder newer than every file is passed over.
  fs::create_directories(jars / "newer-folder");
  const auto replaced_time = base + std::chrono::hours(5);
  // The JAR in place gets a time of its own, later than the copies', so that the kept version can
  // be recognised by it.
  fs::last_write_time(jar_of(server), replaced_time);

  ASSERT_TRUE(call("rollback_core", "alpha").has_value());
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "20240103-000000-server.jar");
  // The time travels with the content: the JAR that was put back shows hour 3 and not the time of
  // the rollback.
  EXPECT_EQ(fs::last_write_time(jar_of(server)), base + std::chrono::hours(3));
  // The replaced JAR is a "jar" backup now, with its own time.
  std::vector<std::string> safety;
  // The "jar-" prefix picks out the folders made by a rollback from the copies the test placed
  // itself.
  for (const auto& name : kept(server))
    if (name.starts_with("jar-")) safety.push_back(name);
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_EQ(storage_test::read_text(jars / safety[0] / "server.jar"), "old jar");
  EXPECT_EQ(fs::last_write_time(jars / safety[0] / "server.jar"), replaced_time);
  // The build in place is unknown now, so the check offers the newest.
  EXPECT_TRUE(json::parse(core_json(server))["build"].is_null());
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-restore"));

  // A second rollback puts back the same copy and keeps the first one's result in a new folder.
  ASSERT_TRUE(call("rollback_core", "alpha").has_value());
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "20240103-000000-server.jar");
  safety.clear();
  for (const auto& name : kept(server))
    if (name.starts_with("jar-")) safety.push_back(name);
  // The names come sorted, and the later folder sorts after the earlier one, so position 0 holds
  // the first rollback's JAR and position 1 the second's.
  ASSERT_EQ(safety.size(), 2u);
  EXPECT_EQ(storage_test::read_text(jars / safety[0] / "server.jar"), "old jar");
  EXPECT_EQ(storage_test::read_text(jars / safety[1] / "server.jar"), "20240103-000000-server.jar");
}

TEST_F(CoreMaintenanceTest, RollbackTiesGoToTheFileListedLast) {
  ServerInstance server = add("alpha", "paper");
  const fs::path jars = jars_of(server);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"a.jar", "b.jar", "c.jar", "d.jar"}) {
    storage_test::write_text(jars / name, name);
    // With one time for all four files only the order of the listing is left to decide.
    fs::last_write_time(jars / name, when);
  }
  std::string last;
  // That order is up to the file system, so the expected winner is read from a listing of the same
  // unchanged folder and not written into the test.
  for (const auto& e : fs::directory_iterator(jars)) last = e.path().filename().string();
  // The choice is asked for directly first, so a failure can be placed either in the choice or in
  // the rollback that uses it.
  auto newest = core::newest_kept_jar(platform::FolderHandle::open(jars).value());
  ASSERT_TRUE(newest) << newest.error();
  EXPECT_EQ(*newest, std::optional<std::string>(last));
  ASSERT_TRUE(call("rollback_core", "alpha").has_value());
  EXPECT_EQ(storage_test::read_text(jar_of(server)), last);
}

TEST_F(CoreMaintenanceTest, RollbackLeavesAMissingBuildAndAFailedCopyAlone) {
  // A core.json without a build stays as it is; none at all is no error.
  ServerInstance server = add("alpha", "paper");
  const std::string without_build = managed_core_json("paper", kNoBuild);
  write_core_json(server, without_build);
  storage_test::write_text(jars_of(server) / "20240101-000000-server.jar", "kept");
  ASSERT_TRUE(call("rollback_core", "alpha").has_value());
  // The whole text is compared, so core.json was not even rewritten with the same content or given
  // a null build.
  EXPECT_EQ(core_json(server), without_build);
  ServerInstance bare = add("bare", "paper", std::nullopt);
  storage_test::write_text(jars_of(bare) / "20240101-000000-server.jar", "kept");
  ASSERT_TRUE(call("rollback_core", "bare").has_value());
  EXPECT_EQ(storage_test::read_text(jar_of(bare)), "kept");
  // There was no JAR to replace, so no "jar-" folder was added, and the copy that was put back is
  // still there.
  EXPECT_EQ(kept(bare), std::vector<std::string>{"20240101-000000-server.jar"});

  // The JAR in place cannot be copied (a folder stands there): nothing changes.
  ServerInstance odd = add("odd", "paper", std::nullopt);
  // A folder with content takes the place of server.jar, so the JAR in place cannot be saved
  // first, and the rollback has to stop at that step.
  fs::create_directories(jar_of(odd) / "inside");
  write_core_json(odd, managed_core_json("paper", 496));
  storage_test::write_text(jars_of(odd) / "20240101-000000-server.jar", "kept");
  EXPECT_FALSE(call("rollback_core", "odd").has_value());
  EXPECT_TRUE(fs::is_directory(jar_of(odd) / "inside"));
  EXPECT_EQ(kept(odd), std::vector<std::string>{"20240101-000000-server.jar"});
  // The build is cleared only after the JAR has been replaced; a rollback that fails earlier must
  // leave 496 in place.
  EXPECT_EQ(json::parse(core_json(odd))["build"], 496);

  // The put-back copy cannot be made: server.jar is as it was, no temporary file of ours stays.
  ServerInstance blocked = add("blocked", "paper");
  storage_test::write_text(jars_of(blocked) / "20240101-000000-server.jar", "kept");
  // This blocks the temporary name again. The rollback gets past choosing a copy and fails while
  // preparing it, before server.jar is touched.
  fs::create_directories(fs::path(blocked.path) / ".server.jar.quellorin-restore" / "busy");
  EXPECT_EQ(call("rollback_core", "blocked").error(), "Directory not empty (os error 39)");
  EXPECT_EQ(storage_test::read_text(jar_of(blocked)), "old jar");
}

TEST_F(CoreMaintenanceTest, TheSwapRefusesAServerThatRunsByThen) {
  ServerInstance server = add("alpha", "paper");
  const fs::path temp = fs::path(server.path) / ".server.jar.quellorin-restore";
  storage_test::write_text(temp, "kept");
  mark_running("alpha");
  // The swap is called on its own with a temporary file that is ready, so the running check tested
  // here is the one inside the swap and not the one at the start of a command.
  auto swapped = core::swap_in_jar(*app.state, "alpha", platform::FolderHandle::open(server.path).value(),
                                   temp.filename(), "server.jar", core::kRunningJarText);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), core::kRunningJarText);
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
  // A refused swap also removes the temporary file, so the server folder is left as it was before
  // the attempt.
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace

namespace {

// ---- a start during a core update ---------------------------------------------------------

class StartDuringCoreUpdate : public CoreMaintenanceTest {
 protected:
  // An update whose download of the new JAR is held until `held.release()`.
  std::future<dispatch::Reply> update_held(const std::string& id) {
    // The held route must be registered after route_paper, which sets the same JAR path and would
    // otherwise replace it.
    route_paper();
    services.server.route("GET", "/files/paper-496.jar", held.handler());
    // The id is captured by value because this method returns while the call is still running,
    // when the reference may no longer be valid.
    auto update = std::async(std::launch::async, [this, id] { return call("update_core", id); });
    // On return the update has passed its first running check and waits for the JAR, which is the
    // moment both tests need.
    held.wait_until_asked();
    return update;
  }
  // The JAR belongs to the base class, whose constructor has filled it by the time this member is
  // built.
  testing_support::HeldReply held{testing_support::text_reply(jar, "application/java-archive")};
};

TEST_F(StartDuringCoreUpdate, AServerStartedWhileTheJarDownloadsKeepsItsJarAndTheUpdateIsCancelled) {
  // The server comes straight from the home and not from add(), because it is really started and
  // so needs the runnable JAR in place of a few words of text.
  ServerInstance server = home.add_server("live", "done\n");
  write_core_json(server, managed_core_json("paper", 495));
  const std::string running_jar = storage_test::read_text(jar_of(server));
  auto update = update_held("live");

  // The update in progress does not block the start; it is the update that has to give way later.
  auto started = call("start_server", "live");
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(testing_support::wait_for_launch(server.path));
  // Released only after the launch is confirmed, so the swap is certain to meet a running server.
  held.release();
  auto updated = update.get();
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().starts_with(core::kDownloadCancelledText)) << updated.error();
  // The running server's JAR is whole and its own; the copy of it is kept, nothing lies beside it.
  EXPECT_EQ(storage_test::read_text(jar_of(server)), running_jar);
  auto copies = kept(server);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(storage_test::read_text(jars_of(server) / copies[0]), running_jar);
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-download"));
  // core.json still names build 495, as the new description must not be written for a JAR that was
  // not put in place.
  EXPECT_EQ(core_json(server), managed_core_json("paper", 495));
  // A real process was started, so the test stops it before the folder goes away.
  ASSERT_TRUE(call("stop_server", "live"));
}

// A start holds the update gate from its running check until it has recorded its process. The swap
// into "server.jar" waits for it and then finds the server running, so no JAR changes under a
// process that is being launched.
TEST_F(StartDuringCoreUpdate, TheSwapWaitsForAStartThatHasNotRecordedItsProcessYet) {
  ServerInstance server = add("alpha", "paper");
  write_core_json(server, managed_core_json("paper", 495));
  auto update = update_held("alpha");
  {
    // The test takes the gate itself and so plays the part of a start that has passed its check
    // but has not recorded its process.
    auto starting = app.state->update_gate.lock();
    // The download may finish now, which lets the update run on up to the swap while the gate is
    // still held.
    held.release();
    // The update must still be waiting after 400 ms. A swap that ignored the gate would normally
    // finish within that time and be noticed here.
    EXPECT_EQ(update.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
    // The server is recorded before the block ends and frees the gate. The other way round, the
    // swap could get in between and find no running server.
    mark_running("alpha");
  }
  // The result is fetched outside the block, since waiting for it with the gate held would not
  // end.
  auto updated = update.get();
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().starts_with(core::kDownloadCancelledText)) << updated.error();
  // The swap made its running check after getting the gate, found the server and left the old JAR
  // in place.
  EXPECT_EQ(storage_test::read_text(jar_of(server)), "old jar");
  EXPECT_FALSE(fs::exists(fs::path(server.path) / ".server.jar.quellorin-download"));
}

}  // namespace
