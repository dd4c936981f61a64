// The core JAR's commands on a hostile server folder (hostile_folder.h): a kept-JAR folder that is
// a link to the user's downloads, a link among the kept JARs, "server.jar" itself a link, "backups"
// a link. No link is written through or put in as "server.jar", and a refusal names the item.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "../core/core_files.h"
#include "hostile_folder.h"
#include "support/core_services.h"

namespace {

using namespace hostile;

const std::string kKeptJar = core_test::valid_jar("kept");
const std::string kNewJar = core_test::valid_jar("new");
constexpr const char* kNewestKept = "backups/jars/20250302-000000-server.jar";

HOSTILE_FOLDER_SUITE(HostileCoreTest);

std::string read(const fs::path& path) { return testing_support::read_file(path); }

// A Paper server the program manages, with one kept JAR.
void managed_with_kept_jar(const Site& site) {
  write(site.folder / "core.json", core_test::managed_core_json("paper", 495, "1.20.1"));
  write(site.folder / "backups" / "jars" / "20250301-214400-server.jar", kKeptJar);
}

void link_server_jar(Site& site) {
  managed_with_kept_jar(site);
  write(site.outside / "tool.jar", "a JAR of the user's own");
  fs::remove(site.folder / "server.jar");
  fs::create_symlink(site.outside / "tool.jar", site.folder / "server.jar");
}

void link_backups(Site& site) {
  managed_with_kept_jar(site);
  fs::rename(site.folder / "backups", site.outside / "backups-moved");
  write(site.outside / "Documents" / "jars" / "20260101-000000-server.jar", "a planted file");
  fs::create_symlink(site.outside / "Documents", site.folder / "backups");
}

// The "jar" backup a rollback made of the JAR it replaced.
fs::path jar_backup(const Site& site) {
  for (const auto& entry : fs::directory_iterator(site.folder / "backups" / "jars")) {
    if (entry.path().filename().string().starts_with("jar-")) return entry.path() / "server.jar";
  }
  return {};
}

void expect_no_swap_leftovers(const Site& site) {
  for (const char* left : {".server.jar.quellorin-restore", ".server.jar.quellorin-download", "server.quellorin-previous"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder / left))) << left;
  }
}

std::vector<Row> rows() {
  auto refused = [](const char* item) {
    return [item](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, item))}; };
  };
  return {
      {"a rollback through a kept-JAR folder linked to the downloads",
       [](Site& site) {
         managed_with_kept_jar(site);
         write(site.outside / "Downloads" / "statement.pdf", "%PDF-1.7 the user's statement");
         fs::remove_all(site.folder / "backups" / "jars");
         fs::create_symlink(site.outside / "Downloads", site.folder / "backups" / "jars");
       },
       "rollback_core", nullptr, refused("backups/jars"), {}, expect_no_swap_leftovers},
      {"a rollback whose newest kept JAR is a link to a key",
       [](Site& site) {
         managed_with_kept_jar(site);
         const fs::path link = site.folder / kNewestKept;
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", link);
         // Its own time is the newest, as an unpacked archive may give it.
         struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
       },
       "rollback_core", nullptr, refused(kNewestKept), {}, expect_no_swap_leftovers},
      {"a rollback over a server.jar that is a link", link_server_jar, "rollback_core", nullptr, nullptr,
       {"server.jar", "backups", "core.json"},
       [](const Site& site) {
         EXPECT_FALSE(fs::is_symlink(site.folder / "server.jar"));
         EXPECT_EQ(read(site.folder / "server.jar"), kKeptJar);
         // The replaced JAR is kept as the link it was, never read through.
         const fs::path kept = jar_backup(site);
         ASSERT_TRUE(fs::is_symlink(kept)) << kept;
         EXPECT_EQ(fs::read_symlink(kept), site.outside / "tool.jar");
         expect_no_swap_leftovers(site);
       }},
      // The install makes the server's standard folders ("logs") as well.
      {"an update over a server.jar that is a link", link_server_jar, "update_core", nullptr, nullptr,
       {"server.jar", "backups", "core.json", "logs"},
       [](const Site& site) {
         EXPECT_FALSE(fs::is_symlink(site.folder / "server.jar"));
         EXPECT_EQ(read(site.folder / "server.jar"), kNewJar);
         expect_no_swap_leftovers(site);
       }},
      {"an update with backups linked to the documents", link_backups, "update_core", nullptr, refused("backups/jars"),
       {}, expect_no_swap_leftovers},
      {"a rollback with backups linked to the documents", link_backups, "rollback_core", nullptr,
       refused("backups/jars"), {}, expect_no_swap_leftovers},
  };
}

TEST_P(HostileCoreTest, CoreCommandsNeitherFollowNorInstallALink) {
  testing_support::CoreServices services;
  testing_support::route_paper_build(services.server, "paper", "1.20.1", 496, kNewJar);
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

}  // namespace
