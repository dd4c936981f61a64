// With the file layer's fault seam, each failing copy (also one cut short by a full disk) or rename
// of a modpack creation, and a real full disk, leave the registry and the servers folder as they
// were, and no download file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/modpacks/modpack_finishing.h"
#include "commands/modpacks/modpack_server.h"
#include "commands/storage/file_faults.h"
#include "common/digest.h"
#include "modpack_fixtures.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/modrinth_services.h"
#include "support/plugin_host.h"
#include "support/run_program.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"

namespace {

using nlohmann::json;
using namespace testing_support;
namespace fs = std::filesystem;
using storage::file_faults::Fault;
using storage::file_faults::Step;

// A source server, Fabric's meta service serving the fake server as its JAR, and a published pack.
class ModpackServerReliability : public ::testing::Test {
 protected:
  ModpackServerReliability() {
    home.add_server("source", "done\n");
    core.server.route("GET", "/v2/versions/loader/1.20.1", json_reply(R"([{"loader":{"version":"0.15.11","stable":true}}])"));
    core.server.route("GET", "/v2/versions/installer", json_reply(R"([{"version":"1.0.1","stable":true}])"));
    core.server.route("GET", "/v2/versions/loader/1.20.1/0.15.11/1.0.1/server/jar",
                      text_reply(read_file(fake_server_jar()), "application/java-archive"));
    ZipBuilder pack = modpack_test::pack_with_index();
    pack.file("overrides/config/a.toml", "a").file("overrides/config/b.toml", "b").file("server-overrides/c.txt", "c");
    auto file = modrinth.serve_file("/data/pack/versions/v1/pack.mrpack", pack.bytes());
    modrinth.publish(modrinth_project("pack", "Pack", "modpack"),
                     json::array({modrinth_version("v1", "pack", json::array({modrinth_file(file, "pack.mrpack")}),
                                                   json::array(), "1.20.1", {"fabric"})}));
    request.sourceServerId = "source";
    request.projectId = "pack";
    request.minecraftVersion = "1.20.1";
    request.name = "Pack";
    request.ramMb = 2048;
    request.port = port;
    request.eulaAccepted = true;
  }

  RuntimeHome home;
  // A port of each case's own: cases run side by side, and the creation checks that it is free.
  const std::uint16_t port = free_port();
  ModrinthServices modrinth;
  CoreServices core;
  CreateModpackServerRequest request;
  const fs::path data = home.root() / "home" / "Quellorin";
  const fs::path servers = data / "servers";
};

TEST_F(ModpackServerReliability, EachFailingFileStepAfterTheCreationLeavesNothingBehind) {
  TestApp app;
  // A creation takes no removal step of the file layer: only its rollback removes.
  const std::pair<Step, Fault> kinds[] = {
      {Step::copy, Fault::io_error}, {Step::copy, Fault::disk_full}, {Step::rename, Fault::io_error}};
  for (const auto& [step, fault] : kinds) {
    for (std::size_t nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(step) << " #" << nth << (fault == Fault::disk_full ? " (disk full)" : ""));
      const Tree before = snapshot_tree(servers, {}, Modes::compare);
      storage::file_faults::Scope faults;
      storage::file_faults::fail_nth(step, nth, fault);
      auto created = modpacks::install_modpack_server(app.app, request);
      if (created) {
        EXPECT_GT(nth, 1u);  // at least one step of the kind was made to fail first
        storage::file_faults::reset();
        modpacks::rollback_modpack_server(created->server);  // the port is free for the next kind
        break;
      }
      EXPECT_TRUE(same_tree(before, snapshot_tree(servers, {}, Modes::compare))) << created.error();
      std::error_code ec;
      EXPECT_TRUE(fs::is_empty(data / "cache" / "modpacks", ec) || ec) << created.error();
      ASSERT_LT(nth, 50u);
    }
  }
}

// A full disk: the driver under a 16 KiB file-size limit cannot write the server's JAR (the fake
// server, larger than that); the creation is rolled back and the registry and servers folder are whole.
TEST_F(ModpackServerReliability, AFullDiskRollsTheNewServerBack) {
  const Tree before = snapshot_tree(servers, {}, Modes::compare);
  const json args = {{"request",
                      {{"sourceServerId", "source"}, {"projectId", "pack"}, {"minecraftVersion", "1.20.1"}, {"name", "Pack"},
                       {"ramMb", 2048}, {"port", port}, {"eulaAccepted", true}}}};
  auto result = run_program({headless_driver(), "invoke", "create_modpack_server", args.dump()}, "", {}, 16 * 1024);
  const std::string answer = result.out + result.err;
  EXPECT_NE(result.exit_code, 0) << answer;
  EXPECT_NE(answer.find("File too large (os error 27)"), std::string::npos) << answer;
  EXPECT_TRUE(same_tree(before, snapshot_tree(servers, {}, Modes::compare)));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(data / "cache" / "modpacks", ec) || ec);
}

}  // namespace
