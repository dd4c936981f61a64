// install_dynmap_plugin through the dispatcher: refusals before anything is touched, the backup,
// the removal of older copies, the written archive and its reply; and through the headless driver,
// an installed plugin that the next start of the fake server runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/plugins/map_plugin_archive.h"
#include "commands/plugins/plugin_files.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/plugin_host.h"
#include "support/run_program.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RuntimeHome;
using testing_support::TestApp;
using testing_support::write_file;

std::string args_for(std::string_view id) { return nlohmann::json{{"serverId", id}}.dump(); }

std::string embedded() {
  auto bytes = plugins::map_plugin_archive();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// With the error code overload a missing backup folder gives an empty list instead of an
// exception, so a test can count backups where none were made. The order of the paths is
// unspecified.
std::vector<fs::path> backups_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "backups" / "plugins", ec)) out.push_back(entry.path());
  return out;
}

// home is declared before app, so it is made first and destroyed last, and the app never outlives
// the folders it works in.
class MapPluginInstall : public ::testing::Test {
 protected:
  ServerInstance add(const std::string& id, const std::string& core = "paper") {
    testing_support::ServerOptions options;
    options.core = core;
    return home.add_server(id, "done\n", options);
  }
  dispatch::Reply install(std::string_view id) { return app.invoke("install_dynmap_plugin", args_for(id)); }

  RuntimeHome home;
  TestApp app;
};

TEST_F(MapPluginInstall, CoresThatLoadPluginsOnly) {
  const std::string refusal = "Quellorin 지도 플러그인은 Paper, Purpur, Folia 계열 서버에서만 자동 설치합니다.";
  // The core is compared as written, so "PAPER" is refused although "paper" is accepted. A refusal
  // must also leave no plugins folder behind.
  for (const std::string core : {"fabric", "forge", "neoforge", "vanilla", "PAPER", ""}) {
    auto server = add("c-" + core, core);
    auto reply = install(server.id);
    ASSERT_FALSE(reply) << core;
    EXPECT_EQ(reply.error(), refusal) << core;
    EXPECT_FALSE(fs::exists(fs::path(server.path) / "plugins")) << core;
  }
  // The accepted cores reach beyond the three named in the refusal: proxies such as velocity and a
  // "custom" core pass too.
  for (const std::string core : {"paper", "folia", "purpur", "youer", "mohist", "arclight", "velocity", "waterfall",
                                 "spongevanilla", "custom"}) {
    auto server = add("c-" + core, core);
    EXPECT_TRUE(install(server.id)) << core;
  }
  EXPECT_EQ(install("nobody").error(), "서버를 찾을 수 없습니다.");
}

TEST_F(MapPluginInstall, WritesTheArchiveAfterABackupAndRemovesOlderCopies) {
  auto server = add("alpha");
  const fs::path folder = fs::path(server.path) / "plugins";
  // Each file holds its own name, so a survivor can be checked for its content as well as its
  // presence. An older copy is a name with "quellorinmap" anywhere in it, in any case, and ".jar"
  // in small letters at the end; .JAR, .jar.disabled and a plain map.jar fall outside that.
  for (const char* name : {"QuellorinMap-2.0.0.jar", "quellorinmap.jar", "my-quellorinmap-addon.jar", "QuellorinMap.JAR",
                           "QuellorinMap.jar.disabled", "map.jar", "Other.jar"}) {
    write_file(folder / name, name);
  }
  write_file(folder / "QuellorinMap" / "config.yml", "web-port: 9000\n");

  auto reply = install("alpha");
  ASSERT_TRUE(reply) << reply.error();
  const fs::path jar = folder / "QuellorinMap.jar";
  // The whole object is compared, so an extra key in the reply fails the test as well as a wrong
  // value.
  EXPECT_EQ(nlohmann::json::parse(*reply),
            (nlohmann::json{{"name", "QuellorinMap"}, {"fileName", "QuellorinMap.jar"}, {"path", jar.string()},
                            {"sizeBytes", embedded().size()}}));
  EXPECT_TRUE(read_file(jar) == embedded());
  for (const char* gone : {"QuellorinMap-2.0.0.jar", "quellorinmap.jar", "my-quellorinmap-addon.jar"}) {
    EXPECT_FALSE(fs::exists(folder / gone)) << gone;
  }
  for (const char* kept : {"QuellorinMap.JAR", "QuellorinMap.jar.disabled", "map.jar", "Other.jar"}) {
    EXPECT_EQ(read_file(folder / kept), kept);
  }
  EXPECT_EQ(read_file(folder / "QuellorinMap" / "config.yml"), "web-port: 9000\n");
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  // Six is the new JAR, the four files kept and the QuellorinMap folder with its config.
  EXPECT_EQ(entries, 6u);

  // The backup holds the folder as it was.
  auto backups = backups_of(server.path);
  ASSERT_EQ(backups.size(), 1u);
  // The name is a time to the second, which differs on each run, so only its length is checked: 8
  // digits, a dash and 6 digits make 15.
  EXPECT_EQ(backups[0].filename().string().size(), std::string("20260101-120000").size());
  // The older copy is gone from plugins but present here, which proves that the backup is taken
  // before the removal.
  EXPECT_EQ(read_file(backups[0] / "QuellorinMap-2.0.0.jar"), "QuellorinMap-2.0.0.jar");
  EXPECT_EQ(read_file(backups[0] / "QuellorinMap" / "config.yml"), "web-port: 9000\n");

  // Again: the same reply, the file replaced, a second backup (or the same second's).
  write_file(jar, "old");
  auto second = install("alpha");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *reply);
  EXPECT_TRUE(read_file(jar) == embedded());
  auto after = backups_of(server.path);
  // Two installs within one second can share a backup name, so one folder is as right as two.
  EXPECT_GE(after.size(), 1u);
  EXPECT_LE(after.size(), 2u);
}

