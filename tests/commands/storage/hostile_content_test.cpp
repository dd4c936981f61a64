// The content commands (plugins, the map plugin, the market's lock) on a hostile server folder:
// a `plugins` that leads to the user's home, a plugin file that is a link to a key, and a market
// lock that is a link or a FIFO. Each is answered within 5 s, naming the item, and nothing outside
// the server folder changes.

#include "commands/storage/hostile_folder.h"

#include "support/scoped_env.h"

namespace {

using hostile::holds_anywhere;
using hostile::json;
using hostile::link_refused;
using hostile::make_special_file;
using hostile::path_of;
using hostile::Row;
using hostile::Site;
using hostile::special_refused;
using hostile::SpecialFile;
using hostile::write;
namespace fs = std::filesystem;

HOSTILE_FOLDER_SUITE(HostileContentTest);

constexpr const char* kLock = "quellorin-market-lock.json";

json jar_bytes(const std::string& jar) {
  json out = json::array();
  for (unsigned char c : jar) out.push_back(c);
  return out;
}

// `plugins` as a link to the folder outside, which the rows make the user's home.
void link_plugins_to_home(Site& site) {
  fs::remove_all(site.folder / "plugins");
  write(site.outside / "QuellorinMap-1.0.jar", "an older map plugin kept in the home");
  fs::create_symlink(site.outside, site.folder / "plugins");
}

std::vector<Row> rows() {
  auto plugins_refused = [](const Site& site) { return std::vector<std::string>{link_refused(path_of(site, "plugins"))}; };
  auto lock_refused = [](const Site& site) {
    return std::vector<std::string>{"마켓 잠금 파일을 읽지 못했습니다: " + link_refused(path_of(site, kLock))};
  };
  auto no_backup_of_the_home = [](const Site& site) {
    EXPECT_FALSE(fs::exists(site.folder / "backups" / "plugins"));
    EXPECT_TRUE(fs::is_symlink(site.folder / "plugins"));
  };
  return {
      // ---- plugins ----
      {"a plugin added to a plugins folder linked to the home", link_plugins_to_home, "add_plugin_file",
       [](const Site&) { return json{{"fileName", "Demo.jar"}, {"bytes", jar_bytes(testing_support::small_jar("demo"))}}; },
       plugins_refused, {}, no_backup_of_the_home},
      {"the map plugin installed into a plugins folder linked to the home", link_plugins_to_home,
       "install_dynmap_plugin", nullptr, plugins_refused, {}, no_backup_of_the_home},
      {"plugins linked to the home, listed", link_plugins_to_home, "list_plugins", nullptr, plugins_refused, {}, nullptr},
      {"a plugin file that is a link to a key, removed",
       [](Site& site) { fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / "plugins" / "Key.jar"); },
       "remove_plugin", [](const Site&) { return json{{"fileName", "Key.jar"}}; }, nullptr, {"plugins", "backups"},
       [](const Site& site) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder / "plugins" / "Key.jar")));
         EXPECT_TRUE(fs::exists(site.folder / "plugins" / "Essentials.jar"));
         EXPECT_FALSE(holds_anywhere(site.folder, "private key"));  // the backup keeps the link as the link
       }},

      // ---- the market's lock ----
      {"the market lock as a link to a login token", [](Site& site) {
         fs::create_symlink(site.outside / "token.yml", site.folder / kLock);
       }, "list_market_installed", nullptr, lock_refused, {}, nullptr},
      {"the market lock as a link to /dev/zero, an item removed",
       [](Site& site) { fs::create_symlink("/dev/zero", site.folder / kLock); }, "remove_market_item",
       [](const Site&) { return json{{"projectId", "alpha"}}; }, lock_refused, {"backups"},
       [](const Site& site) { EXPECT_EQ(fs::read_symlink(site.folder / kLock), "/dev/zero"); }},
      {"the market lock as a FIFO",
       [](Site& site) { ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / kLock)); }, "list_market_installed",
       nullptr, [](const Site& site) { return std::vector<std::string>{special_refused(path_of(site, kLock))}; }, {},
       nullptr},
  };
}

TEST_P(HostileContentTest, NothingOutsideTheServerFolderIsTouched) {
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) {
    // The folder outside is the user's home.
    const testing_support::ScopedEnv home("HOME", (home_.root() / fmt::format("outside-{}", n)).string());
    run(table[n], n);
  }
}

}  // namespace
