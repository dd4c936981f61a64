/*
 * Checks how an installed map plugin is found in a server folder and what is reported about it.
 * The tests write empty JARs and small configuration files below plugins or mods, ask for the
 * status, and compare the kind, configuration path, port, switch, URLs and message. The folder is
 * looked at again for each status, so a test can change files between two calls and see the
 * difference. The last test goes through the app's commands, where a recording shell shows which
 * URL was opened.
 */
#include "commands/files/map_plugin.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/server/port_check.h"
#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/test_shell.h"

namespace files_test {
namespace {

using namespace storage_test;

// These texts are compared in full, so a change of wording in the command has to be made here too.
constexpr const char* kInstallHint = "Quellorin 지도 플러그인을 설치하면 월드 탭에서 실시간 지도를 볼 수 있습니다.";
constexpr const char* kUnsupportedHint = "현재 코어에서는 Quellorin 지도 플러그인 자동 설치를 지원하지 않습니다.";
constexpr const char* kDisabledHint = "지도 플러그인은 감지되었지만 웹 지도가 꺼져 있을 수 있습니다. 설정 파일을 확인하세요.";

// Takes the plugin's display name, such as "Dynmap", not the name of its JAR.
std::string detected_hint(std::string_view name) {
  return fmt::format("{} 플러그인이 감지되었습니다. 서버가 켜져 있으면 실시간 지도를 볼 수 있습니다.", name);
}

// A registry with one server "srv" whose folder is a fresh folder of the test.
class MapPluginTest : public ServerFolderTest {
 protected:
  // The base class goes first because use_core needs server_ and the registry's location.
  void SetUp() override {
    ServerFolderTest::SetUp();
    use_core("paper");
  }
  // Writes the whole registry anew with its single server, so a later call replaces the core and
  // leaves the files in the server folder as they are.
  void use_core(const std::string& core) {
    ServerInstance server = sample_server("srv", "Survival", server_.string());
    server.core = core;
    write_text(registry(), json::to_pretty(std::vector<ServerInstance>{server}));
  }
  void touch(const fs::path& relative, std::string_view text = "") { write_text(server_ / relative, text); }
  // A failed read is recorded as a test failure and answered with a default status, so the calling
  // test runs on instead of reading a missing value.
  MapPluginStatus status() {
    auto result = files::read_dynmap_status("srv");
    EXPECT_TRUE(result) << result.error();
    return result.value_or(MapPluginStatus{});
  }

