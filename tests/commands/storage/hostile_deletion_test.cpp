// A full deletion of a server made straight in a folder of the user's own (a record of an earlier
// version, or one imported): the server's items go, each link among them as the link; the user's
// files, links and special files stay, none read or followed. And the table of folders whose
// items look like a server's, or hold the user's, each deleted in full: what stays, the count
// the page is told, and where a linked folder's files still are.

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "commands/models/modpack_records.h"
#include "commands/storage/adoption_record.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/hostile_folder.h"
#include "commands/storage/registry.h"
#include "json/record.h"
#include "support/run_program.h"

namespace {

using namespace hostile;
using nlohmann::json;

HOSTILE_FOLDER_SUITE(HostileDeletion);

// Lists only the top level, a link under its own name without following it. The set makes a
// comparison independent of the order the directory is read in. A missing folder makes
// directory_iterator throw, so this is called where the folder is expected to stay.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// No row here gives a refusal to expect: each deletion goes through, and the check then compares
// the names left in the folder with an exact set, so both an item wrongly kept and one wrongly
// taken fail the row.
std::vector<Row> rows() {
  const auto delete_files = [](const Site&) { return json{{"deleteFiles", true}}; };
  return {
      {"a full deletion among the user's files, links and a FIFO",
       [](Site& site) {
         write(site.folder / "core.json", "{}");  // a marker of a server folder
         write(site.folder / "notes.txt", "the user's notes");
         fs::create_symlink(site.outside / "Documents", site.folder / "Photos");
         // Opening a FIFO for reading waits until a writer comes, so a deletion that looked into
         // this one would hang instead of answering.
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "pipe"));
         // A server's name that is a link goes as the link, nothing it leads to touched; a generic
         // name that is one stays, as what it holds cannot be told.
         fs::remove_all(site.folder / "plugins");
         fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "plugins");
         fs::create_symlink(site.outside / ".config", site.folder / "logs");
       },
       "delete_server", delete_files, nullptr, {},
       [](const Site& site) {
         EXPECT_EQ(names_in(site.folder), (std::set<std::string>{"Photos", "notes.txt", "pipe", "logs", "fake-server.script"}));
         // The set of names would also match a real folder called Photos; symlink_status looks at
         // the entry itself and shows that the link is still a link.
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(site.folder / "Photos")));
       }},
      {"a full deletion whose server.properties is a FIFO",
       [](Site& site) {
         write(site.folder / "core.json", "{}");
         // Frees the name so that the FIFO can take it.
         fs::remove(site.folder / "server.properties");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "server.properties"));
         write(site.folder / "notes.txt", "the user's notes");
       },
       "delete_server", delete_files, nullptr, {},
       [](const Site& site) {
         // The properties unread: the default level's worlds are the server's.
         EXPECT_EQ(names_in(site.folder), (std::set<std::string>{"notes.txt", "fake-server.script"}));
       }},
      {"a full deletion whose level name leads out of the folder",
       [](Site& site) {
         write(site.folder / "core.json", "{}");
         // Taken as written, this level name points beside the server folder and not into it.
         write(site.folder / "server.properties", "level-name=../outside\n");
         // If the level name were cut down to its last part, it would name this link, so the link
         // must stay too.
         fs::create_symlink(site.outside, site.folder / "outside");
       },
       "delete_server", delete_files, nullptr, {},
       [](const Site& site) {
         EXPECT_EQ(names_in(site.folder), (std::set<std::string>{"outside", "fake-server.script"}));
       }},
  };
}

