// A server folder the program did not make (adopted through the creation form's folder field, or
// named in an imported servers.json) may hold links to anything of the user's, special files and
// planted records. Each case of the table below is planted in a real folder, and one command the
// user (or the dashboard, unasked) runs meets it: the answer comes within 5 s, a refusal names the
// item in Korean, nothing in the folder outside changes, and the server's own data stays whole.
// The table runs twice: with openat2's own confinement, and with the walk of one component at a
// time that takes its place on systems without it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/backup/backups.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/special_files.h"
#include "common/digest.h"
#include "platform/file_swap.h"
#include "platform/folder_handle.h"
#include "support/fake_server.h"
#include "support/modrinth_services.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"
#include "support/web_server.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage_test::make_special_file;
using storage_test::SpecialFile;
using testing_support::same_tree;
using testing_support::snapshot_tree;
using testing_support::Tree;

constexpr auto kAnswerLimit = std::chrono::seconds(5);
constexpr const char* kSafetyCopy = "backups/pre-restore/full-pre-restore-1740865400000";
constexpr const char* kStaged = ".folder-1740865500000-restore";
const std::string kSecret = "secret-login-token-7f3a";

// One planted case's places: the server, its folder, the folder outside it that links reach, the
// server's journal in the data folder, and a backup the plant made.
struct Site {
  std::string id;
  fs::path folder, outside, data_journal;
  std::string backup;
};

struct Row {
  const char* name;
  std::function<void(Site&)> plant;
  std::string command;
  std::function<json(const Site&)> args;  // besides "serverId"
  // Texts the answer holds; none: the command succeeds.
  std::function<std::vector<std::string>(const Site&)> answer;
  // Top-level names of the server folder the command may change (a deletion: every one).
  std::set<std::string> changes;
  std::function<void(const Site&)> check;  // what else holds afterwards
};

void write(const fs::path& path, std::string_view bytes) { testing_support::write_file(path, bytes); }

// A file of `size` bytes that takes no disk (its bytes are a hole).
void sparse(const fs::path& path, std::uintmax_t size) {
  write(path, "");
  fs::resize_file(path, size);
}

json identity_of(const fs::path& folder) {
  auto identity = platform::file_identity(folder);
  return {{"serverDevice", identity ? identity->device : 0}, {"serverInode", identity ? identity->inode : 0}};
}

// A journal of the sound shape for `site`'s folder, in the data folder.
void plant_data_journal(const Site& site, json journal) {
  journal.update(identity_of(site.folder));
  journal["serverFolder"] = site.folder.string();
  write(site.data_journal, journal.dump(2));
}

// The world a row picks for an import, beside the server folders.
fs::path save_of(const Site& site) { return site.folder.parent_path() / fmt::format("save-{}", site.id); }
json import_args(const Site& site) { return {{"sourcePath", save_of(site).string()}}; }

// The world kept elsewhere, its folder a link.
constexpr const char* kLinkedLevel = "server.properties의 level-name 값이 안전하지 않습니다: world은(는) 월드 폴더가 아닙니다.";

void link_world(Site& site) {
  fs::remove_all(site.folder / "world");
  fs::create_symlink(site.outside / "world-elsewhere", site.folder / "world");
}

std::string path_of(const Site& site, const std::string& relative) { return (site.folder / relative).string(); }
std::string link_refused(const std::string& path) { return "링크는 따라가지 않습니다: " + path; }
std::string special_refused(const std::string& path) {
  return "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: " + path;
}

// Whether any file below `folder` holds `bytes` (links not followed).
bool holds_anywhere(const fs::path& folder, const std::string& bytes) {
  for (const auto& [path, entry] : snapshot_tree(folder)) {
    if (entry.type == 'f' && entry.content.find(bytes) != std::string::npos) return true;
  }
  return false;
}

class HostileFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::walk_components(GetParam()); }
  void TearDown() override { platform::walk_components(false); }

  // A fresh server "s{n}" with every item a full backup takes, a world backup, and the folder
  // outside that its links reach: the user's documents, keys, autostart folder and so on.
  Site make_site(std::size_t n) {
    testing_support::ServerOptions options;
    options.minecraft_version = "1.20.1";
    options.jar_file = std::nullopt;
    const ServerInstance server = home_.add_server(fmt::format("s{}", n), "done\n", options);
    Site site{server.id, server.path, home_.root() / fmt::format("outside-{}", n), {}, {}};
    const fs::path journals = storage::app_data_dir().value() / "swap-journals";
    fs::create_directories(journals);
    site.data_journal = journals / (common::digest_hex(common::DigestKind::Sha256, site.id) + ".json");
    auto put = [&](const std::string& relative, std::string_view bytes) { write(site.folder / relative, bytes); };
    put("server.jar", "jar bytes");
    put("server.properties", "level-name=world\nmotd=hello\n");
    put("eula.txt", "eula=true\n");
    put("mods/fabric-api.jar", "mod");
    put("plugins/Essentials.jar", "plugin");
    put("config/paper-world-defaults.yml", "anticheat:\n  anti-xray:\n    enabled: false\n");
    put("world/level.dat", "level");
    put("world/region/r.0.0.mca", std::string(5000, 'r'));
    put("world_nether/DIM-1/region/r.0.0.mca", "nether");
    put("world_the_end/DIM1/region/r.0.0.mca", "end");
    put(std::string(kSafetyCopy) + "/world/level.dat", "a safety copy");
    put(std::string(kSafetyCopy) + "/restore-manifest.json", "[\n  \"world\"\n]");
    auto made = app_.invoke("create_backup", json{{"serverId", site.id}, {"kind", "world"}}.dump());
    EXPECT_TRUE(made) << made.error();
    if (made) site.backup = json::parse(*made)["id"];

    write(site.outside / "Documents" / "report.odt", "the user's report");
    write(site.outside / "Documents" / "full-pre-restore-1740865400000" / "world" / "level.dat", "the user's file");
    write(site.outside / ".ssh" / "id_ed25519", "private key");
    fs::create_directories(site.outside / ".config" / "autostart");
    write(site.outside / "token.yml", "token: " + kSecret + "\nanticheat:\n  anti-xray:\n    enabled: false\n");
    write(site.outside / "plugins-elsewhere" / "Hand.jar", "placed by hand");
    write(site.outside / "world-elsewhere" / "level.dat", "a world kept elsewhere");
    write(site.outside / "world-elsewhere" / "region" / "r.0.0.mca", "region elsewhere");
    return site;
  }

  // The server folder but for what a row may change, the journals (set aside by renaming) and
  // the folder's identity file.
  static Tree own_data(const Site& site, const std::set<std::string>& changes) {
    std::set<std::string> skip(changes.begin(), changes.end());
    skip.insert(".quellorin-folder-id");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(site.folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find("quellorin-swap-journal") != std::string::npos) skip.insert(name);
    }
    return snapshot_tree(site.folder, skip);
  }

  void run(const Row& row, std::size_t n) {
    SCOPED_TRACE(row.name);
    Site site = make_site(n);
    row.plant(site);
    const Tree outside = snapshot_tree(site.outside);
    const bool deletes = row.command == "delete_server";
    const Tree data = own_data(site, row.changes);

    json args = row.args ? row.args(site) : json::object();
    args["serverId"] = site.id;
    const auto started = std::chrono::steady_clock::now();
    const dispatch::Reply reply = app_.invoke(row.command, args.dump(), kAnswerLimit);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, kAnswerLimit);

    const std::vector<std::string> texts = row.answer ? row.answer(site) : std::vector<std::string>{};
    if (texts.empty()) {
      EXPECT_TRUE(reply) << reply.error();
    } else {
      ASSERT_FALSE(reply) << *reply;
      for (const std::string& text : texts) EXPECT_NE(reply.error().find(text), std::string::npos) << reply.error() << "\n  lacks: " << text;
    }
    EXPECT_TRUE(same_tree(outside, snapshot_tree(site.outside))) << "something outside changed";
    if (!deletes) {
      EXPECT_TRUE(same_tree(data, own_data(site, row.changes))) << "the server's own data changed";
    }
    if (row.check) row.check(site);
  }

  testing_support::ScopedEnv zone_{"TZ", "UTC"};
  testing_support::RuntimeHome home_;
  testing_support::TestApp app_;
};