  ScopedEnv probe_{server::kLanProbeVariable, "127.0.0.1"};
};

TEST_F(MapPluginTest, NoPluginGivesTheInstallHintOrTheUnsupportedOne) {
  // Comparing the compact JSON also fixes the field order and the nulls. Without a plugin the port
  // is still 8124 and enabled is true. The doubled braces are fmt's escape for single ones.
  EXPECT_EQ(json::to_compact(status()),
            fmt::format(R"({{"installed":false,"supportedServer":true,"kind":"none","pluginName":null,"pluginFile":null,)"
                        R"("configPath":null,"port":8124,"enabled":true,"localUrl":"http://127.0.0.1:8124/",)"
                        R"("lanUrl":"http://127.0.0.1:8124/","message":"{}"}})",
                        kInstallHint));
  // Files that are no plugin JARs: an upper-case extension, another extension, a name alone.
  touch("plugins/Dynmap.JAR");
  touch("plugins/dynmap.jar.disabled");
  touch("plugins/bluemap");
  touch("plugins/.jar");
  touch("mods/pl3xmap.zip");
  // A real JAR name, but of no map plugin.
  touch("plugins/EssentialsX.jar");
  // One check covers the files above together, since a match on just one of them would set
  // installed.
  EXPECT_FALSE(status().installed);

  // The folder keeps its files; the core alone turns supportedServer off and changes the message.
  use_core("fabric");
  MapPluginStatus fabric = status();
  EXPECT_FALSE(fabric.supportedServer);
  EXPECT_EQ(fabric.message, kUnsupportedHint);
}

TEST_F(MapPluginTest, EachKindIsFoundByItsFileWithItsConfiguration) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::string kind, name, file;
    // None means that no configPath is reported, as for BlueMap when neither candidate exists.
    // Dynmap and QuellorinMap report their path even when the file is missing.
    std::optional<std::string> config;  // relative to the server folder
    std::uint16_t port;
    bool enabled;
  };
  // The ports without a configuration are 8124 for QuellorinMap, 8123 for Dynmap, 8100 for BlueMap
  // and 8080 for Pl3xMap. Pl3xMap prefers its file below plugins (8082 over 8081), the reverse of
  // BlueMap's order. For BlueMap, "enabled: false" followed by "enabled: true" stays off.
  const std::vector<Case> cases = {
      {{{"plugins/QuellorinMap.jar", ""}, {"plugins/QuellorinMap/config.yml", "web-enabled: true\nweb-port: 8200\n"}},
       "quellorin", "QuellorinMap", "QuellorinMap.jar", "plugins/QuellorinMap/config.yml", 8200, true},
      // The named file need not exist: the defaults stand.
      {{{"plugins/Dynmap-3.7-beta-6-spigot.jar", ""}}, "dynmap", "Dynmap", "Dynmap-3.7-beta-6-spigot.jar",
       "plugins/dynmap/configuration.txt", 8123, true},
      {{{"plugins/Dynmap.jar", ""}, {"plugins/dynmap/configuration.txt", "webserver-port: 8130\nwebserver-enabled: false\n"}},
       "dynmap", "Dynmap", "Dynmap.jar", "plugins/dynmap/configuration.txt", 8130, false},
      // Of BlueMap's two candidates the one in the server folder comes first.
      {{{"plugins/BlueMap-5.3-spigot.jar", ""},
        {"plugins/BlueMap/core.conf", "port: 8111\n"},
        {"bluemap/core.conf", "accept-download: true\nport: 8112\n"}},
       "bluemap", "BlueMap", "BlueMap-5.3-spigot.jar", "bluemap/core.conf", 8112, true},
      {{{"plugins/BlueMap.jar", ""}, {"plugins/BlueMap/core.conf", "port = \"8113\"\nenabled: false\nenabled: true\n"}},
       "bluemap", "BlueMap", "BlueMap.jar", "plugins/BlueMap/core.conf", 8113, false},
      {{{"plugins/bluemap.jar", ""}}, "bluemap", "BlueMap", "bluemap.jar", std::nullopt, 8100, true},
      {{{"plugins/Pl3xMap-1.21.jar", ""}, {"pl3xmap/config.yml", "  web-port: 8081\n"}, {"plugins/Pl3xMap/config.yml", "  port: 8082\n"}},
       "pl3xmap", "Pl3xMap", "Pl3xMap-1.21.jar", "plugins/Pl3xMap/config.yml", 8082, true},
      {{{"plugins/pl3xmap.jar", ""}, {"pl3xmap/config.yml", "web-port: 8081\n"}}, "pl3xmap", "Pl3xMap", "pl3xmap.jar",
       "pl3xmap/config.yml", 8081, true},
      {{{"plugins/Pl3xMap.jar", ""}}, "pl3xmap", "Pl3xMap", "Pl3xMap.jar", std::nullopt, 8080, true},
      // A folder with a JAR's name counts; a mods folder is looked at when plugins has nothing.
      {{{"plugins/dynmap.jar/inside", ""}}, "dynmap", "Dynmap", "dynmap.jar", "plugins/dynmap/configuration.txt", 8123, true},
      {{{"plugins/other.jar", ""}, {"mods/bluemap-5.3-fabric.jar", ""}}, "bluemap", "BlueMap", "bluemap-5.3-fabric.jar",
       std::nullopt, 8100, true},
      // The table's order decides within one name.
      {{{"plugins/quellorinmap-for-dynmap-users.jar", ""}}, "quellorin", "QuellorinMap",
       "quellorinmap-for-dynmap-users.jar", "plugins/QuellorinMap/config.yml", 8124, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Without a fresh folder, a JAR left from the case before could be found in place of this one.
    fs::remove_all(server_);
    fs::create_directories(server_);
    for (const auto& [path, text] : c.files) touch(path, text);
    MapPluginStatus s = status();
    EXPECT_TRUE(s.installed);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.pluginName, c.name);
    EXPECT_EQ(s.pluginFile, c.file);
    EXPECT_EQ(s.configPath, c.config ? std::optional((server_ / *c.config).string()) : std::nullopt);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.enabled, c.enabled);
    // Both URLs carry the configured port even when the web map is switched off.
    EXPECT_EQ(s.localUrl, fmt::format("http://127.0.0.1:{}/", c.port));
    EXPECT_EQ(s.lanUrl, fmt::format("http://127.0.0.1:{}/", c.port));
    EXPECT_EQ(s.message, c.enabled ? detected_hint(c.name) : kDisabledHint);
  }
}