// Links an adopted folder may hold at the plugin's name or its temporary name: the plugin takes
// their place, and the files they point to stay as they were.
TEST_F(MapPluginInstall, LinksAtThePluginsNamesAreReplacedNeverWrittenThrough) {
  auto server = add("linked");
  const fs::path folder = fs::path(server.path) / "plugins";
  const fs::path outside = fs::path(server.path).parent_path() / "outside";
  // The second name is the one the archive is written to before it takes its final name. Opening
  // either link for writing would change the user's file behind it.
  for (const char* name : {"QuellorinMap.jar", ".QuellorinMap.jar.quellorin-tmp"}) {
    write_file(outside / name, std::string("the user's ") + name);
    fs::create_directories(folder);
    fs::create_symlink(outside / name, folder / name);
  }
  auto reply = install("linked");
  ASSERT_TRUE(reply) << reply.error();
  // symlink_status does not follow links, so this holds only if the link itself was replaced.
  // Reading the bytes alone would also succeed through a link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "QuellorinMap.jar")));
  EXPECT_TRUE(read_file(folder / "QuellorinMap.jar") == embedded());
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".QuellorinMap.jar.quellorin-tmp")));
  for (const char* name : {"QuellorinMap.jar", ".QuellorinMap.jar.quellorin-tmp"}) {
    EXPECT_EQ(read_file(outside / name), std::string("the user's ") + name) << name;
  }
}

TEST_F(MapPluginInstall, AServerWithoutPluginsGetsTheFolderAndAnEmptyBackup) {
  auto server = add("bare");
  ASSERT_TRUE(install("bare"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(server.path) / "plugins" / "QuellorinMap.jar"));
  auto backups = backups_of(server.path);
  ASSERT_EQ(backups.size(), 1u);
  // The backup is made although there was nothing to save. A direct backup call for a missing
  // folder makes none, as the last test shows, so the install creates plugins before it backs up.
  EXPECT_TRUE(fs::is_empty(backups[0]));
}

TEST_F(MapPluginInstall, FileSystemFailuresAnswerTheSystemsTextAlone) {
  // `plugins` is a file: the folder cannot be made.
  auto file = add("file");
  write_file(fs::path(file.path) / "plugins", "not a folder");
  auto reply = install("file");
  ASSERT_FALSE(reply);
  // The number differs by cause, so only the form is checked: the system's text with "(os error
  // N)" at its end.
  EXPECT_TRUE(reply.error().ends_with(")") && reply.error().find("(os error ") != std::string::npos) << reply.error();
  // Making the plugins folder comes before the backup, so a failure there leaves no backup folder
  // either.
  EXPECT_FALSE(fs::exists(fs::path(file.path) / "backups"));

  // An older copy that is a folder cannot be deleted as a file: the install stops after the backup.
  auto folder = add("folder");
  // The name matches an older copy, so the install tries to remove it as a file and fails.
  fs::create_directories(fs::path(folder.path) / "plugins" / "QuellorinMap-old.jar");
  auto stopped = install("folder");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Is a directory (os error 21)");
  EXPECT_EQ(backups_of(folder.path).size(), 1u);
  // The new archive is written only after the older copies are gone, so a failed removal leaves no
  // new JAR.
  EXPECT_FALSE(fs::exists(fs::path(folder.path) / "plugins" / "QuellorinMap.jar"));

}

