// Server creation from end to end, through the headless driver: the core services are the local
// HTTPS server, which hands out the fake server's JAR as the Paper download with its real
// checksum, and the created server is then started and its console followed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>

#include "common/digest.h"
#include "support/core_services.h"
#include "support/local_http.h"
#include "support/fake_server.h"
#include "support/headless_session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

json paper_builds(const WebServer& server, std::string_view sha256) {
  return json::array({json{{"id", 496},
                           {"channel", "STABLE"},
                           {"downloads",
                            {{"server:default",
                              {{"name", "paper-1.20.4-496.jar"},
                               {"url", server.url("/files/paper-1.20.4-496.jar")},
                               {"checksums", {{"sha256", sha256}}}}}}}}});
}

std::string request(std::string_view core, bool eula, std::string_view name = "Fake Paper") {
  return json{{"request",
               {{"name", name},
                {"minecraftVersion", "1.20.4"},
                {"core", core},
                {"ramMb", 512},
                {"port", 25565},
                {"eulaAccepted", eula},
                {"installRecommendedMods", false}}}}
      .dump();
}

// An event line whose payload has every member of `members`.
bool is_event(const std::string& line, std::string_view name, const json& members) {
  auto j = json::parse(line, nullptr, false);
  if (!j.is_object() || j.value("event", "") != name || !j["payload"].is_object()) return false;
  for (const auto& [key, value] : members.items()) {
    if (j["payload"].value(key, json()) != value) return false;
  }
  return true;
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Paper's build list and download on the local services, handing out the fake server's JAR.
std::string serve_fake_paper(CoreServices& services) {
  const std::string jar = read_file(fake_server_jar());
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds",
                        json_reply(paper_builds(services.server, common::digest_hex(common::DigestKind::Sha256, jar)).dump()));
  services.server.route("GET", "/files/paper-1.20.4-496.jar", text_reply(jar, "application/java-archive"));
  return jar;
}