TEST_P(HostileDeletion, TheUsersFilesStayAndNothingOutsideIsTouched) {
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

// One folder of the full-deletion table: what is planted beside the server's site, the top names
// left in its folder (none: the folder is gone), what else holds, and for a folder named through a
// link, where the page is told its files are.
struct Folder {
  const char* name;
  // Runs before the folder outside is recorded, so what it writes there belongs to the starting
  // state. It may also change site.folder, as move_folder does.
  std::function<void(Site&)> plant;
  std::set<std::string> stays;
  // May be null when the names left already say enough.
  std::function<void(const Site&)> check;
  // When set, this decides the outcome in place of `stays`: the path of the server folder must be
  // gone, and the event must carry exactly this JSON.
  std::function<json(const Site&)> link_kept;  // the event's payload
  bool mounts = false;  // plants a bind mount: runs in a user and mount namespace of its own
};

// The record's folder moved to `to` (made for it beside the others), as an earlier version or the
// modpack installer put it there.
void move_folder(Site& site, const fs::path& to) {
  // rename makes no missing parents, and it cannot cross file systems, so `to` has to be on the
  // same one as the site.
  fs::create_directories(to.parent_path());
  fs::rename(site.folder, to);
  auto record = storage::find_server_by_id(site.id);
  ASSERT_TRUE(record);
  // The delete command is given only the server's id, so the record has to lead to the new place.
  record->path = to.string();
  ASSERT_TRUE(storage::upsert_server(*record));
  // What a row plants after the move, and what its check looks at, goes through site.folder.
  site.folder = to;
}

// The bind mounts made, undone when the test ends so its folders can go.
std::vector<fs::path>& bound() {
  static std::vector<fs::path> mounts;
  return mounts;
}

void bind(const fs::path& from, const fs::path& to) {
  // A bind mount needs a mount point that already exists, and the right to mount, which the test
  // has only inside its own namespace. The file system type and the data have no meaning for
  // MS_BIND and are null.
  ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // Reached only when the mount succeeded, so a failed one is never queued for unmounting.
  bound().push_back(to);
}

std::string text_of(const fs::path& file) { return testing_support::read_file(file); }

// The parent run sets this for the child it starts, which tells the child to make the mounts
// itself and not to start yet another child.
constexpr const char* kInNamespace = "QUELLORIN_TEST_IN_NAMESPACE";
bool in_namespace() { return std::getenv(kInNamespace) != nullptr; }

// The table is built anew by each test that uses it. Rows with `mounts` set are run by
// NeverEntersAnotherMount, the others by TakesOnlyWhatTheServerMade.
std::vector<Folder> folders() {
  auto marker = [](Site& site) { write(site.folder / "core.json", "{}"); };
  return {
      {"capital-letter look-alikes of the server's items, on a disk that tells letter cases apart",
       [=](Site& site) {
         marker(site);
         // These names differ from a server's only in letter case, so a comparison that ignored
         // case would take them. On a disk that folds case, the writes would land in the server's
         // own folders and the row would test nothing.
         write(site.folder / "Backups" / "trip.zip", "the user's backup");
         write(site.folder / "World" / "level.dat", "another game's world");
         write(site.folder / "Logs" / "diary.txt", "the user's diary");
         write(site.folder / "Server.properties", "the user's notes");
       },
       {"Backups", "World", "Logs", "Server.properties", "fake-server.script"},
       [](const Site& site) {
         EXPECT_EQ(text_of(site.folder / "Backups" / "trip.zip"), "the user's backup");
         EXPECT_EQ(text_of(site.folder / "World" / "level.dat"), "another game's world");
       }},
      {"generic folders holding the user's files beside a server's",
       [=](Site& site) {
         marker(site);
         write(site.folder / "logs" / "latest.log", "[12:00:00] [Server thread/INFO]: Done");
         // One file of the user's is enough to keep the whole logs folder, latest.log included.
         write(site.folder / "logs" / "notes.txt", "the user's notes");
         write(site.folder / "config" / "wallpaper.png", "png");
         write(site.folder / "cache" / "mojang_1.20.1.jar", "jar");
         write(site.folder / "cache" / "holiday.jpg", "jpg");
         write(site.folder / "libraries" / "book.epub", "epub");
         write(site.folder / "versions" / "readme.md", "md");
         write(site.folder / "modules" / "thesis.docx", "docx");
         write(site.folder / "lang" / "vocabulary.odt", "odt");
         write(site.folder / "debug" / "screenshot.png", "png");
         // The name is a server's but the text is not, so the file stays. The next row plants a
         // server.log that opens with a server's start line, and that one goes.
         write(site.folder / "server.log", "shopping list\nmilk\n");
       },
       {"logs", "config", "cache", "libraries", "versions", "modules", "lang", "debug", "server.log", "fake-server.script"},
       [](const Site& site) {
         // Never partly emptied: the server's own files among them stay too.
         EXPECT_TRUE(fs::exists(site.folder / "logs" / "latest.log"));
         // This row does not plant the file; it comes with the site and stays because
         // wallpaper.png lies beside it.
         EXPECT_TRUE(fs::exists(site.folder / "config" / "paper-world-defaults.yml"));
         EXPECT_TRUE(fs::exists(site.folder / "cache" / "mojang_1.20.1.jar"));
         EXPECT_EQ(text_of(site.folder / "server.log"), "shopping list\nmilk\n");
       }},
      {"generic folders holding a server's files",
       [=](Site& site) {
         marker(site);
         // These files share one text that tells nothing, so it is their names and places that
         // mark them as a server's. They lie at different depths, from logs/latest.log down to a
         // JAR six folders below libraries, and the folders holding them must go whole.
         for (const char* file : {"logs/latest.log", "logs/debug.log", "logs/2024-01-01-1.log.gz", "logs/quellorin-console.log",
                                  "libraries/com/google/guava/guava/32.1.2/guava-32.1.2.jar",
                                  "libraries/com/google/guava/guava/32.1.2/guava-32.1.2.jar.sha1",
                                  "libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt",
                                  "versions/1.20.1/paper-1.20.1.jar", "cache/mojang_1.20.1.jar", "config/fml.toml",
                                  "config/jei/jei-client.ini.json5", "lang/messages_ko_KR.properties",
                                  "debug/profile-results-2024-01-01_12.00.00.txt", "modules/cmd_alert.jar"}) {
           write(site.folder / file, "the server's");
         }
         // An empty folder holds no file to judge by, and must not make libraries count as the
         // user's.
         fs::create_directories(site.folder / "libraries" / "empty");
         // Unlike the files above, the two logs at the top level carry lines such as a server or
         // an installer writes.
         write(site.folder / "server.log", "2013-06-01 12:00:00 [INFO] Starting minecraft server version 1.5.2\n");
         write(site.folder / "installer.log", "[01Jan2024 12:00:00.000] [main/INFO] [installer/]: Extracting\n");
       },
       {"fake-server.script"}, nullptr},
      {"an old record straight in a user's folder",
       [=](Site& site) {
         marker(site);
         // The marker moves along with the folder, and the writes below land in the new Desktop.
         // The id in the parent's name keeps this place apart from those of other sites.
         move_folder(site, site.folder.parent_path() / fmt::format("desktop-{}", site.id) / "Desktop");
         // Clears the config that came with the site, so that config holds nothing but the user's
         // picture.
         fs::remove_all(site.folder / "config");
         write(site.folder / "config" / "wallpaper.png", "png");
         write(site.folder / "logs" / "trip.txt", "the user's");
         write(site.folder / "cache" / "photo.jpg", "jpg");
         write(site.folder / "lang" / "korean.pdf", "pdf");
         write(site.folder / "debug" / "crash.png", "png");
         write(site.folder / "modules" / "course.odp", "odp");
         write(site.folder / "versions" / "cv-v2.docx", "docx");
         write(site.folder / "libraries" / "reading.epub", "epub");
         write(site.folder / "server.log", "ideas for the server\n");
         // A JAR and a script of other names than the server's: nothing says they are its.
         write(site.folder / "paper-1.21.1-130.jar", "jar");
         write(site.folder / "launch.sh", "#!/bin/sh\n");
       },
       {"config", "logs", "cache", "lang", "debug", "modules", "versions", "libraries", "server.log",
        "paper-1.21.1-130.jar", "launch.sh", "fake-server.script"},
       [](const Site& site) { EXPECT_EQ(text_of(site.folder / "config" / "wallpaper.png"), "png"); }},
      {"an adopted folder: what its record names, and a modpack record found at the adoption",
       [=](Site& site) {
         marker(site);
         storage::AdoptionRecord record;
         record.adoptedAt = "2026-01-01T00:00:00+00:00";
         // The record ties survival-old to the server. Holding a level.dat is not enough, as the
         // World folder in the first row shows, which stays.
         record.serverItems = {"server.properties", "world", "survival-old"};
         // The row above keeps files of these same two names, as nothing there claims them; here
         // the record does, and they go.
         record.launcherItems = {"paper-1.21.1-130.jar", "launch.sh"};
         auto held = platform::FolderHandle::open(site.folder);
         ASSERT_TRUE(held);
         ASSERT_TRUE(storage::write_adoption_record(*held, record));
         write(site.folder / "paper-1.21.1-130.jar", "jar");
         write(site.folder / "launch.sh", "#!/bin/sh\n");
         write(site.folder / "survival-old" / "level.dat", "an older world of the server's");
         write(site.folder / "other.jar", "a JAR of the user's");
         write(site.folder / "photos" / "x.cfg", "the user's");
         write(site.folder / "photos" / "a.png", "png");
         // The modpack record itself goes, but what it lists does not count as proof in an adopted
         // folder: photos/x.cfg stays. The next row has the same entry with the opposite result.
         write(site.folder / "quellorin-modpack.json", R"({"installedFiles": ["photos/x.cfg"]})");
       },
       {"other.jar", "photos", "fake-server.script"},
       [](const Site& site) { EXPECT_EQ(text_of(site.folder / "photos" / "x.cfg"), "the user's"); }},
      {"a modpack record the program wrote, listing files in the user's folders",
       [=](Site& site) {
         marker(site);
         // The folder now lies under the servers' root and has no adoption record, and here the
         // modpack record is believed: the listed photos/x.cfg goes while the unlisted a.png
         // beside it stays.
         move_folder(site, storage::servers_root_dir().value() / fmt::format("pack-{}", site.id));
         ModpackInfo info;
         // Besides plain files, the list names a link, a file that is not there and two paths that
         // lead out of the folder. The deletion must still answer true with these in the list.
         info.installedFiles = {"mods/a.jar", "kubejs/startup.js", "photos/x.cfg", "Documents/notes/y.cfg",
                                "photos/linked.cfg", "photos/gone.cfg", "../outside.cfg", "/etc/hostname"};
         // The leading :: reaches the program's own json namespace, since plain json in this scope
         // is the nlohmann type.
         write(site.folder / "quellorin-modpack.json", ::json::to_pretty(info));
         // This listed file is the only one planted in kubejs, and the folder is expected to go
         // with it.
         write(site.folder / "kubejs" / "startup.js", "pack");
         write(site.folder / "photos" / "x.cfg", "pack");
         write(site.folder / "photos" / "a.png", "the user's photo");
         write(site.folder / "Documents" / "notes" / "y.cfg", "pack");
         write(site.folder / "Documents" / "report.odt", "the user's report");
         fs::create_symlink(site.outside / "token.yml", site.folder / "photos" / "linked.cfg");
       },
       {"photos", "Documents", "fake-server.script"},
       [](const Site& site) {
         // linked.cfg is listed just as x.cfg is, yet stays because it is a link.
         EXPECT_EQ(names_in(site.folder / "photos"), (std::set<std::string>{"a.png", "linked.cfg"}));
         // The notes folder is missing here: once its listed y.cfg went it was empty, and it was
         // removed as well, while Documents still holds the report.
         EXPECT_EQ(names_in(site.folder / "Documents"), (std::set<std::string>{"report.odt"}));
       }},
      {"a linked server folder",
       [=](Site& site) {
         marker(site);
         // The real folder becomes part of the outside before that is recorded, so a deletion that
         // went through the link and removed a single file would show up as a change there.
         fs::rename(site.folder, site.outside / "real-server");
         fs::create_directory_symlink(site.outside / "real-server", site.folder);
       },
       {}, nullptr,
       [](const Site& site) {
         // canonical needs an existing path, so building this payload also relies on the real
         // folder having survived.
         return json{{"serverId", site.id}, {"target", fs::canonical(site.outside / "real-server").string()}, {"folderExists", true}};
       }},
      {"a dangling linked server folder",
       [=](Site& site) {
         fs::remove_all(site.folder);
         fs::create_directory_symlink(site.outside / "unplugged-disk" / "server", site.folder);
       },
       {}, nullptr,
       [](const Site& site) {
         // Only the existing part is resolved, because canonical throws on a path that does not
         // exist, and the rest of this one never did.
         const fs::path target = fs::canonical(site.outside) / "unplugged-disk" / "server";
         return json{{"serverId", site.id}, {"target", target.string()}, {"folderExists", false}};
       }},
      {"a shared plugins folder and a world's datapacks bound into the server",
       [=](Site& site) {
         marker(site);
         // Written before the bind, since afterwards the same path would lead into the user's
         // Documents. It also makes the datapacks folder that serves as the mount point.
         write(site.folder / "world" / "datapacks" / "mine.zip", "hidden by the mount");
         bind(site.outside / "plugins-elsewhere", site.folder / "plugins");
         bind(site.outside / "Documents", site.folder / "world" / "datapacks");
       },
       {"plugins", "world", "fake-server.script"},
       [](const Site& site) {
         // The world is emptied around the mount: only the folder that leads to datapacks is left.
         EXPECT_EQ(names_in(site.folder / "world"), (std::set<std::string>{"datapacks"}));
         // Seen through the mount that is still in place, this JAR really lies in the shared
         // folder outside.
         EXPECT_TRUE(fs::exists(site.folder / "plugins" / "Hand.jar"));
       },
       nullptr, true},
  };
}

class FullDeletion : public hostile::HostileFolderTest {
 protected:
  // Waits for an event by name and by server id, since the same app has answered for earlier rows
  // too. The name is compared first, so payloads of other events are not parsed. Without a match
  // the result is empty, which fails the comparison with the expected JSON.
  std::optional<json> told(const std::string& event, const std::string& id) {
    auto found = app_.shell.wait_for_event([&](const platform::ShellEvent& e) {
      return e.name == event && json::parse(e.payload).value("serverId", "") == id;
    });
    if (!found) return std::nullopt;
    return json::parse(found->payload);
  }

  // Plants one row, records the outside, deletes through the command and compares. The order
  // matters: a snapshot taken before planting would count the row's own writes as damage.
  void delete_fully(const Folder& row, std::size_t n) {
    SCOPED_TRACE(row.name);
    Site site = make_site(n);
    row.plant(site);
    // A failed ASSERT in a planting helper leaves only that helper, so the failure has to be
    // looked for here before deleting from a half-planted site.
    if (::testing::Test::HasFatalFailure()) return;
    const Tree outside = snapshot_tree(site.outside);
    const dispatch::Reply reply =
        app_.invoke("delete_server", json{{"serverId", site.id}, {"deleteFiles", true}}.dump(), kAnswerLimit);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, "true");
    // The files are only half of it: the server's record must be gone from the registry too.
    EXPECT_FALSE(storage::find_server_by_id(site.id));
    EXPECT_TRUE(same_tree(outside, snapshot_tree(site.outside))) << "something outside changed";
    if (row.link_kept) {
      // A plain exists follows links and would report a dangling link as gone; symlink_status
      // finds the link itself.
      EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder))) << "the link stays";
      EXPECT_EQ(told("server-folder-link-kept", site.id), row.link_kept(site));
    } else if (row.stays.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder)));
    } else {
      EXPECT_EQ(names_in(site.folder), row.stays);
      // The count is of top-level names and not of files. For the row of capital-letter
      // look-alikes it is 5: Backups, World, Logs, Server.properties and fake-server.script.
      EXPECT_EQ(told("server-files-kept", site.id),
                (json{{"serverId", site.id}, {"count", row.stays.size()}, {"folder", site.folder.string()}}));
    }
    if (row.check) row.check(site);
  }
};

