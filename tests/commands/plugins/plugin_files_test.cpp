// The plugin commands through the dispatcher: listing, uploads, copies from a path and removal,
// each change after a backup of the folder and refused while the server runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/fake_server.h"
#include "support/run_program.h"
#include "support/test_shell.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RuntimeHome;
using testing_support::TestApp;
using testing_support::write_file;

// Sends the plugin commands as JSON through TestApp and then checks both the reply and the files
// on disk. Each PluginFiles test starts with one server, alpha, whose plugins folder does not
// exist yet; call fills in that server's id unless a test names another. The uploads are small
// archives from plugin_jar, turned into number arrays by bytes_json. backup_count looks at the
// server's backups folder to show whether a command took a copy before it changed something.
std::string plugin_jar(std::string_view marker = "demo") {
  // The marker ends up in the class entry, so jars built with different markers differ in their
  // bytes and a test can tell which one is in place. The four bytes before it are the signature of
  // a Java class file.
  return testing_support::ZipBuilder()
      .file("plugin.yml", "name: Demo\nmain: demo.Main\n")
      .file("demo/Main.class", "\xca\xfe\xba\xbe" + std::string(marker))
      .bytes();
}

nlohmann::json bytes_json(std::string_view bytes) {
  nlohmann::json out = nlohmann::json::array();
  // The loop variable is unsigned so that the byte 0xca is sent as 202; as a signed char it would
  // become -54.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

std::size_t backup_count(const fs::path& server) {
  std::size_t n = 0;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range instead of an exception, so a
  // server without backups counts as 0.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(server / "backups" / "plugins", ec)) ++n;
  return n;
}

class PluginFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    server = home.add_server("alpha", "done\n");
    // This is just a path. The folder is left uncreated because some tests depend on its absence
    // and one puts a link in its place.
    folder = fs::path(server.path) / "plugins";
  }
  dispatch::Reply call(const std::string& command, nlohmann::json args) {
    // Passing {} gives a null value, which has no keys to look up, so it becomes an empty object
    // before the server id is added.
    if (!args.is_object()) args = nlohmann::json::object();
    if (!args.contains("serverId")) args["serverId"] = "alpha";
    return app.invoke(command, args.dump());
  }

  // Members are destroyed in reverse order, so the app is gone before the home it works in.
  RuntimeHome home;
  TestApp app;
  ServerInstance server;
  fs::path folder;
};

