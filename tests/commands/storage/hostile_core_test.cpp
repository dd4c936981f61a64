// The core JAR's commands on a server folder the program did not make (adopted, or unpacked from
// a tar or zip that carries links): a kept-JAR folder that is a link to the user's downloads, a
// link among the kept JARs, "server.jar" itself a link, "backups" a link. Each command answers
// within 5 s, a refusal names the item, nothing outside the folder changes, and no link is
// written through or put in as "server.jar". Both resolutions of the folder layer run the table.

#include <fmt/format.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../core/core_files.h"
#include "platform/folder_handle.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::same_tree;
using testing_support::snapshot_tree;

constexpr auto kAnswerLimit = std::chrono::seconds(5);
const std::string kOldJar = core_test::valid_jar("old");
const std::string kKeptJar = core_test::valid_jar("kept");
const std::string kNewJar = core_test::valid_jar("new");

struct Site {
  std::string id;
  fs::path folder, outside;
};

struct Row {
  const char* name;
  std::function<void(const Site&)> plant;
  std::string command;
  // Texts the answer holds; none: the command succeeds.
  std::function<std::vector<std::string>(const Site&)> answer;
  std::function<void(const Site&)> check;  // what else holds afterwards
};

std::string link_refused(const fs::path& path) { return "링크는 따라가지 않습니다: " + path.string(); }
void write(const fs::path& path, std::string_view bytes) { testing_support::write_file(path, bytes); }
std::string read(const fs::path& path) { return testing_support::read_file(path); }

// A kept JAR's folder that is a link to the downloads, where the newest file is no JAR of the
// server's at all.
void link_kept_jars_to_downloads(const Site& site) {
  fs::remove_all(site.folder / "backups" / "jars");
  fs::create_symlink(site.outside / "Downloads", site.folder / "backups" / "jars");
}

void link_server_jar(const Site& site) {
  fs::remove(site.folder / "server.jar");
  fs::create_symlink(site.outside / "tool.jar", site.folder / "server.jar");
}

class HostileCoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::walk_components(GetParam()); }
  void TearDown() override { platform::walk_components(false); }

  // A Paper server "c{n}" the program manages, with one kept JAR, and the user's files outside.
  Site make_site(std::size_t n) {
    testing_support::ServerOptions options;
    options.minecraft_version = "1.20.1";
    options.jar_file = std::nullopt;
    const ServerInstance server = home_.add_server(fmt::format("c{}", n), "done\n", options);
    Site site{server.id, server.path, home_.root() / fmt::format("outside-{}", n)};
    write(site.folder / "server.jar", kOldJar);
    write(site.folder / "core.json", core_test::managed_core_json("paper", 495, "1.20.1"));
    write(site.folder / "backups" / "jars" / "20250301-214400-server.jar", kKeptJar);
    write(site.outside / "Downloads" / "statement.pdf", "%PDF-1.7 the user's statement");
    write(site.outside / ".ssh" / "id_ed25519", "private key");
    write(site.outside / "tool.jar", "a JAR of the user's own");
    return site;
  }

  void run(const Row& row, std::size_t n) {
    SCOPED_TRACE(fmt::format("{} ({})", row.name, row.command));
    const Site site = make_site(n);
    row.plant(site);
    const testing_support::Tree outside = snapshot_tree(site.outside);
    const auto started = std::chrono::steady_clock::now();
    const dispatch::Reply reply = app_.invoke(row.command, json{{"serverId", site.id}}.dump(), kAnswerLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kAnswerLimit);
    const std::vector<std::string> texts = row.answer ? row.answer(site) : std::vector<std::string>{};
    if (texts.empty()) {
      EXPECT_TRUE(reply) << reply.error();
    } else {
      ASSERT_FALSE(reply) << *reply;
      for (const std::string& text : texts) {
        EXPECT_NE(reply.error().find(text), std::string::npos) << reply.error() << "\n  lacks: " << text;
      }
    }
    EXPECT_TRUE(same_tree(outside, snapshot_tree(site.outside))) << "something outside changed";
    if (row.check) row.check(site);
  }

  testing_support::RuntimeHome home_;
  testing_support::TestApp app_;
  testing_support::CoreServices services_;
};

