// Content folders a user linked elsewhere, met by every step that works in them: an adoption, the
// recommended mods' install, a plugin added, a mod and a plugin removed, the market's install and
// removal. Each link leads into a fake home: its keys, its autostart folder, its documents, its
// desktop by the desktop's Korean name, a mods folder shared from the documents, the folder above
// the server, the home itself and another server's folder. Only the shared mods folder is followed;
// every other link is refused at every step (and left as it is at an adoption, which says so).
// Afterwards the home holds what it held but for the names the step changed, and nothing of a
// target stands in the server's backups but those names.

#include "commands/storage/hostile_folder.h"

#include "commands/storage/registry.h"
#include "support/recommended_mods_stand_in.h"
#include "support/scoped_env.h"

namespace {

using hostile::json;
using hostile::link_refused;
using hostile::path_of;
using hostile::Site;
using hostile::write;
using testing_support::same_tree;
using testing_support::snapshot_tree;
using testing_support::Tree;
namespace fs = std::filesystem;

constexpr const char* kRefusedNotice = "링크는 따라가지 않습니다: mods. 링크를 지우고 실제 폴더로 바꾸면 사용할 수 있습니다.";
// What each target holds before a step: names the steps write or remove, each with a text that
// tells the target and the name apart wherever a copy of it lands.
const std::vector<std::string> kPlanted = {"Old.jar", "Demo.jar", "alpha-old.jar", "fabric-api.jar"};

fs::path home_of(const Site& site) { return site.outside; }

struct Target {
  const char* name;
  std::function<fs::path(const Site&)> folder;  // where the link leads
  bool relative_up = false;                     // the link is written as ".."
  bool followed = false;
};

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"the keys", [](const Site& s) { return home_of(s) / ".ssh"; }},
      {"the autostart folder", [](const Site& s) { return home_of(s) / ".config" / "autostart"; }},
      {"the documents", [](const Site& s) { return home_of(s) / "Documents"; }},
      {"the desktop", [](const Site& s) { return home_of(s) / "바탕화면"; }},
      {"a shared mods folder", [](const Site& s) { return home_of(s) / "Documents" / "shared-mods"; }, false, true},
      {"the folder above", [](const Site& s) { return s.folder.parent_path(); }, true},
      {"the home", [](const Site& s) { return home_of(s); }},
      {"another server's folder", [](const Site& s) { return s.folder.parent_path() / ("other-" + s.id); }},
  };
  return all;
}

std::string marker(const Target& target, const std::string& name) { return fmt::format("{}:{}", target.name, name); }

struct Step {
  const char* name;
  std::string command;
  std::function<json(const Site&, const fs::path& adopted)> args;  // besides "serverId"
  const char* link;                 // the content folder the step refuses by its link
  std::set<std::string> changed;    // the target's names the step writes or removes when it follows
  bool adoption = false;
};

const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      {"an adoption", "create_server",
       [](const Site&, const fs::path& adopted) {
         return json{{"request",
                      {{"name", "Adopted"}, {"folderPath", adopted.string()}, {"minecraftVersion", "1.20.1"}, {"core", "forge"},
                       {"ramMb", 1024}, {"port", 25570}, {"eulaAccepted", true}, {"installRecommendedMods", false}}}};
       },
       "mods", {}, true},
      {"the recommended mods' install", "install_mods", nullptr, "mods",
       {"fabric-api.jar", "jade.jar", "lithium.jar", "ferrite-core.jar", "spark.jar", "P_cloth.jar", "pinned.jar"}},
      {"a plugin added", "add_plugin_file",
       [](const Site&, const fs::path&) {
         json bytes = json::array();
         for (unsigned char c : testing_support::small_jar("demo")) bytes.push_back(c);
         return json{{"fileName", "Demo.jar"}, {"bytes", bytes}};
       },
       "plugins", {"Demo.jar"}},
      {"a plugin removed", "remove_plugin", [](const Site&, const fs::path&) { return json{{"fileName", "Old.jar"}}; },
       "plugins", {"Old.jar"}},
      {"a mod removed", "remove_mod", [](const Site&, const fs::path&) { return json{{"fileName", "Old.jar"}}; }, "mods",
       {"Old.jar"}},
      {"the market's install", "install_market_item",
       [](const Site&, const fs::path&) { return json{{"projectId", "alpha"}}; }, "mods", {"alpha-old.jar", "alpha.jar"}},
      {"the market's removal", "remove_market_item",
       [](const Site&, const fs::path&) { return json{{"projectId", "alpha"}}; }, "mods", {"alpha-old.jar"}},
  };
  return all;
}

const Step& step_named(std::string_view name) {
  return *std::ranges::find_if(steps(), [&](const Step& step) { return step.name == name; });
}

// The lock of a market item installed earlier as alpha-old.jar.
std::string market_lock() {
  const json item = {{"projectId", "alpha"},  {"title", "Alpha"},      {"versionId", "alpha-v1"},
                     {"versionNumber", "1"},  {"fileName", "alpha-old.jar"}, {"sha512", std::string(128, '0')},
                     {"loader", "fabric"},    {"kind", "mod"},         {"required", false},
                     {"installedAt", "2025-01-01T00:00:00+00:00"}};
  return json{{"minecraftVersion", "1.20.1"}, {"core", "fabric"}, {"kind", "mod"}, {"items", json::array({item})}}.dump(2);
}