TEST_F(PluginFiles, ListsJarsInAnyCaseAndMakesTheFolder) {
  auto empty = call("list_plugins", {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "[]");
  EXPECT_TRUE(fs::is_directory(folder));

  write_file(folder / "Plugin.JAR", "12345");
  write_file(folder / "plugin.jar.jar", "1");
  write_file(folder / ".jar", "x");
  write_file(folder / "notes.txt", "x");
  write_file(folder / "Thing.Jar.jar", "xy");
  fs::create_directories(folder / "Folder.jar" / "inside");
  auto listed = call("list_plugins", {});
  ASSERT_TRUE(listed) << listed.error();
  std::map<std::string, nlohmann::json> by_file;
  // Stored by file name, so the checks do not depend on the order of the listing.
  for (const auto& item : nlohmann::json::parse(*listed)) by_file[item["fileName"]] = item;
  // The four are Plugin.JAR, plugin.jar.jar, Thing.Jar.jar and Folder.jar. The file named .jar has
  // nothing before its extension and is left out, as is notes.txt.
  ASSERT_EQ(by_file.size(), 4u) << *listed;
  EXPECT_EQ(by_file["Plugin.JAR"]["name"], "Plugin.JAR");
  EXPECT_EQ(by_file["Plugin.JAR"]["sizeBytes"], 5);
  // The lower-case ending is removed repeatedly, so plugin.jar.jar becomes plugin. Other spellings
  // stay: Thing.Jar.jar loses just its last part, and Plugin.JAR keeps its whole name.
  EXPECT_EQ(by_file["plugin.jar.jar"]["name"], "plugin");
  EXPECT_EQ(by_file["Thing.Jar.jar"]["name"], "Thing.Jar");
  // A folder whose name ends in .jar is listed too, with size 0 whatever it contains.
  EXPECT_EQ(by_file["Folder.jar"]["sizeBytes"], 0);
  EXPECT_EQ(by_file["Plugin.JAR"]["path"], (folder / "Plugin.JAR").string());
  // The keys in their order.
  EXPECT_EQ(listed->substr(0, 9), R"([{"name":)");
  EXPECT_EQ(call("list_plugins", {{"serverId", "nobody"}}).error(), "서버를 찾을 수 없습니다.");
}

TEST_F(PluginFiles, UploadsReplaceAfterABackup) {
  const std::string first = plugin_jar("one");
  auto added = call("add_plugin_file", {{"fileName", "Demo.jar"}, {"bytes", bytes_json(first)}});
  ASSERT_TRUE(added) << added.error();
  auto info = nlohmann::json::parse(*added);
  EXPECT_EQ(info["name"], "Demo");
  EXPECT_EQ(info["fileName"], "Demo.jar");
  EXPECT_EQ(info["sizeBytes"], first.size());
  EXPECT_EQ(read_file(folder / "Demo.jar"), first);
  // Even the first upload into a new folder leaves a backup. The count is not checked again after
  // the second upload, since two changes within one second may share a backup folder.
  EXPECT_EQ(backup_count(server.path), 1u);

  // Its length differs from the first, so sizeBytes also shows that the new file was measured.
  const std::string second = plugin_jar("a longer second one");
  auto replaced = call("add_plugin_file", {{"fileName", "Demo.jar"}, {"bytes", bytes_json(second)}});
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(nlohmann::json::parse(*replaced)["sizeBytes"], second.size());
  EXPECT_EQ(read_file(folder / "Demo.jar"), second);

  struct Case {
    std::string name, bytes, error;
  };
  for (const auto& c : std::vector<Case>{
           {"notes.txt", first, "JAR 파일만 사용할 수 있습니다."},
           {"sub/x.jar", first, "JAR 파일 이름이 안전하지 않습니다."},
           {"..\\x.jar", first, "JAR 파일 이름이 안전하지 않습니다."},
           {"", first, "JAR 파일 이름이 안전하지 않습니다."},
       }) {
    // The separators are refused with the text about the name and a wrong ending with its own
    // text. The backslash is refused as well, although it is an ordinary character in a file name
    // on Linux.
    auto refused = call("add_plugin_file", {{"fileName", c.name}, {"bytes", bytes_json(c.bytes)}});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name;
  }
  // The name passes here, so the refusal comes from the content, and nothing may be left at the
  // target.
  auto not_jar = call("add_plugin_file", {{"fileName", "Bad.jar"}, {"bytes", bytes_json("not a zip")}});
  ASSERT_FALSE(not_jar);
  EXPECT_FALSE(fs::exists(folder / "Bad.jar"));
  // Nothing but the plugin: no temporary file stays.
  std::size_t entries = 0;
  // Demo.jar is the single entry expected after two uploads and five refusals.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);

  // A write that fails (the target is a folder) leaves no temporary file and answers the system's text.
  fs::create_directories(folder / "Taken.jar" / "x");
  // The name and the archive are both valid, so the command gets as far as putting the file in
  // place, and that fails because a folder that is not empty holds the name.
  auto failed = call("add_plugin_file", {{"fileName", "Taken.jar"}, {"bytes", bytes_json(first)}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_FALSE(fs::exists(folder / ".Taken.jar.quellorin-tmp"));
}

TEST_F(PluginFiles, CopiesFromAPathUnderItsOwnName) {
  const fs::path outside = home.root() / "downloads";
  write_file(outside / "Tool.jar", plugin_jar("tool"));
  auto copied = call("add_plugin_from_path", {{"jarPath", (outside / "Tool.jar").string()}});
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(nlohmann::json::parse(*copied)["fileName"], "Tool.jar");
  EXPECT_EQ(read_file(folder / "Tool.jar"), read_file(outside / "Tool.jar"));
  // A picked link is the user's own choice: its file is copied, under the link's name.
  fs::create_symlink(outside / "Tool.jar", outside / "Linked.jar");
  auto linked = call("add_plugin_from_path", {{"jarPath", (outside / "Linked.jar").string()}});
  ASSERT_TRUE(linked) << linked.error();
  // The copy must be a file of its own; a copied link would break as soon as the download is
  // removed.
  EXPECT_FALSE(fs::is_symlink(folder / "Linked.jar"));
  EXPECT_EQ(read_file(folder / "Linked.jar"), read_file(outside / "Tool.jar"));

  // A valid JAR under another name: refused after its backup was taken.
  write_file(outside / "tool.zip", plugin_jar("zip"));
  const auto before = backup_count(server.path);
  auto named = call("add_plugin_from_path", {{"jarPath", (outside / "tool.zip").string()}});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(), "JAR 파일만 사용할 수 있습니다.");
  // Not a strict increase, because this backup may fall in the same second as an earlier one and
  // share its folder.
  EXPECT_GE(backup_count(server.path), before);
  EXPECT_FALSE(call("add_plugin_from_path", {{"jarPath", (outside / "missing.jar").string()}}));
  write_file(outside / "fake.jar", "no zip");
  // The name is fine and the file exists, so it is the content that gets it refused.
  EXPECT_FALSE(call("add_plugin_from_path", {{"jarPath", (outside / "fake.jar").string()}}));
  EXPECT_FALSE(fs::exists(folder / "fake.jar"));
}

TEST_F(PluginFiles, RemovesAfterABackupAndAnswersTrueForAMissingFile) {
  // Without a `plugins` folder nothing is copied.
  auto nothing = call("remove_plugin", {{"fileName", "Gone.jar"}});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, "true");
  // There was nothing to copy, so not even an empty backup is made.
  EXPECT_EQ(backup_count(server.path), 0u);

  write_file(folder / "Old.jar", "old");
  auto removed = call("remove_plugin", {{"fileName", "Old.jar"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(folder / "Old.jar"));
  // The count is checked before the next removal, which could add a backup of its own.
  ASSERT_EQ(backup_count(server.path), 1u);
  auto missing = call("remove_plugin", {{"fileName", "Gone.jar"}});
  EXPECT_EQ(*missing, "true");
  // A name that is not allowed is still an error; the answer true for a missing file applies to
  // valid names.
  EXPECT_EQ(call("remove_plugin", {{"fileName", "sub/x.jar"}}).error(), "JAR 파일 이름이 안전하지 않습니다.");
  EXPECT_EQ(call("remove_plugin", {{"fileName", "x.txt"}}).error(), "JAR 파일만 사용할 수 있습니다.");
}

// A `plugins` kept elsewhere is written through its link, and its backup holds only the file a
// change replaces or removes, never the whole folder it leads to.
TEST_F(PluginFiles, AFolderKeptElsewhereIsChangedThroughItsLinkAndBackedUpFileByFile) {
  const fs::path elsewhere = home.root() / "shared-plugins";
  write_file(elsewhere / "Demo.jar", "old demo");
  write_file(elsewhere / "Other.jar", "another server's plugin");
  write_file(elsewhere / "Other" / "config.yml", "x: 1\n");
  // The link has to exist before the first command, since the commands create a real plugins
  // folder when there is none.
  fs::create_directory_symlink(elsewhere, folder);

  const std::string jar = plugin_jar("new");
  auto added = call("add_plugin_file", {{"fileName", "Demo.jar"}, {"bytes", bytes_json(jar)}});
  ASSERT_TRUE(added) << added.error();
  // The reply names the path through the server's own folder, not the place the link leads to.
  EXPECT_EQ(nlohmann::json::parse(*added)["path"], (folder / "Demo.jar").string());
  EXPECT_EQ(read_file(elsewhere / "Demo.jar"), jar);
  auto removed = call("remove_plugin", {{"fileName", "Other.jar"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(elsewhere / "Other.jar"));
  // Neither change may replace the link with a real folder, which would cut the server off from
  // the shared plugins.
  EXPECT_TRUE(fs::is_symlink(folder));

  // Both changes may fall in one second: the copies then share one backup folder.
  std::set<std::string> copied;
  for (const auto& copy : fs::directory_iterator(fs::path(server.path) / "backups" / "plugins")) {
    for (const auto& entry : fs::directory_iterator(copy.path())) {
      // The shared folder also holds a directory named Other, so a backup of the whole folder
      // would fail here.
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
      const std::string name = entry.path().filename().string();
      copied.insert(name);
      // Each copy must hold the content from before the change: the old text of Demo.jar, not the
      // uploaded archive.
      EXPECT_EQ(read_file(entry.path()), name == "Demo.jar" ? "old demo" : "another server's plugin") << name;
    }
  }
  EXPECT_EQ(copied, (std::set<std::string>{"Demo.jar", "Other.jar"}));
}

TEST_F(PluginFiles, ChangesAreRefusedWhileTheServerRuns) {
  ASSERT_TRUE(app.invoke("start_server", R"({"serverId":"alpha"})"));
  // Old.jar does not exist, and a missing file would otherwise be answered with true, so this
  // shows that the running server is checked first.
  EXPECT_EQ(call("remove_plugin", {{"fileName", "Old.jar"}}).error(), "서버 실행 중에는 플러그인을 삭제할 수 없습니다.");
  EXPECT_EQ(call("add_plugin_file", {{"fileName", "A.jar"}, {"bytes", bytes_json(plugin_jar())}}).error(),
            "서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.");
  // The source path does not exist either, yet the refusal is about the running server: that check
  // comes before the source is looked at.
  EXPECT_EQ(call("add_plugin_from_path", {{"jarPath", "/nowhere/A.jar"}}).error(),
            "서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.");
  // The refusals come before the backup step, so not even its folder is created.
  EXPECT_FALSE(fs::exists(fs::path(server.path) / "backups"));
  // Listing changes no plugin and stays allowed while the server runs.
  EXPECT_TRUE(call("list_plugins", {}));
  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"alpha"})"));
}

}  // namespace