// "server.jar" is the old JAR still, and no temporary file of a swap stays beside it.
void jar_untouched(const Site& site) {
  EXPECT_FALSE(fs::is_symlink(site.folder / "server.jar"));
  EXPECT_EQ(read(site.folder / "server.jar"), kOldJar);
  for (const char* left : {".server.jar.quellorin-restore", ".server.jar.quellorin-download", "server.quellorin-previous"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder / left))) << left;
  }
}

std::vector<Row> rows() {
  return {
      {"a rollback through a kept-JAR folder linked to the downloads", link_kept_jars_to_downloads, "rollback_core",
       [](const Site& site) { return std::vector<std::string>{link_refused(site.folder / "backups" / "jars")}; },
       jar_untouched},
      {"a rollback whose newest kept JAR is a link to a key",
       [](const Site& site) {
         const fs::path link = site.folder / "backups" / "jars" / "20250302-000000-server.jar";
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", link);
         // Its own time is the newest, as an unpacked archive would give it.
         struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
       },
       "rollback_core",
       [](const Site& site) {
         return std::vector<std::string>{link_refused(site.folder / "backups" / "jars" / "20250302-000000-server.jar")};
       },
       [](const Site& site) {
         jar_untouched(site);
         // Refused before anything was kept: no "jar" backup of the JAR in place.
         for (const auto& entry : fs::directory_iterator(site.folder / "backups" / "jars")) {
           EXPECT_FALSE(entry.path().filename().string().starts_with("jar-")) << entry.path();
         }
       }},
      {"a rollback over a server.jar that is a link", link_server_jar, "rollback_core", nullptr,
       [](const Site& site) {
         EXPECT_FALSE(fs::is_symlink(site.folder / "server.jar"));
         EXPECT_EQ(read(site.folder / "server.jar"), kKeptJar);
         // The replaced JAR is kept as the link it was, never read through.
         bool kept_link = false;
         for (const auto& entry : fs::directory_iterator(site.folder / "backups" / "jars")) {
           if (!entry.path().filename().string().starts_with("jar-")) continue;
           kept_link = fs::is_symlink(entry.path() / "server.jar") &&
                       fs::read_symlink(entry.path() / "server.jar") == site.outside / "tool.jar";
         }
         EXPECT_TRUE(kept_link);
       }},
      {"an update over a server.jar that is a link", link_server_jar, "update_core", nullptr,
       [](const Site& site) {
         EXPECT_FALSE(fs::is_symlink(site.folder / "server.jar"));
         EXPECT_EQ(read(site.folder / "server.jar"), kNewJar);
         EXPECT_FALSE(fs::exists(fs::symlink_status(site.folder / "server.quellorin-previous")));
       }},
      {"an update with backups linked to the downloads",
       [](const Site& site) {
         fs::rename(site.folder / "backups", site.outside / "backups-moved");
         fs::create_symlink(site.outside / "Downloads", site.folder / "backups");
       },
       "update_core", [](const Site& site) { return std::vector<std::string>{link_refused(site.folder / "backups" / "jars")}; },
       jar_untouched},
      {"a rollback with backups linked to the downloads",
       [](const Site& site) {
         fs::rename(site.folder / "backups", site.outside / "backups-moved");
         fs::create_symlink(site.outside, site.folder / "backups");
         write(site.outside / "jars" / "20260101-000000-server.jar", "a planted file");
       },
       "rollback_core",
       [](const Site& site) { return std::vector<std::string>{link_refused(site.folder / "backups" / "jars")}; },
       jar_untouched},
  };
}

TEST_P(HostileCoreTest, CoreCommandsNeitherFollowNorInstallALink) {
  testing_support::route_paper_build(services_.server, "paper", "1.20.1", 496, kNewJar);
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

INSTANTIATE_TEST_SUITE_P(Resolution, HostileCoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