// Each FullDeletion test runs twice, and the suffix becomes part of the test's name. The mount
// test hands that name to its child, so the child runs the same variant as its parent.
INSTANTIATE_TEST_SUITE_P(Resolution, FullDeletion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

TEST_P(FullDeletion, TakesOnlyWhatTheServerMade) {
  const std::vector<Folder> table = folders();
  for (std::size_t n = 0; n < table.size(); ++n) {
    if (!table[n].mounts) delete_fully(table[n], n);
  }
}

// The rows with bind mounts run in a child of this test program inside a user and mount namespace
// of its own (unshare -Urm), where the mounts are made; with mount ids from statx and, as kernels
// before it give none, from the descriptors' fdinfo.
TEST_P(FullDeletion, NeverEntersAnotherMount) {
  if (!in_namespace()) {
    const fs::path unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare)) GTEST_SKIP() << "no unshare on this machine";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Gives for example --gtest_filter=Resolution/FullDeletion.NeverEntersAnotherMount/Openat2, so
    // the child runs this one test and no other.
    const std::string filter = fmt::format("--gtest_filter={}.{}", test->test_suite_name(), test->name());
    // The link /proc/self/exe is read here because inside the new process it would name unshare.
    // The option -r maps the user to root in the new namespace, which is what permits the mounts.
    const testing_support::ProgramResult child = testing_support::run_program(
        {unshare.string(), "-Urm", fs::read_symlink("/proc/self/exe").string(), filter}, "", {{kInNamespace, "1"}});
    // The bracketed line is the banner GoogleTest prints as it starts. A failure without it means
    // the test program never ran, so the machine lacks the namespaces and the test is skipped;
    // with it, the failure is the test's own.
    if (child.exit_code != 0 && child.out.find("[==========]") == std::string::npos) {
      GTEST_SKIP() << "no user and mount namespace on this machine: " << child.err;
    }
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    // The parent must stop here, as the rest makes mounts and belongs in the child.
    return;
  }
  const std::vector<Folder> table = folders();
  for (bool statx : {true, false}) {
    SCOPED_TRACE(statx ? "statx" : "fdinfo");
    platform::mount_ids_from_statx(statx);
    for (std::size_t n = 0; n < table.size(); ++n) {
      // The first pass leaves its mounts in place, so the second needs sites of its own. With 9
      // rows, the mount row at index 8 uses site 8 with statx and site 17 with fdinfo.
      if (table[n].mounts) delete_fully(table[n], n + (statx ? 0 : table.size()));
    }

    // Every other removal that meets a mount fails naming it, and what the mount holds stays.
    const fs::path tree = home_.root() / fmt::format("tree-{}", statx);
    write(tree / "world" / "region" / "r.0.0.mca", "region");
    write(tree / "shared" / "keep.txt", "shared");
    // The mount point lies two folders below the item removed, so looking only at the item itself
    // would miss it.
    fs::create_directories(tree / "world" / "region" / "bound");
    bind(tree / "shared", tree / "world" / "region" / "bound");
    auto held = platform::FolderHandle::open(tree);
    ASSERT_TRUE(held);
    auto removed = storage::remove_item(*held, "world");
    ASSERT_FALSE(removed);
    // The error names the mount point in full, and not just the world that was asked for.
    EXPECT_EQ(removed.error(), "다른 파일 시스템이 연결된 마운트 지점이라 지우지 않았습니다: " + (tree / "world" / "region" / "bound").string());
    EXPECT_EQ(text_of(tree / "shared" / "keep.txt"), "shared");
    EXPECT_EQ(text_of(tree / "world" / "region" / "bound" / "keep.txt"), "shared");
  }
  // Puts the switch back, as it outlives the loop that changed it.
  platform::mount_ids_from_statx(true);
  // Last made goes first, so a mount lying inside another is undone before the one that holds it.
  // MNT_DETACH takes the mount out of the tree even while something still uses it.
  for (auto mount = bound().rbegin(); mount != bound().rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
}

}  // namespace