TEST(CreateServerThroughTheDriver, CreatesInstallsAndStartsAPaperServer) {
  RuntimeHome home;
  CoreServices services;
  const std::string jar = serve_fake_paper(services);
  // Folia's build claims a checksum the JAR does not have.
  services.server.route("GET", "/v3/projects/folia/versions/1.20.4/builds",
                        json_reply(paper_builds(services.server, std::string(64, 'a')).dump()));

  const fs::path servers = fs::path(std::getenv("LOCALAPPDATA")) / "Quellorin" / "servers";
  HeadlessSession driver;

  auto missing = driver.wait_for_reply(driver.call("create_server", "{}"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(json::parse(*missing)["error"],
            "invalid args `request` for command `create_server`: command create_server missing required key request");

  // A refused EULA touches nothing.
  const auto before = fs::exists(servers) ? entries(servers) : std::vector<fs::path>{};
  auto refused = driver.wait_for_reply(driver.call("create_server", request("paper", false)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::parse(*refused)["error"], "Minecraft EULA 동의가 필요합니다.");
  EXPECT_EQ(fs::exists(servers) ? entries(servers) : std::vector<fs::path>{}, before);

  auto created_line = driver.wait_for_reply(driver.call("create_server", request("paper", true)));
  ASSERT_TRUE(created_line);
  json created = json::parse(*created_line);
  ASSERT_TRUE(created.contains("reply")) << *created_line << driver.error_output();
  const json server = created["reply"];
  const fs::path folder = servers / "Fake Paper";
  EXPECT_EQ(server["path"], folder.string());
  EXPECT_EQ(server["core"], "paper");
  EXPECT_EQ(server["coreDisplayName"], "Paper");
  EXPECT_EQ(server["status"], "stopped");
  EXPECT_TRUE(read_file(folder / "server.jar") == jar);
  for (const char* file : {"eula.txt", "server.properties", "runtime.json", "start.bat", "core.json"})
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  json core = json::parse(read_file(folder / "core.json"));
  EXPECT_EQ(core["build"], 496);
  EXPECT_EQ(core["channel"], "STABLE");
  EXPECT_EQ(core["managedByQuellorin"], true);
  json registry = json::parse(read_file(servers / "servers.json"));
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry[0], server);
  const std::string id = server["id"];
  EXPECT_TRUE(driver.wait_for_line([&](const std::string& l) {
    return is_event(l, "download-progress", json{{"serverId", id}, {"label", "paper"}, {"progress", 100}});
  }));

  // A failed download removes the folder the creation made, and nothing else.
  auto failed = driver.wait_for_reply(driver.call("create_server", request("folia", true, "Broken")));
  ASSERT_TRUE(failed);
  EXPECT_EQ(json::parse(*failed)["error"],
            "서버 코어 설치에 실패했습니다: folia 다운로드의 공식 SHA-256 체크섬 검증에 실패했습니다. 파일을 적용하지 "
            "않았습니다.");
  EXPECT_FALSE(fs::exists(servers / "Broken"));
  EXPECT_TRUE(fs::exists(folder / "server.jar"));
  EXPECT_EQ(json::parse(read_file(servers / "servers.json")).size(), 1u);

  // The created server runs the fake server, whose console reaches the events and the log.
  write_file(folder / "fake-server.script", "print hello from the created server\ndone\n");
  auto started = driver.wait_for_reply(driver.call("start_server", json{{"serverId", id}}.dump()));
  ASSERT_TRUE(started);
  ASSERT_TRUE(json::parse(*started).contains("reply")) << *started;
  EXPECT_TRUE(driver.wait_for_line([&](const std::string& l) { return is_event(l, "server-status", json{{"serverId", id}, {"status", "running"}}); }));
  EXPECT_TRUE(driver.wait_for_line(
      [&](const std::string& l) { return is_event(l, "server-log", json{{"serverId", id}, {"line", "hello from the created server"}}); }));
  auto launch = wait_for_launch(folder);
  ASSERT_TRUE(launch);
  EXPECT_NE(launch->command.find("server.jar"), std::string::npos);
  EXPECT_TRUE(wait_until([&] {
    auto lines = console_log_lines(folder);
    return std::find(lines.begin(), lines.end(), "hello from the created server") != lines.end();
  }));
  auto log = driver.wait_for_reply(driver.call("read_console_log", json{{"serverId", id}}.dump()));
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("hello from the created server"), std::string::npos);

  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(processes_in(folder).empty());
}

// An existing server's folder chosen in the form: its server.properties stays byte for byte and
// its port is the server's, the files the creation replaces wait in backups/adopted-…, and the
// real JVM, reading the file as the server does, starts the owner's own world.
TEST(CreateServerThroughTheDriver, AnExistingServersFolderKeepsItsSettingsAndStartsItsOwnWorld) {
  RuntimeHome home;
  CoreServices services;
  const std::string jar = serve_fake_paper(services);
  HeadlessSession driver;

  const fs::path folder = home.root() / "my old server";
  const std::string properties = "#Minecraft server properties\nlevel-name: survival\nserver-port 25601\nwhite-list=true\n";
  write_file(folder / "server.properties", properties);
  write_file(folder / "eula.txt", "eula=true\n");
  write_file(folder / "start.sh", "#!/bin/sh\njava -jar paper-1.20.1.jar nogui\n");
  write_file(folder / "server.jar", "the owner's old jar");
  write_file(folder / "survival" / "level.dat", "the owner's world");

  json creation = json::parse(request("paper", true, "Adopted"));
  creation["request"]["folderPath"] = folder.string();
  auto created_line = driver.wait_for_reply(driver.call("create_server", creation.dump()));
  ASSERT_TRUE(created_line);
  json created = json::parse(*created_line);
  ASSERT_TRUE(created.contains("reply")) << *created_line << driver.error_output();
  const json server = created["reply"];
  EXPECT_EQ(server["path"], folder.string());
  EXPECT_EQ(server["port"], 25601);
  EXPECT_NE(server["message"].get<std::string>().find("backups/adopted-"), std::string::npos) << server["message"];
  EXPECT_EQ(read_file(folder / "server.properties"), properties);
  EXPECT_EQ(read_file(folder / "eula.txt"), "eula=true\n");
  EXPECT_TRUE(read_file(folder / "server.jar") == jar);
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(folder / "backups")) {
    if (entry.path().filename().string().starts_with("adopted-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0] / "server.jar"), "the owner's old jar");
  EXPECT_EQ(read_file(aside[0] / "start.sh"), "#!/bin/sh\njava -jar paper-1.20.1.jar nogui\n");
  EXPECT_EQ(json::parse(read_file(folder / "runtime.json"))["port"], 25601);

  const std::string id = server["id"];
  write_file(folder / "fake-server.script", "level\ndone\n");
  auto started = driver.wait_for_reply(driver.call("start_server", json{{"serverId", id}}.dump()));
  ASSERT_TRUE(started);
  ASSERT_TRUE(json::parse(*started).contains("reply")) << *started;
  EXPECT_TRUE(driver.wait_for_line([&](const std::string& l) {
    return is_event(l, "server-log", json{{"serverId", id}, {"line", "[12:00:00 INFO]: Preparing level \"survival\""}});
  }));
  EXPECT_FALSE(fs::exists(folder / "world"));
  EXPECT_EQ(read_file(folder / "survival" / "level.dat"), "the owner's world");

  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(processes_in(folder).empty());
}

// The default settings of a Velocity build of before Velocity moved to 25565, much shortened.
constexpr std::string_view kCarriedVelocityDefaults =
    "# Config version. Do not change this\n"
    "config-version = \"2.7\"\n"
    "\n"
    "# What port should the proxy be bound to? By default, we'll bind to all addresses on port 25577.\n"
    "bind = \"0.0.0.0:25577\"\n"
    "\n"
    "[servers]\n"
    "lobby = \"127.0.0.1:30066\"\n";

std::string carried_with_bind(std::uint16_t port) {
  std::string text(kCarriedVelocityDefaults);
  const std::string line = "bind = \"0.0.0.0:25577\"";
  return text.replace(text.find(line), line.size(), fmt::format("bind = \"0.0.0.0:{}\"", port));
}

std::uint16_t free_port() {
  HeldPort any("0.0.0.0", 0);
  return any.port();
}

// A new Velocity proxy gets the velocity.toml its own JAR carries with `bind` on the chosen port,
// and no server.properties; the card shows that port, the real start binds it, and a port change
// of the settings moves the bind alone, which the next start binds. A failed download removes the
// folder by the proxy's own marks.
TEST(CreateServerThroughTheDriver, AVelocityProxyListensOnThePortTheCardShows) {
  RuntimeHome home;
  CoreServices services;
  const std::string jar = fake_velocity_jar(kCarriedVelocityDefaults);
  route_paper_build(services.server, "velocity", "3.3.0", 436, jar);
  const fs::path servers = fs::path(std::getenv("LOCALAPPDATA")) / "Quellorin" / "servers";
  HeadlessSession driver;

  const std::uint16_t port = free_port();
  json creation = json::parse(request("velocity", true, "Proxy"));
  creation["request"]["minecraftVersion"] = "3.3.0";
  creation["request"]["port"] = port;
  auto created_line = driver.wait_for_reply(driver.call("create_server", creation.dump()));
  ASSERT_TRUE(created_line);
  json created = json::parse(*created_line);
  ASSERT_TRUE(created.contains("reply")) << *created_line << driver.error_output();
  const fs::path folder = servers / "Proxy";
  const std::string id = created["reply"]["id"];
  EXPECT_EQ(created["reply"]["port"], port);
  EXPECT_EQ(read_file(folder / "velocity.toml"), carried_with_bind(port));
  EXPECT_FALSE(fs::exists(folder / "server.properties"));
  EXPECT_EQ(json::parse(read_file(folder / "runtime.json"))["port"], port);
  auto listed_port = [&] {
    const json listed = json::parse(*driver.wait_for_reply(driver.call("list_servers")));
    for (const auto& entry : listed["reply"]) {
      if (entry["id"] == id) return entry["port"].get<int>();
    }
    return 0;
  };
  EXPECT_EQ(listed_port(), port);
  EXPECT_EQ(json::parse(*driver.wait_for_reply(driver.call("check_start_port", json{{"serverId", id}}.dump())))["reply"]["port"], port);

  auto start_and_hear = [&](std::uint16_t on) {
    auto started = driver.wait_for_reply(driver.call("start_server", json{{"serverId", id}}.dump()));
    ASSERT_TRUE(started && json::parse(*started).contains("reply")) << started.value_or("");
    EXPECT_TRUE(driver.wait_for_line([&](const std::string& l) {
      return is_event(l, "server-log", json{{"serverId", id}, {"line", fmt::format("[12:00:00 INFO]: Listening on /0.0.0.0:{}", on)}});
    }));
    EXPECT_FALSE(HeldPort("0.0.0.0", on).ok());
    auto stopped = driver.wait_for_reply(driver.call("stop_server", json{{"serverId", id}}.dump()));
    ASSERT_TRUE(stopped && json::parse(*stopped).contains("reply")) << stopped.value_or("");
  };
  start_and_hear(port);

  // The settings' port change, as the page saves it: the bind's port alone, the old file kept.
  const std::uint16_t moved = free_port();
  json config = json::parse(read_file(folder / "runtime.json"));
  config["port"] = moved;
  auto saved = driver.wait_for_reply(driver.call("save_runtime_config", json{{"serverId", id}, {"config", config}}.dump()));
  ASSERT_TRUE(saved && json::parse(*saved).contains("reply")) << saved.value_or("");
  EXPECT_EQ(read_file(folder / "velocity.toml"), carried_with_bind(moved));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "backups" / "properties"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(folder / "server.properties"));
  EXPECT_EQ(listed_port(), moved);
  start_and_hear(moved);

  // A download that fails its checksum: the new folder goes, for it holds runtime.json and its
  // velocity.toml, though no server.properties.
  services.server.route("GET", "/v3/projects/velocity/versions/3.4.0/builds",
                        json_reply(json::array({json{{"id", 1},
                                                     {"channel", "STABLE"},
                                                     {"downloads",
                                                      {{"server:default",
                                                        {{"name", "velocity-3.4.0-1.jar"},
                                                         {"url", services.server.url("/files/velocity-436.jar")},
                                                         {"checksums", {{"sha256", std::string(64, 'a')}}}}}}}}})
                                       .dump()));
  json broken = json::parse(request("velocity", true, "Broken proxy"));
  broken["request"]["minecraftVersion"] = "3.4.0";
  auto failed = driver.wait_for_reply(driver.call("create_server", broken.dump()));
  ASSERT_TRUE(failed);
  EXPECT_EQ(json::parse(*failed)["error"],
            "서버 코어 설치에 실패했습니다: velocity 다운로드의 공식 SHA-256 체크섬 검증에 실패했습니다. 파일을 적용하지 않았습니다.");
  EXPECT_FALSE(fs::exists(servers / "Broken proxy"));

  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(processes_in(folder).empty());
}

// The JVM cannot load a JAR from a path with a character beyond U+FFFF: the name keeps its emoji,
// the folder leaves it out, and the real JVM starts the server from there.
TEST(CreateServerThroughTheDriver, AServerNamedWithAnEmojiStarts) {
  RuntimeHome home;
  CoreServices services;
  serve_fake_paper(services);
  const fs::path servers = fs::path(std::getenv("LOCALAPPDATA")) / "Quellorin" / "servers";
  HeadlessSession driver;

  auto created_line = driver.wait_for_reply(driver.call("create_server", request("paper", true, "내 서버 🎮")));
  ASSERT_TRUE(created_line);
  json created = json::parse(*created_line);
  ASSERT_TRUE(created.contains("reply")) << *created_line << driver.error_output();
  EXPECT_EQ(created["reply"]["name"], "내 서버 🎮");
  const fs::path folder = servers / "내 서버";
  EXPECT_EQ(created["reply"]["path"], folder.string());

  const std::string id = created["reply"]["id"];
  write_file(folder / "fake-server.script", "print started from the named folder\ndone\n");
  auto started = driver.wait_for_reply(driver.call("start_server", json{{"serverId", id}}.dump()));
  ASSERT_TRUE(started);
  ASSERT_TRUE(json::parse(*started).contains("reply")) << *started;
  // The server's own line, or its end (a JVM that cannot start ends at once) with what it said.
  auto seen = driver.wait_for_line([&](const std::string& l) {
    return is_event(l, "server-log", json{{"serverId", id}, {"line", "started from the named folder"}}) ||
           is_event(l, "server-status", json{{"serverId", id}, {"status", "stopped"}}) ||
           is_event(l, "server-status", json{{"serverId", id}, {"status", "error"}});
  });
  ASSERT_TRUE(seen);
  std::string console;
  for (const auto& line : console_log_lines(folder)) console += line + "\n";
  EXPECT_TRUE(is_event(*seen, "server-log", json{{"serverId", id}, {"line", "started from the named folder"}}))
      << *seen << "\n" << console;
  auto launch = wait_for_launch(folder);
  ASSERT_TRUE(launch) << console;
  EXPECT_EQ(launch->cwd, folder.string());

  EXPECT_EQ(driver.finish(), 0);
  EXPECT_TRUE(processes_in(folder).empty());
}

}  // namespace
