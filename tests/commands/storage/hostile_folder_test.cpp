// The hostile-folder table of the backups, restores, imports, journals, the market and deletion
// (the harness and its rules: hostile_folder.h).

#include "commands/storage/hostile_folder.h"

namespace {

using namespace hostile;
using nlohmann::json;
namespace fs = std::filesystem;

// Declares the fixture class and instantiates it with false and true, so each TEST_P below runs
// twice, as Openat2 and as ComponentWalk. It has to stand before the first TEST_P, which names the
// class.
HOSTILE_FOLDER_SUITE(HostileFolders);

// Builds the table that run() takes row by row. A plant runs before run() takes its snapshots, so
// whatever it writes, moves or links, even in the outside folder, belongs to the baseline; only
// what the command changes afterwards counts as a difference. The callables outlive this function,
// so they capture its locals by value, and a reference capture would dangle.
std::vector<Row> rows() {
  // A journal that asks for no work: no manifest names and no items. A refusal in the rows that
  // use it therefore comes from where the journal or its safety copy lies, not from its contents.
  const json sound_empty = {{"folder", kSafetyCopy}, {"manifest", json::array()}, {"items", json::array()}};
  // The name contains "quellorin-swap-journal", which own_data() skips, so a command may rename
  // this journal without failing the comparison of the server's own data.
  auto journal_in_folder = [](const Site& site) { return path_of(site, ".quellorin-swap-journal-1740865500000.json"); };
  // site.backup is the world backup that make_site() took before the plant ran, so it holds the
  // world as it was before any tampering.
  auto world_backup = [](const Site& site) { return json{{"backupId", site.backup}}; };
  // The entries are positional: name, plant, command, args, answer, changes, check. A nullptr for
  // args sends only "serverId", a nullptr for answer means the command must succeed, and a nullptr
  // for check adds nothing to run()'s own comparisons.
  return {
      // ---- journals, which the dashboard's listing acts on 3 s after start, unasked ----
      {"a journal of the sound shape in the server folder, through a link",
       [=](Site& site) {
         // The target holds a well-formed journal, so following the link would find something to
         // act on; the link alone is the ground for refusal.
         write(site.outside / "journal.json", sound_empty.dump());
         fs::create_symlink(site.outside / "journal.json", journal_in_folder(site));
       },
       "list_backups", nullptr,
       [=](const Site& site) {
         // The answer must hold both texts. The first stops before the reason, which the second
         // then pins to the link refusal for this very path.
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
         // 2u << 20 is 2,097,152 bytes, twice the 1 MiB bound, and the file is a hole, so the size
         // alone has to trigger the refusal.
         return std::vector<std::string>{"안전 크기(1MB)를 초과하는 파일은 읽을 수 없습니다: " + site.data_journal.string()};
       },
       {}, nullptr},
      {"a sound journal whose safety copy lies behind a linked folder",
       [=](Site& site) {
         // The real safety copies move away so that their name is free for the link. Documents
         // holds a folder with the same name as the safety copy, so kSafetyCopy still resolves
         // through the link, to a file of the user's, and a missing path can't be what stops the
         // command.
         fs::rename(site.folder / "backups" / "pre-restore", site.outside / "pre-restore-moved");
         fs::create_symlink(site.outside / "Documents", site.folder / "backups" / "pre-restore");
         // Stamps the journal with this folder's device and inode, so that the identity matches
         // and the linked folder is what stops the work.
         plant_data_journal(site, sound_empty);
       },
       "list_backups", nullptr,
       [](const Site& site) {
         return std::vector<std::string>{"기록대로 마무리하지 못했습니다: ", link_refused(path_of(site, "backups/pre-restore"))};
       },
       {}, nullptr},
      {"a sound journal whose manifest is a link to a document",
       [](Site& site) {
         // Here the command must succeed: the linked manifest is to be replaced, not written
         // through. "backups" is listed as changeable because the replacement happens there, while
         // run()'s comparison of the outside folder shows that report.odt kept its bytes.
         fs::remove(site.folder / kSafetyCopy / "restore-manifest.json");
         fs::create_symlink(site.outside / "Documents" / "report.odt", site.folder / kSafetyCopy / "restore-manifest.json");
         plant_data_journal(site, {{"folder", kSafetyCopy}, {"manifest", {"world"}}, {"items", json::array()}});
       },
       "list_backups", nullptr, nullptr, {"backups"},
       [](const Site& site) {
         // is_symlink() looks at the entry itself, so this proves the link is gone from the safety
         // copy; the next line shows that the journal was used up.
         EXPECT_FALSE(fs::is_symlink(site.folder / kSafetyCopy / "restore-manifest.json"));
         EXPECT_FALSE(fs::exists(site.data_journal));
       }},
      {"a set-aside journal over a staged old world",
       [](Site& site) {
         // The rename has to come first: it frees the name "world" for the restored one, and it
         // gives the staged folder the level.dat and region file that make_site() wrote, which the
         // check reads back.
         fs::rename(site.folder / "world", site.folder / kStaged);
         write(site.folder / "world" / "level.dat", "the restored world");
         // Taken once the new folder exists, since the journal item records the device and inode
         // of the world now in place.
         auto fresh = platform::file_identity(site.folder / "world");
         // The extra brace level in "items" matters: it makes an array holding one object. With
         // one level fewer, nlohmann::json would read the four pairs as the object itself.
         json journal = {{"folder", kSafetyCopy},
                         {"manifest", {"world"}},
                         {"items",
                          {{{"staged", kStaged},
                            {"kept", std::string(kSafetyCopy) + "/world-2"},
                            {"device", fresh ? fresh->device : 0},
                            {"inode", fresh ? fresh->inode : 0}}}}};
         // plant_data_journal() can't serve here, as it would stamp the right identity. The
         // journal names this folder's path but carries the outside folder's device and inode, so
         // path and identity disagree.
         journal.update(identity_of(site.outside));  // written for the folder that stood here before
         journal["serverFolder"] = site.folder.string();
         write(site.data_journal, journal.dump(2));
       },
       "list_backups", nullptr,
       [](const Site& site) {
         // Two things are expected: the mismatch of the folder is reported, and the staged item is
         // named as left in place.
         return std::vector<std::string>{"기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.",
                                         "기록에 남은 복원 중 항목은 지우지 않고 그대로 두었습니다: " + path_of(site, kStaged)};
       },
       {},
       [](const Site& site) {
         // The staged folder may be the only copy of the old world, so its bytes are checked as
         // well: "level" and the 5000 'r' bytes from make_site().
         EXPECT_EQ(testing_support::read_file(site.folder / kStaged / "level.dat"), "level");
         EXPECT_EQ(std::string(5000, 'r'), testing_support::read_file(site.folder / kStaged / "region" / "r.0.0.mca"));
       }},

      // ---- server.properties ----
      {"server.properties as a FIFO",
       [](Site& site) {
         // make_site() has already written a regular file under this name, and it must go before a
         // special file can take its place.
         fs::remove(site.folder / "server.properties");
         // A fatal assertion inside a lambda returns from the lambda only. If the FIFO can't be
         // made, the failure is recorded and run() still goes on to invoke the command.
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "server.properties"));
       },
       "read_server_properties", nullptr,
       [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, "server.properties"))}; }, {},
       nullptr},
      {"server.properties as a link to /dev/zero",
       [](Site& site) {
         // /dev/zero never reaches an end of file, so a read that followed the link would not
         // finish by itself; the 5 s limit in run() would expose it.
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
         // The saving counterpart of the reading rows: no changes are allowed, so the socket must
         // still be there afterwards and not be replaced by a fresh file.
         fs::remove(site.folder / "server.properties");
         ASSERT_TRUE(make_special_file(SpecialFile::socket, site.folder / "server.properties"));
       },
       "save_server_properties", [](const Site&) { return json{{"payload", {{"properties", {{"motd", "changed"}}}}}}; },
       [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, "server.properties"))}; }, {},
       nullptr},
      {"server.properties as a link to a file outside, saved",
       [](Site& site) {
         fs::remove(site.folder / "server.properties");
         // token.yml lies outside and holds kSecret. A save that read the old contents through the
         // link and wrote them back as a regular file would bring the secret into the server
         // folder; holds_anywhere() doesn't follow links, so the planted link itself doesn't
         // count.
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
         // Unlike the world's paper-world.yml above, this file is among those make_site() writes,
         // so it has to be removed before the link can be made.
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
         // A complete configuration, so that the save has real values to write. token.yml has an
         // anti-xray section with enabled set to false, so following the link would find a setting
         // to edit next to the secret line.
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
         // The command's success alone says nothing of the entry, so the check lists the backups
         // again and looks at the linked one.
         auto listed = backup::list_backups(site.id);
         ASSERT_TRUE(listed) << listed.error();
         auto entry = std::ranges::find(*listed, std::string("world-20250101-000000"), &BackupEntry::id);
         // Returns from the check when the entry is missing, which keeps the next line from
         // dereferencing end().
         ASSERT_NE(entry, listed->end());
         EXPECT_EQ(entry->sizeBytes, 0u);  // nothing sized through it
       }},
      {"a planted full backup whose world is a link to the home",
       [](Site& site) {
         // The jar is an ordinary file and only "world" is a link, so the refusal must name that
         // one item inside an otherwise plain backup. The link leads to the whole outside folder,
         // with the "private key" file that the check searches for.
         write(site.folder / "backups" / "full" / "full-20250101-000000" / "server.jar", "planted jar");
         fs::create_symlink(site.outside, site.folder / "backups" / "full" / "full-20250101-000000" / "world");
       },
       "restore_backup", [](const Site&) { return json{{"backupId", "full-20250101-000000"}}; },
       [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "backups/full/full-20250101-000000/world"))}; },
       {}, [](const Site& site) { EXPECT_FALSE(holds_anywhere(site.folder, "private key")); }},
      {"a safety-copy folder that is a link to the documents",
       [](Site& site) {
         // The same plant as in the journal row, now met by a restore the user asks for. Only
         // pre-restore moves away, so the backup to restore stays where it was.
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
         // The picked world is valid, so the linked target is the only obstacle. It lies beside
         // the server folder under a name made from the server's id, outside both snapshots.
         link_world(site);
         write(save_of(site) / "level.dat", "picked");
       },
       "import_world",
       import_args,
       [](const Site&) { return std::vector<std::string>{kLinkedLevel}; }, {},
       [](const Site& site) { EXPECT_TRUE(fs::is_symlink(site.folder / "world")); }},
      {"a linked nether, in a full backup",
       [](Site& site) {
         // make_site() creates no "nether-elsewhere", so the link dangles. The refusal has to come
         // from the link itself, not from anything found behind it.
         fs::remove_all(site.folder / "world_nether");
         fs::create_symlink(site.outside / "nether-elsewhere", site.folder / "world_nether");
       },
       "create_backup", [](const Site&) { return json{{"kind", "full"}}; },
       [](const Site&) { return std::vector<std::string>{"월드 폴더가 링크라서 백업할 수 없습니다: world_nether"}; }, {}, nullptr},
      {"a picked world holding a link to the keys",
       [](Site& site) {
         // level.dat makes the folder look like a world, which leaves the "keys" link as the
         // reason to refuse.
         write(save_of(site) / "level.dat", "picked");
         fs::create_symlink(site.outside / ".ssh", save_of(site) / "keys");
       },
       "import_world",
       import_args,
       [](const Site& site) {
         // Only the path of the offending item is pinned; the wording around it is free.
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
         // The \x01 escape ends at the next backslash; a hex digit right after it would be taken
         // into the same character. Without the control character the value would be the ordinary
         // "world".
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
         // For a deletion run() skips the comparison of the server's own data and still compares
         // the outside folder. That comparison shows whether the links were removed as links or
         // their targets emptied.
         write(site.folder / "core.json", "{}");  // a marker of a server folder
         // Links at three places: a folder link at the top, a file link inside the world and a
         // folder link inside the backups, so the deletion meets them at different depths.
         fs::create_symlink(site.outside / "Documents", site.folder / "docs");
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / "world" / "key");
         fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "backups" / "plugins-link");
       },
       "delete_server", [](const Site&) { return json{{"deleteFiles", true}}; }, nullptr, {},
       [](const Site& site) { EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder))); }},
  };
}