class HostileLinkedContentTest : public hostile::HostileFolderTest {
 protected:
  // The fake home beyond what every site's outside holds: the desktop's names, a desktop, a shared
  // mods folder with a large archive and a repository, and the planted names in every target.
  void plant_home(const Site& site) {
    const fs::path home = home_of(site);
    write(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    write(home / ".config" / "autostart" / "start.desktop", "[Desktop Entry]\nExec=true\n");
    write(home / "바탕화면" / "memo.txt", "the user's memo");
    write(home / "Documents" / "shared-mods" / ".git" / "HEAD", "ref: refs/heads/main\n");
    write(home / "Documents" / "shared-mods" / "modpack-archive.zip", "the shared archive");
    fs::resize_file(home / "Documents" / "shared-mods" / "modpack-archive.zip", 20u << 20);
    for (const Target& target : targets()) {
      for (const std::string& name : kPlanted) write(target.folder(site) / name, marker(target, name));
    }
    // Another server, registered: its folder is no place for this one's content.
    ServerInstance other = storage::find_server_by_id(site.id).value();
    other.id = "other-" + site.id;
    other.path = (site.folder.parent_path() / other.id).string();
    ASSERT_TRUE(storage::upsert_server(other));
  }

  // The folder the step works in (the server's, or a folder to adopt) with its content folders
  // linked to the target.
  fs::path plant(Site& site, const Target& target, const Step& step) {
    plant_home(site);
    ServerInstance fabric = storage::find_server_by_id(site.id).value();
    fabric.core = "fabric";
    fabric.coreDisplayName = "Fabric";
    EXPECT_TRUE(storage::upsert_server(fabric));
    write(site.folder / "quellorin-market-lock.json", market_lock());
    fs::path folder = site.folder;
    if (step.adoption) {
      folder = site.folder.parent_path() / ("adopt-" + site.id);
      write(folder / "server.properties", "server-port=25571\nlevel-name=world\n");
      write(folder / "eula.txt", "eula=true\n");
      write(folder / "world" / "level.dat", "the owner's world");
    }
    fs::remove_all(folder / step.link);
    fs::create_directory_symlink(target.relative_up ? fs::path("..") : target.folder(site), folder / step.link);
    return folder;
  }

  void run_step(const Target& target, const Step& step, std::size_t n) {
    SCOPED_TRACE(fmt::format("{} into {}", step.name, target.name));
    const testing_support::ScopedEnv home("HOME", (home_.root() / fmt::format("outside-{}", n)).string());
    Site site = make_site(n);
    const fs::path folder = plant(site, target, step);
    const fs::path place = target.folder(site);
    const Tree home_before = snapshot_tree(home_of(site));

    json args = step.args ? step.args(site, folder) : json::object();
    if (!step.adoption) args["serverId"] = site.id;
    const dispatch::Reply reply = app_.invoke(step.command, args.dump(), hostile::kAnswerLimit);

    const std::set<std::string> changed = target.followed ? step.changed : std::set<std::string>{};
    if (step.adoption) {
      ASSERT_TRUE(reply) << reply.error();
      const std::string message = json::parse(*reply)["message"];
      EXPECT_EQ(message.find(kRefusedNotice) != std::string::npos, !target.followed) << message;
    } else if (target.followed) {
      EXPECT_TRUE(reply) << reply.error();
    } else {
      ASSERT_FALSE(reply) << *reply;
      EXPECT_NE(reply.error().find(link_refused(path_of(site, step.link))), std::string::npos) << reply.error();
    }
    EXPECT_EQ(fs::read_symlink(folder / step.link), target.relative_up ? fs::path("..") : place);

    // The home as it was, but for the names the step changed in the target; the target's planted
    // names as well where it lies outside the home.
    auto without_changed = [&](Tree tree) {
      const std::string prefix = place.lexically_relative(home_of(site)).generic_string();
      for (const std::string& name : changed) tree.erase(prefix == "." ? name : prefix + "/" + name);
      return tree;
    };
    EXPECT_TRUE(same_tree(without_changed(home_before), without_changed(snapshot_tree(home_of(site)))));
    for (const std::string& name : kPlanted) {
      if (!changed.contains(name)) {
        EXPECT_EQ(testing_support::read_file(place / name), marker(target, name)) << name;
      }
    }
    // Nothing of a target in the folder's backups but the names the step changed, each as it was.
    std::string bytes;
    for (const auto& [path, entry] : snapshot_tree(folder)) {
      if (entry.type == 'f') bytes += entry.content + '\n';
    }
    for (const Target& any : targets()) {
      for (const std::string& name : kPlanted) {
        const bool kept = &any == &target && changed.contains(name);
        EXPECT_EQ(bytes.find(marker(any, name)) != std::string::npos, kept) << marker(any, name);
      }
    }
    EXPECT_EQ(bytes.find("the shared archive"), std::string::npos);
    EXPECT_EQ(bytes.find("ref: refs/heads/main"), std::string::npos);
  }

  // Each of the steps named, into each target, on a fresh site.
  void run_steps(std::initializer_list<std::string_view> names) {
    const testing_support::ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);
    std::size_t n = 0;
    for (const Step& step : steps()) {
      if (std::ranges::find(names, std::string_view(step.name)) == names.end()) continue;
      for (const Target& target : targets()) run_step(target, step, n++);
    }
    EXPECT_EQ(n, names.size() * targets().size());
  }

