#include "commands/files/server_paths.h"

#include <gtest/gtest.h>

#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/test_shell.h"

namespace files_test {
namespace {

using namespace storage_test;

class ServerPathsTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    write_text(registry(), json::to_pretty(std::vector<ServerInstance>{sample_server("srv", "Survival", server_.string())}));
  }
  // Opens the target through the command and answers the path the shell was asked to open.
  std::string opened(const std::string& target) {
    app_.shell.clear_calls();
    auto reply = app_.invoke("open_server_path", args_for(target));
    EXPECT_EQ(reply, std::string("true")) << target;
    auto calls = app_.shell.calls();
    return calls.size() == 1 && calls[0].starts_with("open ") ? calls[0].substr(5) : "";
  }
  static std::string args_for(const std::string& target) { return "{\"serverId\":\"srv\",\"target\":" + json::to_compact(target) + "}"; }

  testing_support::TestApp app_;
};

TEST_F(ServerPathsTest, EachTargetOpensItsPlaceAndOnlyTheMapCreatesOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"logs", "logs"},          {"mods", "mods"},     {"plugins", "plugins"},
      {"backups", "backups"},    {"properties", "server.properties"},
      {"worlds", ""},            {"players", ""},      {"Logs", ""},
      {"", ""},                  {"../elsewhere", ""},
  };
  for (const auto& [target, relative] : cases) {
    EXPECT_EQ(opened(target), relative.empty() ? server_.string() : (server_ / relative).string()) << target;
  }
  // Opening a folder that does not exist is the opener's business; nothing was made.
  EXPECT_FALSE(fs::exists(server_ / "logs"));
  EXPECT_FALSE(fs::exists(server_ / "plugins"));
}

TEST_F(ServerPathsTest, MapTargetOpensTheConfigurationOrMakesItsFolder) {
  // No plugin: the QuellorinMap folder, made with its parents.
  EXPECT_EQ(opened("dynmap"), (server_ / "plugins/QuellorinMap").string());
  EXPECT_TRUE(fs::is_directory(server_ / "plugins/QuellorinMap"));

  // A plugin whose configuration file is missing: its folder is made and opened.
  fs::remove_all(server_ / "plugins");
  write_text(server_ / "plugins/Dynmap.jar", "");
  EXPECT_EQ(opened("dynmap"), (server_ / "plugins/dynmap").string());
  EXPECT_TRUE(fs::is_directory(server_ / "plugins/dynmap"));
  EXPECT_FALSE(fs::exists(server_ / "plugins/dynmap/configuration.txt"));

  // An existing configuration file is opened itself.
  write_text(server_ / "plugins/dynmap/configuration.txt", "webserver-port: 8123\n");
  EXPECT_EQ(opened("dynmap"), (server_ / "plugins/dynmap/configuration.txt").string());

  // BlueMap without either candidate file: the QuellorinMap folder again.
  fs::remove_all(server_ / "plugins");
  write_text(server_ / "mods/bluemap.jar", "");
  EXPECT_EQ(opened("dynmap"), (server_ / "plugins/QuellorinMap").string());
}

TEST_F(ServerPathsTest, FailuresAreTheLookupsTheFileSystemsAndTheOpeners) {
  EXPECT_EQ(app_.invoke("open_server_path", R"({"serverId":"nope","target":"logs"})"),
            std::unexpected(std::string("서버를 찾을 수 없습니다.")));
  EXPECT_FALSE(app_.invoke("open_server_path", R"({"serverId":"srv"})"));

  // A file where the plugins folder should be: the folder cannot be made, and the text names it.
  write_text(server_ / "plugins", "");
  auto blocked = app_.invoke("open_server_path", R"({"serverId":"srv","target":"dynmap"})");
  EXPECT_EQ(blocked, std::unexpected((server_ / "plugins").string() + ": Not a directory (os error 20)"));

  app_.shell.set_open_failure("Failed to open: no application");
  EXPECT_EQ(app_.invoke("open_server_path", R"({"serverId":"srv","target":"mods"})"),
            std::unexpected(std::string("Failed to open: no application")));
}

TEST_F(ServerPathsTest, TheHeadlessDriverRecordsTheOpen) {
  auto r = testing_support::run_program(
      {testing_support::headless_driver(), "invoke", "open_server_path", R"({"serverId":"srv","target":"dynmap"})"}, "",
      {{"LOCALAPPDATA", home_.string()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "{\"shell\":\"open\",\"target\":" + json::to_compact((server_ / "plugins/QuellorinMap").string()) + "}\n");
}

}  // namespace
}  // namespace files_test
