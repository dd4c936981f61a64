#pragma once

// The harness of the hostile-folder tables: a server folder the program did not make (adopted
// through the creation form's folder field, or named in an imported servers.json) may hold links to
// anything of the user's, special files and planted records. Each row is planted in a real folder,
// and one command the user (or the dashboard, unasked) runs meets it: the answer comes within 5 s, a
// refusal names the item in Korean, nothing in the folder outside changes, and the server's own data
// stays whole. Every table runs twice: with openat2's own confinement, and with the walk of one
// component at a time that takes its place on systems without it (HOSTILE_FOLDER_SUITE).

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

namespace hostile {

namespace fs = std::filesystem;
using nlohmann::json;
using storage_test::make_special_file;
using storage_test::SpecialFile;
using testing_support::same_tree;
using testing_support::snapshot_tree;
using testing_support::Tree;

inline constexpr auto kAnswerLimit = std::chrono::seconds(5);
inline constexpr const char* kSafetyCopy = "backups/pre-restore/full-pre-restore-1740865400000";
inline constexpr const char* kStaged = ".folder-1740865500000-restore";
inline const std::string kSecret = "secret-login-token-7f3a";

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

inline void write(const fs::path& path, std::string_view bytes) { testing_support::write_file(path, bytes); }

// A file of `size` bytes that takes no disk (its bytes are a hole).
inline void sparse(const fs::path& path, std::uintmax_t size) {
  write(path, "");
  fs::resize_file(path, size);
}

inline json identity_of(const fs::path& folder) {
  auto identity = platform::file_identity(folder);
  return {{"serverDevice", identity ? identity->device : 0}, {"serverInode", identity ? identity->inode : 0}};
}

// A journal of the sound shape for `site`'s folder, in the data folder.
inline void plant_data_journal(const Site& site, json journal) {
  journal.update(identity_of(site.folder));
  journal["serverFolder"] = site.folder.string();
  write(site.data_journal, journal.dump(2));
}

// The world a row picks for an import, beside the server folders.
inline fs::path save_of(const Site& site) { return site.folder.parent_path() / fmt::format("save-{}", site.id); }
inline json import_args(const Site& site) { return {{"sourcePath", save_of(site).string()}}; }

// The world kept elsewhere, its folder a link.
inline constexpr const char* kLinkedLevel = "server.properties의 level-name 값이 안전하지 않습니다: world은(는) 월드 폴더가 아닙니다.";

inline void link_world(Site& site) {
  fs::remove_all(site.folder / "world");
  fs::create_symlink(site.outside / "world-elsewhere", site.folder / "world");
}

inline std::string path_of(const Site& site, const std::string& relative) { return (site.folder / relative).string(); }
inline std::string link_refused(const std::string& path) { return "링크는 따라가지 않습니다: " + path; }
inline std::string special_refused(const std::string& path) {
  return "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: " + path;
}

// Whether any file below `folder` holds `bytes` (links not followed).
inline bool holds_anywhere(const fs::path& folder, const std::string& bytes) {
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

}  // namespace hostile

// A fixture of its own for one file's table, run in both resolution modes.
#define HOSTILE_FOLDER_SUITE(Fixture)                                                              \
  class Fixture : public ::hostile::HostileFolderTest {};                                          \
  INSTANTIATE_TEST_SUITE_P(Resolution, Fixture, ::testing::Values(false, true),                   \
                           [](const ::testing::TestParamInfo<bool>& info) {                        \
                             return info.param ? "ComponentWalk" : "Openat2";                      \
                           })