  testing_support::ModrinthMods stand_in_;
};

TEST_P(HostileLinkedContentTest, AtAnAdoption) { run_steps({"an adoption"}); }

TEST_P(HostileLinkedContentTest, AtTheRecommendedModsInstall) { run_steps({"the recommended mods' install"}); }

TEST_P(HostileLinkedContentTest, AtAnAddOrARemoval) { run_steps({"a plugin added", "a plugin removed", "a mod removed"}); }

TEST_P(HostileLinkedContentTest, AtTheMarketsChange) {
  // The market's alpha, in a newer file than the one its lock records.
  auto file = stand_in_.modrinth.serve_file("/data/alpha/alpha-v2/alpha.jar", testing_support::mod_jar("alpha"));
  stand_in_.modrinth.publish(testing_support::modrinth_project("alpha", "Alpha"),
                             json::array({testing_support::modrinth_version("alpha-v2", "alpha",
                                                                            json::array({testing_support::modrinth_file(file, "alpha.jar")}),
                                                                            json::array(), "1.20.1", {"fabric"})}));
  run_steps({"the market's install", "the market's removal"});
}


// A change that fails inside a shared folder puts back only what it changed there: the market's
// install of alpha (its earlier file removed, its new one written) fails at its dependency's
// digest, the recommended mods' install (Fabric API's file replaced, Jade's added) at a mod with no
// Fabric build. The folder's large archive and its repository are never copied, and the
// transaction holds the one file each replaced.
TEST_P(HostileLinkedContentTest, AFailedChangeInASharedFolderPutsBackOnlyWhatItChanged) {
  const Target& shared = *std::ranges::find_if(targets(), &Target::followed);
  auto serve = [&](const std::string& id, const std::string& file_name, const json& dependencies, const std::string& bytes) {
    auto file = stand_in_.modrinth.serve_file("/data/" + id + "/" + id + "-v2/" + file_name, bytes);
    json version = testing_support::modrinth_version(id + "-v2", id, json::array({testing_support::modrinth_file(file, file_name)}),
                                                     dependencies, "1.20.1", {"fabric"});
    stand_in_.modrinth.publish(testing_support::modrinth_project(id, "Title " + id), json::array({version}));
  };
  serve("beta", "beta.jar", json::array(), testing_support::mod_jar("beta"));
  serve("alpha", "alpha.jar", json::array({testing_support::modrinth_dependency("beta", nullptr)}), testing_support::mod_jar("alpha"));
  stand_in_.modrinth.cdn.route("GET", "/data/beta/beta-v2/beta.jar",
                               testing_support::text_reply(testing_support::mod_jar("other"), "application/java-archive"));
  stand_in_.modrinth.api.route("GET", "/v2/project/lithium/version", testing_support::json_reply("[]"));
  const testing_support::ScopedEnv config_home("XDG_CONFIG_HOME", std::nullopt);

  const struct {
    const Step& step;
    std::string answer;
    fs::path transactions;   // below the server folder
    std::string copy;        // the content's copy in a transaction folder
    std::string replaced;
  } cases[] = {
      {step_named("the market's install"), "마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: Title beta SHA-512 검증에 실패해 설치하지 않았습니다.",
       fs::path("backups") / "market", "content", "alpha-old.jar"},
      {step_named("the recommended mods' install"), "추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: Lithium의 서버용 Fabric 파일을 찾지 못했습니다.",
       fs::path("backups") / "mods", "mods", "fabric-api.jar"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.name);
    const testing_support::ScopedEnv home("HOME", (home_.root() / fmt::format("outside-{}", n)).string());
    Site site = make_site(n++);
    plant(site, shared, c.step);
    const Tree before = snapshot_tree(home_of(site));
    json args = c.step.args ? c.step.args(site, site.folder) : json::object();
    args["serverId"] = site.id;
    const dispatch::Reply reply = app_.invoke(c.step.command, args.dump(), hostile::kAnswerLimit);
    ASSERT_FALSE(reply) << *reply;
    EXPECT_EQ(reply.error(), c.answer);
    EXPECT_TRUE(same_tree(before, snapshot_tree(home_of(site))));
    EXPECT_EQ(fs::read_symlink(site.folder / "mods"), shared.folder(site));
    std::vector<fs::path> transactions;
    for (const auto& entry : fs::directory_iterator(site.folder / c.transactions)) transactions.push_back(entry.path());
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(snapshot_tree(transactions[0] / c.copy), testing_support::tree_of_files({{c.replaced, marker(shared, c.replaced)}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Resolution, HostileLinkedContentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
