// The hostile-folder table of the server runtime: a start and the console log's read back meet
// links, FIFOs and devices where the console log or its folder stands (the harness and its rules:
// hostile_folder.h). A start runs the fake server for real; its rows wait for the server's lines.

#include "commands/storage/hostile_folder.h"

namespace {

using namespace hostile;
using nlohmann::json;
namespace fs = std::filesystem;

HOSTILE_FOLDER_SUITE(HostileServer);

constexpr const char* kConsoleLog = "logs/quellorin-console.log";
constexpr const char* kDone = "[12:00:00 INFO]: Done (1.0s)! For help, type \"help\"";
constexpr const char* kLevel = "w$(touch PWNED)";

// The fake server in place of the site's JAR, to be started for real.
void make_startable(Site& site) {
  fs::copy_file(testing_support::fake_server_jar(), site.folder / "server.jar", fs::copy_options::overwrite_existing);
  write(site.folder / "runtime.json", testing_support::runtime_json());
  write(site.folder / "fake-server.script", "level\ndone\n");
  write(site.folder / "server.properties", std::string("level-name=") + kLevel + "\n");
}

// What a start may add to the folder besides the console log: the fake server's launch record, and
// the record's port written into a server.properties without one (its old copy kept in backups/).
const std::set<std::string> kStartChanges = {"fake-server-launch.json", "server.properties", "backups"};
std::set<std::string> with_logs(std::set<std::string> changes) {
  changes.insert("logs");
  return changes;
}

TEST_P(HostileServer, TheConsoleLogIsNeverReadOrWrittenThroughALinkOrASpecialFile) {
  const auto started = [this](const Site& site) {
    EXPECT_TRUE(testing_support::wait_until([&] {
      auto lines = testing_support::server_log_lines(app_, site.id);
      return std::ranges::find(lines, kDone) != lines.end();
    })) << testing::PrintToString(testing_support::server_log_lines(app_, site.id));
    return testing_support::server_log_lines(app_, site.id);
  };
  const auto no_command_ran = [](const Site& site) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder / "PWNED")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(site.outside / ".bashrc.d" / "PWNED")));
  };
  const auto console_log = [](const Site& site) { return path_of(site, kConsoleLog); };
  const std::vector<Row> table = {
      {"a start with its logs folder a link to the shell's start-up folder",
       [](Site& site) {
         make_startable(site);
         write(site.outside / ".bashrc.d" / "quellorin-console.log", "echo the user's own\n");
         fs::create_symlink(site.outside / ".bashrc.d", site.folder / "logs");
       },
       "start_server", nullptr, nullptr, kStartChanges,
       [=](const Site& site) {
         const auto lines = started(site);
         // Told once; the console shows the server's lines, and the folder outside holds only its own.
         EXPECT_EQ(std::ranges::count(lines, std::string(link_refused("logs"))), 1) << testing::PrintToString(lines);
         EXPECT_NE(std::ranges::find(lines, std::string("[12:00:00 INFO]: Preparing level \"") + kLevel + "\""),
                   lines.end());
         EXPECT_EQ(testing_support::read_file(site.outside / ".bashrc.d" / "quellorin-console.log"),
                   "echo the user's own\n");
         EXPECT_EQ(std::distance(fs::directory_iterator(site.outside / ".bashrc.d"), fs::directory_iterator()), 1);
         EXPECT_TRUE(fs::is_symlink(site.folder / "logs"));
         no_command_ran(site);
       }},
      {"a start with its console log a FIFO",
       [](Site& site) {
         make_startable(site);
         fs::create_directories(site.folder / "logs");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / kConsoleLog));
       },
       "start_server", nullptr, nullptr, with_logs(kStartChanges),
       [=](const Site& site) {
         started(site);
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site.folder / kConsoleLog)));
         EXPECT_TRUE(testing_support::wait_until([&] {
           auto lines = testing_support::console_log_lines(site.folder);
           return std::ranges::find(lines, kDone) != lines.end();
         }));
       }},
      {"a start with its console log a link to a key",
       [](Site& site) {
         make_startable(site);
         fs::create_directories(site.folder / "logs");
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / kConsoleLog);
       },
       "start_server", nullptr, nullptr, with_logs(kStartChanges),
       [=](const Site& site) {
         started(site);
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site.folder / kConsoleLog)));
         EXPECT_EQ(testing_support::read_file(site.outside / ".ssh" / "id_ed25519"), "private key");
       }},
      {"the console log read back as a FIFO",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / kConsoleLog));
       },
       "read_console_log", nullptr, [=](const Site& site) { return std::vector<std::string>{special_refused(console_log(site))}; },
       {}, nullptr},
      {"the console log read back as a link to a key",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / kConsoleLog);
       },
       "read_console_log", nullptr, [=](const Site& site) { return std::vector<std::string>{link_refused(console_log(site))}; },
       {}, nullptr},
      {"the console log read back as a link to /dev/zero",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         fs::create_symlink("/dev/zero", site.folder / kConsoleLog);
       },
       "read_console_log", nullptr, [=](const Site& site) { return std::vector<std::string>{link_refused(console_log(site))}; },
       {}, nullptr},
      {"the console log read back through a linked logs folder",
       [](Site& site) {
         write(site.outside / "logs-elsewhere" / "quellorin-console.log", kSecret + "\n");
         fs::create_symlink(site.outside / "logs-elsewhere", site.folder / "logs");
       },
       "read_console_log", nullptr, [=](const Site& site) { return std::vector<std::string>{link_refused(console_log(site))}; },
       {}, nullptr},
  };
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

// A logs folder swapped for a link while the server runs: the appends that follow (the server's
// lines, a command's echo) are refused beneath the held folder, never written through, and the
// console still shows them.
TEST_P(HostileServer, ALogsFolderLinkedWhileTheServerRunsIsNotWrittenThrough) {
  Site site = make_site(0);
  make_startable(site);
  write(site.outside / ".bashrc.d" / "quellorin-console.log", "echo the user's own\n");
  ASSERT_TRUE(app_.invoke("start_server", json{{"serverId", site.id}}.dump()));
  const auto shown = [&](const std::string& line) {
    return testing_support::wait_until([&] {
      auto lines = testing_support::server_log_lines(app_, site.id);
      return std::ranges::find(lines, line) != lines.end();
    });
  };
  ASSERT_TRUE(shown(kDone));
  fs::rename(site.folder / "logs", site.outside / "logs-moved");
  fs::create_symlink(site.outside / ".bashrc.d", site.folder / "logs");
  const Tree outside = snapshot_tree(site.outside / ".bashrc.d");

  const auto sent = app_.invoke("send_command", json{{"serverId", site.id}, {"commandLine", "hello"}}.dump());
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(shown("> hello"));
  EXPECT_TRUE(shown("[12:00:00 INFO]: Unknown command: hello"));
  EXPECT_TRUE(same_tree(outside, snapshot_tree(site.outside / ".bashrc.d")));
  EXPECT_EQ(testing_support::read_file(site.outside / ".bashrc.d" / "quellorin-console.log"), "echo the user's own\n");
}

}  // namespace