TEST_F(MapPluginTest, ConfigurationLinesFollowTheLineRules) {
  struct Case {
    std::string text;
    std::uint16_t port;
    bool enabled;
  };
  // An expected 8124 means that no port line was accepted. For the web-enabled key the last line
  // wins, so false and then TRUE gives true, in either letter case; "yes" and an empty value count
  // as false. A bare port is taken from "port: 8201" or "port = 8220", but not from "port=8223" or
  // "port : 8224".
  const Case cases[] = {
      {"web-port: 8200\nport: 8201\nwebserver-port: 8202\n", 8202, true},  // the last port line wins
      {"web-port: 8200\nweb-port: 8200 # map\n", 8200, true},            // one that does not parse is passed over
      {"web-port: 8200\nweb-port: 65536\nweb-port: -1\nweb-port:\nweb-port: 8x\nweb-port: ８２００\n", 8200, true},
      {"web-port: +8210\n", 8210, true},
      {"web-port: 0\n", 0, true},
      {"port = \"8220\"\n", 8220, true},
      {"port = \"\"8221\"\"\n", 8221, true},
      {"port = \" 8222\"\n", 8124, true},  // blanks inside the quotes stay
      {"port=8223\nport : 8224\n", 8124, true},
      {"# web-port: 9000\n   #port: 9001\n\n", 8124, true},
      {"settings:\n    web-port: 8230\n    web-enabled: false\r\n", 8230, false},
      {"web-enabled: false\nweb-enabled: TRUE\n", 8124, true},
      {"web-enabled: yes\n", 8124, false},
      {"webserver-enabled:\n", 8124, false},
      {"enabled: false\n", 8124, true},  // only BlueMap reads a bare "enabled"
      {"web-port: 8240", 8240, true},     // a last line without a line end counts
      {"\xff\xfeweb-port: 9000\n", 8124, true},  // not UTF-8: read as empty
  };
  // The JAR stays for the whole loop; only the configuration is overwritten.
  touch("plugins/QuellorinMap.jar");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    touch("plugins/QuellorinMap/config.yml", c.text);
    MapPluginStatus s = status();
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.enabled, c.enabled);
  }
  // A folder where the file should be reads as empty too.
  fs::remove(server_ / "plugins/QuellorinMap/config.yml");
  // The file has to be removed first, since create_directories fails where a regular file holds
  // the name.
  fs::create_directories(server_ / "plugins/QuellorinMap/config.yml");
  EXPECT_EQ(status().port, 8124);
}

TEST_F(MapPluginTest, TheFirstMapPluginInListingOrderDecides) {
  const std::vector<std::string> names = {"dynmap.jar", "BlueMap.jar", "pl3xmap.jar", "QuellorinMap.jar", "Squaremap.jar"};
  for (const auto& name : names) touch("plugins/" + name);
  std::string first;
  // The order of a directory listing is unspecified, so the expected name is taken from a listing
  // of the same unchanged folder and not written down.
  for (const auto& entry : fs::directory_iterator(server_ / "plugins")) {
    std::string name = entry.path().filename().string();
    // Squaremap is not a plugin the lookup knows; it may be listed first and must be passed over.
    if (name != "Squaremap.jar") {
      first = name;
      break;
    }
  }
  EXPECT_EQ(status().pluginFile, first);
}

TEST_F(MapPluginTest, CommandsAnswerAndOpenTheLocalMap) {
  touch("plugins/QuellorinMap.jar");
  touch("plugins/QuellorinMap/config.yml", "web-enabled: false\nweb-port: 8300\n");
  testing_support::TestApp app;
  auto reply = app.invoke("read_dynmap_status", R"({"serverId":"srv"})");
  ASSERT_TRUE(reply) << reply.error();
  // The command's reply is the same JSON as that of the direct call.
  EXPECT_EQ(*reply, json::to_compact(status()));

  // Opened whatever the switch says.
  EXPECT_EQ(app.invoke("open_dynmap_map", R"({"serverId":"srv"})"), std::string("true"));
  // The single recorded call also shows that reading the status opened nothing.
  EXPECT_EQ(app.shell.calls(), std::vector<std::string>{"open http://127.0.0.1:8300/"});

  // The shell's error text reaches the caller unchanged.
  app.shell.set_open_failure("no default program");
  EXPECT_EQ(app.invoke("open_dynmap_map", R"({"serverId":"srv"})"), std::unexpected(std::string("no default program")));

  for (const char* command : {"read_dynmap_status", "open_dynmap_map"}) {
    EXPECT_EQ(app.invoke(command, R"({"serverId":"nope"})"), std::unexpected(std::string("서버를 찾을 수 없습니다.")));
    // A missing serverId must fail too, but its text is left open.
    EXPECT_FALSE(app.invoke(command, "{}"));
  }
}

}  // namespace
}  // namespace files_test