std::vector<Row> rows() {
  const json sound_empty = {{"folder", kSafetyCopy}, {"manifest", json::array()}, {"items", json::array()}};
  auto journal_in_folder = [](const Site& site) { return path_of(site, ".quellorin-swap-journal-1740865500000.json"); };
  auto world_backup = [](const Site& site) { return json{{"backupId", site.backup}}; };
  return {
      // ---- journals, which the dashboard's listing acts on 3 s after start, unasked ----
      {"a journal of the sound shape in the server folder, through a link",
       [=](Site& site) {
         write(site.outside / "journal.json", sound_empty.dump());
         fs::create_symlink(site.outside / "journal.json", journal_in_folder(site));
       },
       "list_backups", nullptr,
       [=](const Site& site) {
         return std::vector<std::string>{fmt::format("중단된 복원 작업의 기록 {}을(를) 적용하지 않고 ", journal_in_folder(site)),
                                         link_refused(journal_in_folder(site))};
       },
       {}, nullptr},
      {"a journal in the data folder that is a link to /dev/zero",
       [](Site& site) { fs::create_symlink("/dev/zero", site.data_journal); }, "list_backups", nullptr,
       [](const Site& site) { return std::vector<std::string>{link_refused(site.data_journal.string())}; }, {}, nullptr},
      {"a journal in the data folder that is a FIFO",
       [](Site& site) { ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.data_journal)); }, "list_backups", nullptr,
       [](const Site& site) { return std::vector<std::string>{special_refused(site.data_journal.string())}; }, {}, nullptr},
      {"a journal in the server folder that is a socket",
       [=](Site& site) { ASSERT_TRUE(make_special_file(SpecialFile::socket, journal_in_folder(site))); }, "list_backups",
       nullptr, [=](const Site& site) { return std::vector<std::string>{special_refused(journal_in_folder(site))}; }, {},
       nullptr},
      {"a journal of 2 MiB", [](Site& site) { sparse(site.data_journal, 2u << 20); }, "list_backups", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{"안전 크기(1MB)를 초과하는 파일은 읽을 수 없습니다: " + site.data_journal.string()};
       },
       {}, nullptr},
      {"a sound journal whose safety copy lies behind a linked folder",
       [=](Site& site) {
         fs::rename(site.folder / "backups" / "pre-restore", site.outside / "pre-restore-moved");
         fs::create_symlink(site.outside / "Documents", site.folder / "backups" / "pre-restore");
         plant_data_journal(site, sound_empty);
       },
       "list_backups", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{"기록대로 마무리하지 못했습니다: ", link_refused(path_of(site, "backups/pre-restore"))};
       },
       {}, nullptr},
      {"a sound journal whose manifest is a link to a document",
       [](Site& site) {
         fs::remove(site.folder / kSafetyCopy / "restore-manifest.json");
         fs::create_symlink(site.outside / "Documents" / "report.odt", site.folder / kSafetyCopy / "restore-manifest.json");
         plant_data_journal(site, {{"folder", kSafetyCopy}, {"manifest", {"world"}}, {"items", json::array()}});
       },
       "list_backups", nullptr, nullptr, {"backups"},
       [](const Site& site) {
         EXPECT_FALSE(fs::is_symlink(site.folder / kSafetyCopy / "restore-manifest.json"));
         EXPECT_FALSE(fs::exists(site.data_journal));
       }},
      {"a set-aside journal over a staged old world",
       [](Site& site) {
         fs::rename(site.folder / "world", site.folder / kStaged);
         write(site.folder / "world" / "level.dat", "the restored world");
         auto fresh = platform::file_identity(site.folder / "world");
         json journal = {{"folder", kSafetyCopy},
                         {"manifest", {"world"}},
                         {"items",
                          {{{"staged", kStaged},
                            {"kept", std::string(kSafetyCopy) + "/world-2"},
                            {"device", fresh ? fresh->device : 0},
                            {"inode", fresh ? fresh->inode : 0}}}}};
         journal.update(identity_of(site.outside));  // written for the folder that stood here before
         journal["serverFolder"] = site.folder.string();
         write(site.data_journal, journal.dump(2));
       },
       "list_backups", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{"기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.",
                                         "기록에 남은 복원 중 항목은 지우지 않고 그대로 두었습니다: " + path_of(site, kStaged)};
       },
       {},
       [](const Site& site) {
         EXPECT_EQ(testing_support::read_file(site.folder / kStaged / "level.dat"), "level");
         EXPECT_EQ(std::string(5000, 'r'), testing_support::read_file(site.folder / kStaged / "region" / "r.0.0.mca"));
       }},

      // ---- server.properties ----
      {"server.properties as a FIFO",
       [](Site& site) {
         fs::remove(site.folder / "server.properties");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "server.properties"));
       },
       "read_server_properties", nullptr,
       [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, "server.properties"))}; }, {},
       nullptr},
      {"server.properties as a link to /dev/zero",
       [](Site& site) {
         fs::remove(site.folder / "server.properties");
         fs::create_symlink("/dev/zero", site.folder / "server.properties");
       },
       "create_backup", [](const Site&) { return json{{"kind", "world"}}; },
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "server.properties"))}; }, {},
       nullptr},
      {"server.properties of 2 MiB", [](Site& site) { sparse(site.folder / "server.properties", 2u << 20); },
       "read_server_properties", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{"안전 크기(1MB)를 초과하는 파일은 읽을 수 없습니다: " + path_of(site, "server.properties")};
       },
       {}, nullptr},
      {"server.properties as a socket, saved",
       [](Site& site) {
         fs::remove(site.folder / "server.properties");
         ASSERT_TRUE(make_special_file(SpecialFile::socket, site.folder / "server.properties"));
       },
       "save_server_properties", [](const Site&) { return json{{"payload", {{"properties", {{"motd", "changed"}}}}}}; },
       [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, "server.properties"))}; }, {},
       nullptr},
      {"server.properties as a link to a file outside, saved",
       [](Site& site) {
         fs::remove(site.folder / "server.properties");
         fs::create_symlink(site.outside / "token.yml", site.folder / "server.properties");
       },
       "save_server_properties", [](const Site&) { return json{{"payload", {{"properties", {{"motd", "changed"}}}}}}; },
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "server.properties"))}; }, {},
       [](const Site& site) { EXPECT_FALSE(holds_anywhere(site.folder, kSecret)); }},

      // ---- Paper's files ----
      {"a world's paper-world.yml as a FIFO",
       [](Site& site) { ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "world" / "paper-world.yml")); },
       "read_anti_xray_config", nullptr,
       [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, "world/paper-world.yml"))}; },
       {}, nullptr},
      {"Paper's defaults as a link to /dev/zero",
       [](Site& site) {
         fs::remove(site.folder / "config" / "paper-world-defaults.yml");
         fs::create_symlink("/dev/zero", site.folder / "config" / "paper-world-defaults.yml");
       },
       "read_anti_xray_config", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{link_refused(path_of(site, "config/paper-world-defaults.yml"))};
       },
       {}, nullptr},
      {"a world's paper-world.yml as a link to a login token, saved",
       [](Site& site) { fs::create_symlink(site.outside / "token.yml", site.folder / "world_nether" / "paper-world.yml"); },
       "save_anti_xray_config",
       [](const Site&) {
         const json config = {{"enabled", true},         {"engineMode", 1},          {"maxBlockHeight", 64},
                              {"updateRadius", 2},       {"lavaObscures", false},    {"usePermission", false},
                              {"protectNether", true},   {"hiddenBlocks", {"diamond_ore"}}, {"replacementBlocks", {"stone"}}};
         return json{{"config", config}};
       },
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "world_nether/paper-world.yml"))}; },
       {}, [](const Site& site) { EXPECT_FALSE(holds_anywhere(site.folder, kSecret)); }},

      // ---- backups ----
      {"a backup entry that is a link to a folder outside",
       [](Site& site) { fs::create_symlink(site.outside, site.folder / "backups" / "worlds" / "world-20250101-000000"); },
       "list_backups", nullptr, nullptr, {},
       [](const Site& site) {
         auto listed = backup::list_backups(site.id);
         ASSERT_TRUE(listed) << listed.error();
         auto entry = std::ranges::find(*listed, std::string("world-20250101-000000"), &BackupEntry::id);
         ASSERT_NE(entry, listed->end());
         EXPECT_EQ(entry->sizeBytes, 0u);  // nothing sized through it
       }},
      {"a planted full backup whose world is a link to the home",
       [](Site& site) {
         write(site.folder / "backups" / "full" / "full-20250101-000000" / "server.jar", "planted jar");
         fs::create_symlink(site.outside, site.folder / "backups" / "full" / "full-20250101-000000" / "world");
       },
       "restore_backup", [](const Site&) { return json{{"backupId", "full-20250101-000000"}}; },
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "backups/full/full-20250101-000000/world"))}; },
       {}, [](const Site& site) { EXPECT_FALSE(holds_anywhere(site.folder, "private key")); }},
      {"a safety-copy folder that is a link to the documents",
       [](Site& site) {
         fs::rename(site.folder / "backups" / "pre-restore", site.outside / "pre-restore-moved");
         fs::create_symlink(site.outside / "Documents", site.folder / "backups" / "pre-restore");
       },
       "restore_backup", world_backup,
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "backups/pre-restore"))}; }, {},
       nullptr},

      // ---- a world that is a link ----
      // The level's folder as a link is no world folder: every operation on the world refuses it.
      {"a linked world, backed up",
       link_world,
       "create_backup", [](const Site&) { return json{{"kind", "world"}}; },
       [](const Site&) { return std::vector<std::string>{kLinkedLevel}; }, {}, nullptr},
      {"a linked world, in a full backup",
       link_world,
       "create_backup", [](const Site&) { return json{{"kind", "full"}}; },
       [](const Site&) { return std::vector<std::string>{kLinkedLevel}; }, {}, nullptr},
      {"a linked world, restored over",
       link_world,
       "restore_backup", world_backup, [](const Site&) { return std::vector<std::string>{kLinkedLevel}; }, {},
       [](const Site& site) { EXPECT_TRUE(fs::is_symlink(site.folder / "world")); }},
      {"a linked world, replaced by an import",
       [](Site& site) {
         link_world(site);
         write(save_of(site) / "level.dat", "picked");
       },
       "import_world",
       import_args,
       [](const Site&) { return std::vector<std::string>{kLinkedLevel}; }, {},
       [](const Site& site) { EXPECT_TRUE(fs::is_symlink(site.folder / "world")); }},
      {"a linked nether, in a full backup",
       [](Site& site) {
         fs::remove_all(site.folder / "world_nether");
         fs::create_symlink(site.outside / "nether-elsewhere", site.folder / "world_nether");
       },
       "create_backup", [](const Site&) { return json{{"kind", "full"}}; },
       [](const Site&) { return std::vector<std::string>{"월드 폴더가 링크라서 백업할 수 없습니다: world_nether"}; }, {}, nullptr},
      {"a picked world holding a link to the keys",
       [](Site& site) {
         write(save_of(site) / "level.dat", "picked");
         fs::create_symlink(site.outside / ".ssh", save_of(site) / "keys");
       },
       "import_world",
       import_args,
       [](const Site& site) {
         return std::vector<std::string>{(save_of(site) / "keys").string()};
       },
       {}, nullptr},

      // ---- the level name ----
      {"a level name with a NUL, backed up",
       [](Site& site) { write(site.folder / "server.properties", std::string("level-name=backups\0x\n", 21)); },
       "create_backup", [](const Site&) { return json{{"kind", "world"}}; },
       [](const Site&) { return std::vector<std::string>{"server.properties의 level-name 값이 안전하지 않습니다."}; }, {},
       nullptr},
      {"a level name with a control character, imported over",
       [](Site& site) {
         write(site.folder / "server.properties", "level-name=world\x01\n");
         write(save_of(site) / "level.dat", "picked");
       },
       "import_world",
       import_args,
       [](const Site&) { return std::vector<std::string>{"server.properties의 level-name 값이 안전하지 않습니다."}; }, {},
       nullptr},

      // ---- deletion ----
      {"a deletion of a folder with links to the outside",
       [](Site& site) {
         write(site.folder / "core.json", "{}");  // a marker of a server folder
         fs::create_symlink(site.outside / "Documents", site.folder / "docs");
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / "world" / "key");
         fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "backups" / "plugins-link");
       },
       "delete_server", [](const Site&) { return json{{"deleteFiles", true}}; }, nullptr, {},
       [](const Site& site) {
         // The server's items go, a link among them as the link; "docs" is the user's and stays, a
         // link (and so does the fake server's script, no server's file).
         std::set<std::string> left;
         for (const auto& entry : fs::directory_iterator(site.folder)) left.insert(entry.path().filename().string());
         EXPECT_EQ(left, (std::set<std::string>{"docs", "fake-server.script"}));
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(site.folder / "docs")));
       }},
  };
}