TEST_P(HostileFolders, NothingOutsideTheServerFolderIsTouched) {
  // The rows share one home and one app, and n keeps them apart: row 3 gets the server "s3" and
  // the folder "outside-3".
  const std::vector<Row> table = rows();
  // A fatal assertion in run() ends that row only, so the rows after it still run.
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

// A market install into a "plugins" the user keeps elsewhere that fails half-way: the link stays,
// and the folder it leads to holds what it held, the half-installed file gone.
TEST_P(HostileFolders, AFailedInstallIntoALinkedPluginsFolderLeavesItAsItWas) {
  // Lives to the end of the test, because the install inside run() fetches from it and publish
  // captures it by reference.
  testing_support::ModrinthServices modrinth;
  // Serves the bytes as a file, then publishes a project whose single version "<id>-v1" points to
  // that file.
  auto publish = [&](const std::string& id, const std::string& file_name, const json& dependencies, std::string bytes) {
    auto file = modrinth.serve_file("/data/" + id + "/" + id + "-v1/" + file_name, std::move(bytes));
    json version = testing_support::modrinth_version(id + "-v1", id, json::array({testing_support::modrinth_file(file, file_name)}),
                                                     dependencies);
    modrinth.publish(testing_support::modrinth_project(id, "Title " + id), json::array({version}));
  };
  // The first file is written, then the second fails its digest.
  publish("second", "second-dep.jar", json::array(), testing_support::small_jar("second"));
  // "first" depends on "second", so installing the one project brings in two files.
  publish("first", "first.jar", json::array({testing_support::modrinth_dependency("second", nullptr)}),
          testing_support::small_jar("first"));
  // Comes after publishing: the version still describes the jar built from "second", while the
  // download now returns the one built from "other", so the SHA-512 check fails.
  modrinth.cdn.route("GET", "/data/second/second-v1/second-dep.jar",
                     testing_support::text_reply(testing_support::small_jar("other"), "application/java-archive"));

  Row row{"a linked plugins folder and a failing install",
          [](Site& site) {
            // The link itself is part of the server's own data, and "plugins" is not listed as
            // changeable. What lies behind it belongs to the outside snapshot, so run() watches
            // both sides.
            fs::remove_all(site.folder / "plugins");
            fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "plugins");
          },
          "install_market_item", [](const Site&) { return json{{"projectId", "first"}}; },
          [](const Site&) {
            // The message names "Title second", which shows that the dependency failed, and says
            // that the state before the install was restored.
            return std::vector<std::string>{"마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: Title second SHA-512 검증에 실패해 설치하지 않았습니다."};
          },
          {"backups"},
          [](const Site& site) {
            // Compares the target stored in the link, so a real folder or a link to another place
            // would fail.
            EXPECT_EQ(fs::read_symlink(site.folder / "plugins"), site.outside / "plugins-elsewhere");
            EXPECT_FALSE(fs::exists(site.outside / "plugins-elsewhere" / "first.jar"));
          }};
  // The index 0 can't clash with the table's first row, as googletest builds a new fixture, with
  // its own home, for each test.
  run(row, 0);
}


}  // namespace