TEST_F(MapPluginInstall, ARunningServerOrAPoisonedTableIsRefusedBeforeAnythingIsTouched) {
  auto server = home.add_server("live", "done\n");
  ASSERT_TRUE(app.invoke("start_server", args_for("live")));
  auto reply = install("live");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "서버 실행 중에는 Quellorin 지도를 설치하거나 교체할 수 없습니다.");
  EXPECT_FALSE(fs::exists(fs::path(server.path) / "plugins"));
  EXPECT_FALSE(fs::exists(fs::path(server.path) / "backups"));
  // Stopping the server first means that the next refusal can come only from the poisoned table,
  // not from a running process.
  ASSERT_TRUE(app.invoke("stop_server", args_for("live")));

  app.state->servers.poison_for_test();
  EXPECT_EQ(install("live").error(), "poisoned lock: another task failed inside");
}

// A reply that does not come in time becomes an empty string. The searches for "reply" then fail
// the test, and parsing it as JSON throws.
std::string reply_of(testing_support::HeadlessSession& driver, const std::string& command, const std::string& args) {
  auto line = driver.wait_for_reply(driver.call(command, args));
  return line.value_or("");
}

// Installed through the driver, the plugin runs at the next start of the fake server; the status and
// the online players come from it.
TEST(MapPluginInstallDriver, TheNextStartRunsThePlugin) {
  RuntimeHome home;
  auto server = home.add_server("mapped", "plugins\ndone\njoin Steve\n");
  testing_support::ServerOptions folia_options;
  folia_options.core = "folia";
  auto folia = home.add_server("folia", "plugins folia\ndone\n", folia_options);
  // Declared after home, so the driver is destroyed before the folders its servers run in.
  testing_support::HeadlessSession driver;

  auto installed = nlohmann::json::parse(reply_of(driver, "install_dynmap_plugin", args_for("mapped")));
  ASSERT_EQ(installed["reply"]["fileName"], "QuellorinMap.jar") << installed.dump();
  // The config is written after the install and before the start, because the plugin takes its
  // port when the server starts. A free port keeps it clear of other listeners on the machine.
  const auto port = testing_support::free_port();
  write_file(fs::path(server.path) / "plugins" / "QuellorinMap" / "config.yml", "web-port: " + std::to_string(port) + "\n");
  ASSERT_NE(reply_of(driver, "start_server", args_for("mapped")).find("\"reply\""), std::string::npos);
  const fs::path log = fs::path(server.path) / "logs" / "quellorin-console.log";
  ASSERT_TRUE(testing_support::wait_until([&] { return read_file(log).find("Steve joined the game") != std::string::npos; }))
      << read_file(log);

  auto status = nlohmann::json::parse(reply_of(driver, "read_dynmap_status", args_for("mapped")))["reply"];
  EXPECT_EQ(status["kind"], "quellorin");
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["port"], port);
  // The map's answer is used only once it agrees with the console, so the question is repeated
  // until the source is the map. The variable lives outside the lambda so that the last answer is
  // there for the failure message and the check below.
  nlohmann::json players;
  ASSERT_TRUE(testing_support::wait_until([&] {
    players = nlohmann::json::parse(reply_of(driver, "get_online_players", args_for("mapped")))["reply"];
    return players["source"] == "quellorin_map";
  })) << players.dump();
  EXPECT_EQ(players["players"][0]["name"], "Steve");

  // Folia: installed, and the plugin switches itself off when the server starts.
  ASSERT_NE(reply_of(driver, "install_dynmap_plugin", args_for("folia")).find("\"reply\""), std::string::npos);
  ASSERT_NE(reply_of(driver, "start_server", args_for("folia")).find("\"reply\""), std::string::npos);
  const fs::path folia_log = fs::path(folia.path) / "logs" / "quellorin-console.log";
  EXPECT_TRUE(testing_support::wait_until([&] {
    return read_file(folia_log).find("plugin-host: disabled QuellorinMap") != std::string::npos;
  })) << read_file(folia_log);
  EXPECT_NE(read_file(folia_log).find("QuellorinMap 2.1.0은 Folia에서 아직 실제 검증되지 않아 안전을 위해 비활성화합니다."),
            std::string::npos);
  // The plugin switching itself off leaves its JAR in place, so the status still says installed.
  auto folia_status = nlohmann::json::parse(reply_of(driver, "read_dynmap_status", args_for("folia")))["reply"];
  EXPECT_EQ(folia_status["installed"], true);
  EXPECT_EQ(driver.finish(), 0);
}

TEST(MapPluginJars, ABackupPassesOverAMissingFolder) {
  RuntimeHome home;
  const fs::path server = home.root() / "bare";
  fs::create_directories(server);
  // The backup works on an opened folder, not on a path, so the server folder has to exist even
  // though plugins does not.
  auto held = platform::FolderHandle::open(server);
  ASSERT_TRUE(held);
  const std::vector<std::string> changed{"QuellorinMap.jar"};
  // A missing folder counts as success and makes nothing, even though a changed file is named.
  EXPECT_TRUE(plugins::backup_plugins_folder(*held, changed));
  EXPECT_FALSE(fs::exists(server / "backups"));
}

}  // namespace