TEST_P(HostileFolderTest, NothingOutsideTheServerFolderIsTouched) {
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

// A market install into a "plugins" the user keeps elsewhere that fails half-way: the link stays,
// and the folder it leads to holds what it held, the half-installed file gone.
TEST_P(HostileFolderTest, AFailedInstallIntoALinkedPluginsFolderLeavesItAsItWas) {
  testing_support::ModrinthServices modrinth;
  auto publish = [&](const std::string& id, const std::string& file_name, const json& dependencies, std::string bytes) {
    auto file = modrinth.serve_file("/data/" + id + "/" + id + "-v1/" + file_name, std::move(bytes));
    json version = testing_support::modrinth_version(id + "-v1", id, json::array({testing_support::modrinth_file(file, file_name)}),
                                                     dependencies);
    modrinth.publish(testing_support::modrinth_project(id, "Title " + id), json::array({version}));
  };
  // The first file is written, then the second fails its digest.
  publish("second", "second-dep.jar", json::array(), testing_support::small_jar("second"));
  publish("first", "first.jar", json::array({testing_support::modrinth_dependency("second", nullptr)}),
          testing_support::small_jar("first"));
  modrinth.cdn.route("GET", "/data/second/second-v1/second-dep.jar",
                     testing_support::text_reply(testing_support::small_jar("other"), "application/java-archive"));

  Row row{"a linked plugins folder and a failing install",
          [](Site& site) {
            fs::remove_all(site.folder / "plugins");
            fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "plugins");
          },
          "install_market_item", [](const Site&) { return json{{"projectId", "first"}}; },
          [](const Site&) {
            return std::vector<std::string>{"마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: Title second SHA-512 검증에 실패해 설치하지 않았습니다."};
          },
          {"backups"},
          [](const Site& site) {
            EXPECT_EQ(fs::read_symlink(site.folder / "plugins"), site.outside / "plugins-elsewhere");
            EXPECT_FALSE(fs::exists(site.outside / "plugins-elsewhere" / "first.jar"));
          }};
  run(row, 0);
}

INSTANTIATE_TEST_SUITE_P(Resolution, HostileFolderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
