// A full deletion of a server made straight in a folder of the user's own (a record of an earlier
// version, or one imported): the server's items go, each link among them as the link; the user's
// files, links and special files stay, none read or followed.

#include <set>
#include <string>

#include "commands/storage/hostile_folder.h"

namespace {

using namespace hostile;
using nlohmann::json;

HOSTILE_FOLDER_SUITE(HostileDeletion);

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

std::vector<Row> rows() {
  const auto delete_files = [](const Site&) { return json{{"deleteFiles", true}}; };
  return {
      {"a full deletion among the user's files, links and a FIFO",
       [](Site& site) {
         write(site.folder / "core.json", "{}");  // a marker of a server folder
         write(site.folder / "notes.txt", "the user's notes");
         fs::create_symlink(site.outside / "Documents", site.folder / "Photos");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "pipe"));
         // Server's names that are links: they go as the links, nothing they lead to is touched.
         fs::remove_all(site.folder / "plugins");
         fs::create_symlink(site.outside / "plugins-elsewhere", site.folder / "plugins");
         fs::create_symlink(site.outside / ".config", site.folder / "logs");
       },
       "delete_server", delete_files, nullptr, {},
       [](const Site& site) {
         EXPECT_EQ(names_in(site.folder), (std::set<std::string>{"Photos", "notes.txt", "pipe", "fake-server.script"}));
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(site.folder / "Photos")));
       }},
      {"a full deletion whose server.properties is a FIFO",
       [](Site& site) {
         write(site.folder / "core.json", "{}");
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
         write(site.folder / "server.properties", "level-name=../outside\n");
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

}  // namespace
