/*
 * Runs server creation against real folders below a temporary root and checks the outcome in three
 * places: the returned record or error text, the files on disk, and the registry. A test adjusts a
 * valid request, hands it to the creation call and reads back what was written; a refused or
 * failed one is also checked for what it must leave alone. The first half covers new folders, name
 * and folder collisions, failures at each step and the choice of Java. The second half covers
 * folders that already hold something, which are either adopted in place or given the server in a
 * sub-folder. Tests that need a core download set up CoreServices and its routes before they
 * create, and the last test goes on to launch the adopted server.
 */
#include "commands/core/server_creation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/server/java.h"
#include "commands/server/server_deletion.h"
#include "commands/storage/registry.h"
#include "core_files.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"

namespace core {
namespace {

using namespace storage_test;
using nlohmann::json;

// Success gives an empty string, so a request that wrongly passes shows up as a text mismatch.
// Calling error() on a result that holds a value would be undefined behaviour.
std::string error_of(const auto& result) { return result ? "" : result.error(); }

// Shares one application object between the calls of a test, along with the base fixture's root_
// and home_. Names, folders and records pile up within a test, which the uniqueness checks rely
// on.
class ServerCreation : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    // Comes after the base set-up and before the body of the test, so no creation runs ahead of
    // it.
    skip_migration();
  }

  // A request that passes validation as it stands, so a test changes just the field it is about.
  // No folder is set, which places the server under servers_dir() by its name. Forge is the
  // default core because its creation finishes here without a server.jar and without routes for a
  // download.
  static CreateServerRequest request(std::string core = "forge", std::string name = "Survival") {
    CreateServerRequest r;
    r.name = std::move(name);
    r.minecraftVersion = "1.20.4";
    r.core = std::move(core);
    r.ramMb = 2048;
    r.port = 25570;
    r.eulaAccepted = true;
    return r;
  }

  // Gives the bare record. Tests that also check the notice to the user call
  // create_server_reporting() directly, whose result holds the record as `server` and the text as
  // `message`.
  std::expected<ServerInstance, std::string> create(const CreateServerRequest& r) { return create_server(app.app, r); }

  // value() throws when loading failed, so an unreadable registry fails the test and can't pass
  // for an empty one.
  std::vector<ServerInstance> registry_records() const { return storage::load_servers().value(); }

  // Everything below the data home, for "nothing was written".
  std::vector<fs::path> entries_under(const fs::path& root) const {
    std::vector<fs::path> found;
    std::error_code ec;
    // A root that does not exist counts as empty; the iterator below would throw on it.
    if (!fs::exists(root, ec)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(entry.path());
    return found;
  }

  testing_support::TestApp app;
};

// The full result of a plain creation. The name is trimmed before it is used, so "  My Server  "
// gives the folder and the record name "My Server".
TEST_F(ServerCreation, ForgeServerGetsItsFolderFilesAndTheFirstPlaceInTheRegistry) {
  // An older record has to be there first, or the new one's place at the front could not be told
  // from being the only one.
  ASSERT_TRUE(storage::upsert_server(sample_server("older", "Older", (root_ / "older").string())));
  auto created = create(request("forge", "  My Server  "));
  ASSERT_TRUE(created) << created.error();

  const fs::path folder = servers_dir() / "My Server";
  EXPECT_EQ(created->path, folder.string());
  EXPECT_EQ(created->name, "My Server");
  // regex_match needs the whole id to fit: the name in lower case with a hyphen for its space,
  // then exactly thirteen digits. Only the shape of the digits is checked.
  EXPECT_TRUE(std::regex_match(created->id, std::regex("my-server-\\d{13}"))) << created->id;
  EXPECT_EQ(created->minecraftVersion, "1.20.4");
  EXPECT_EQ(created->core, "forge");
  EXPECT_EQ(created->coreDisplayName, "Forge");
  EXPECT_EQ(created->ramMb, 2048u);
  EXPECT_EQ(created->port, 25570);
  EXPECT_EQ(created->status, "stopped");
  EXPECT_FALSE(created->lastStartedAt);
  EXPECT_FALSE(created->autoUpdate);
  EXPECT_TRUE(created->updateNotifications);

  for (const char* file : {"server.properties", "eula.txt", "runtime.json", "start.bat", "core.json"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(folder / file));
  }
  // The backup folders are made for plugins as well as mods, although a Forge server has only a
  // mods folder of its own, as the next check shows.
  for (const char* sub : {"logs", "mods", "backups/jars", "backups/mods", "backups/plugins", "backups/worlds"})
    EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
  EXPECT_FALSE(fs::exists(folder / "plugins"));
  EXPECT_FALSE(fs::exists(folder / "server.jar"));
  // The port is the very first entry of a newly made server.properties.
  EXPECT_TRUE(read_text(folder / "server.properties").starts_with("server-port=25570"));
  core_test::expect_unmanaged_core_json(folder, "forge", "Forge", "1.20.4", "installer");

  json runtime = json::parse(read_text(folder / "runtime.json"));
  EXPECT_EQ(runtime["ramMb"], 2048);
  EXPECT_EQ(runtime["port"], 25570);
  EXPECT_EQ(runtime["encoding"], "UTF-8");
  EXPECT_EQ(runtime["jarName"], "server.jar");
  EXPECT_EQ(runtime["nogui"], true);
  EXPECT_EQ(runtime["extraArgs"], "");
  EXPECT_EQ(runtime["preTouchMemory"], true);
  // The same Java (or none) in the launch settings and in the record.
  if (created->javaPath) {
    EXPECT_EQ(runtime["javaPath"], *created->javaPath);
  } else {
    EXPECT_TRUE(runtime["javaPath"].is_null());
  }

  auto records = registry_records();
  ASSERT_EQ(records.size(), 2u);
  // Compares whole records, so the caller gets exactly what was stored, and the new server stands
  // before the older one.
  EXPECT_EQ(records[0], *created);
  EXPECT_EQ(records[1].id, "older");
}

// Validation comes before the first write: a refused request must leave the data home and the
// chosen folder as they were.
TEST_F(ServerCreation, RefusedRequestsTouchNothing) {
  struct Case {
    const char* name;
    CreateServerRequest request;
    std::string text;
  };
  std::vector<Case> cases;
  // Each case starts from a valid Paper request with a chosen folder and applies one change, so
  // the expected text can only come from that change. The folder does not exist yet, which makes a
  // premature write visible.
  auto add = [&](const char* name, auto change, std::string text) {
    CreateServerRequest r = request("paper");
    r.folderPath = (root_ / "chosen").string();
    change(r);
    cases.push_back({name, r, std::move(text)});
  };
  // Both the EULA and the RAM are wrong here. Expecting the EULA text pins the order of the
  // checks: consent is looked at before the RAM range.
  add("eula", [](auto& r) { r.eulaAccepted = false; r.ramMb = 1; }, "Minecraft EULA 동의가 필요합니다.");
  add("ram 511", [](auto& r) { r.ramMb = 511; }, "RAM은 512MB부터 131072MB 사이로 설정하세요.");
  add("ram 131073", [](auto& r) { r.ramMb = 131073; }, "RAM은 512MB부터 131072MB 사이로 설정하세요.");
  add("port 0", [](auto& r) { r.port = 0; }, "서버 포트는 1부터 65535 사이로 설정하세요.");
  // Taken once, ahead of the loop, so something left behind by one case would still show in the
  // cases after it.
  const auto before = entries_under(home_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(create(c.request)), c.text);
    EXPECT_EQ(entries_under(home_), before);
    EXPECT_FALSE(fs::exists(root_ / "chosen"));
  }
  // The limits themselves pass.
  for (std::uint32_t ram : {512u, 131072u}) {
    // The range is inclusive at both ends: 511 and 131073 are refused above, 512 and 131072 pass.
    // Both requests also carry port 65535, the highest one accepted. The RAM in the name gives
    // each server a folder of its own.
    CreateServerRequest r = request("forge", fmt::format("ram {}", ram));
    r.ramMb = ram;
    r.port = 65535;
    EXPECT_TRUE(create(r)) << ram;
  }
}

TEST_F(ServerCreation, NamesAreMadeUniqueAndBlankNamesAndFoldersTakeTheDefaults) {
  // Whitespace alone, tab included, counts as no name, and a folder path of spaces counts as no
  // folder. Sending the same request twice then makes the default name collide with itself.
  CreateServerRequest blank = request("neoforge", " \t ");
  blank.folderPath = "   ";
  auto first = create(blank);
  auto second = create(blank);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "Minecraft 서버");
  EXPECT_EQ(first->path, (servers_dir() / "Minecraft 서버").string());
  // The suffix goes on the name and the default folder alike, so the two stay in step: "Minecraft
  // 서버" first, then "Minecraft 서버(1)".
  EXPECT_EQ(second->name, "Minecraft 서버(1)");
  EXPECT_EQ(second->path, (servers_dir() / "Minecraft 서버(1)").string());
  // Only the Latin part of the name reaches the id. The Korean part drops out without leaving a
  // second hyphen.
  EXPECT_TRUE(std::regex_match(first->id, std::regex("minecraft-\\d{13}")));

  // A chosen folder keeps the path as sent; only the name is made unique.
  CreateServerRequest chosen = request("forge", "Minecraft 서버");
  chosen.folderPath = (root_ / "mine").string();
  auto third = create(chosen);
  ASSERT_TRUE(third) << third.error();
  // The count goes on from the two names already taken even though this server's folder lies
  // elsewhere, so a name stays unique whatever folder was chosen.
  EXPECT_EQ(third->name, "Minecraft 서버(2)");
  EXPECT_EQ(third->path, (root_ / "mine").string());
  EXPECT_EQ(registry_records().size(), 3u);
}

TEST_F(ServerCreation, AHomeFolderPathIsExpandedAndARelativeOneRefusedBeforeAnythingIsWritten) {
  // Points the home at a folder below the test root for the length of the test, so "~/" expands to
  // a place the test owns.
  testing_support::ScopedEnv home("HOME", (root_ / "home").string());
  CreateServerRequest tilde = request("forge", "Tilde");
  tilde.folderPath = "~/MinecraftServers/survival";
  auto made = create(tilde);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->path, (root_ / "home" / "MinecraftServers" / "survival").string());
  EXPECT_TRUE(fs::exists(root_ / "home" / "MinecraftServers" / "survival" / "eula.txt"));

  const fs::path start = fs::current_path();
  // Only "~/" stands for the home: "~other/" and "~survival" are refused like any relative path. A
  // Windows path has no leading slash, so it is a relative one here too.
  for (std::string typed : {"survival", "./survival", "~other/survival", "~survival", "C:\\MinecraftServers\\survival"}) {
    SCOPED_TRACE(typed);
    CreateServerRequest r = request("forge", "Relative");
    r.folderPath = typed;
    EXPECT_EQ(error_of(create(r)), "서버 폴더는 /로 시작하는 전체 경로나 ~/로 시작하는 홈 폴더 경로로 입력해 주세요.");
    // A relative path would be resolved against the working directory, so this is where a folder
    // made by mistake would appear.
    EXPECT_FALSE(fs::exists(start / typed));
  }
  // The one record is the "Tilde" server from above; the refused requests added none.
  EXPECT_EQ(registry_records().size(), 1u);
}

TEST_F(ServerCreation, AFolderOfAnotherRecordIsRefusedBeforeAnythingIsWritten) {
  const fs::path used = root_ / "shared";
  // The sub-folder has three uses: it gives the ".." spelling something to step out of, it is the
  // single entry expected to remain, and the last request takes it as its own folder.
  fs::create_directories(used / "sub");
  ASSERT_TRUE(storage::upsert_server(sample_server("other", "Other", used.string())));
  // Three spellings of one folder: as recorded, with a trailing slash, and through "sub/..".
  // Comparing the texts alone would let the last two through and put two records on one folder.
  for (std::string path : {used.string(), used.string() + "/", (used / "sub" / "..").string()}) {
    SCOPED_TRACE(path);
    CreateServerRequest r = request("forge");
    r.folderPath = path;
    EXPECT_EQ(error_of(create(r)), "이미 다른 서버가 사용하는 폴더입니다. 다른 폴더를 선택하세요.");
    EXPECT_EQ(entries_under(used), std::vector<fs::path>{used / "sub"});
    EXPECT_EQ(registry_records().size(), 1u);
  }
  // A folder inside it is a folder of its own.
  CreateServerRequest inside = request("forge");
  // Only the same folder is refused. Lying inside another record's folder is allowed.
  inside.folderPath = (used / "sub").string();
  EXPECT_TRUE(create(inside));
}

// Each request passes validation and then fails while the core is installed, after the base files
// were written. What happens to the folder depends on whether this creation made it.
TEST_F(ServerCreation, FailedCoreStepRemovesOnlyAFolderTheCreationMade) {
  struct Case {
    const char* name;
    CreateServerRequest request;
    std::string text;
  };
  // Lets a table row hold a changed request as a single expression.
  auto with = [&](std::string core, auto change) {
    CreateServerRequest r = request(std::move(core));
    change(r);
    return r;
  };
  // Core keys are matched with their case, so "Paper" is an unsupported core while "paper" is a
  // known one. In the last row emplace() sets the uploaded bytes to an empty but present value;
  // the expected text is about the file type, so the name "core.zip" is refused before the missing
  // contents matter.
  std::vector<Case> cases = {
      {"no jar", request("custom"), "서버 코어 설치에 실패했습니다: 외부 코어 JAR 경로가 필요합니다."},
      {"key in capitals", request("Paper"), "서버 코어 설치에 실패했습니다: 지원하지 않는 코어입니다."},
      {"waterfall", request("waterfall"),
       "서버 코어 설치에 실패했습니다: Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다."},
      {"bad version", with("paper", [](auto& r) { r.minecraftVersion = "../1.20"; }),
       "서버 코어 설치에 실패했습니다: Minecraft 버전 형식이 올바르지 않습니다."},
      {"jar not a jar", with("custom", [](auto& r) { r.externalJarFileName = "core.zip"; r.externalJarBytes.emplace(); }),
       "서버 코어 설치에 실패했습니다: JAR 파일만 사용할 수 있습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(create(c.request)), c.text);
    // All rows use the name "Survival" without a suffix building up, since neither a folder nor a
    // record of it survives a failure.
    EXPECT_FALSE(fs::exists(servers_dir() / "Survival"));
    EXPECT_TRUE(registry_records().empty());
  }

  // A chosen folder that existed before stays, with what the creation wrote into it.
  const fs::path existing = root_ / "existing";
  write_text(existing / "world" / "level.dat", "keep");
  CreateServerRequest r = request("custom");
  r.folderPath = existing.string();
  EXPECT_EQ(error_of(create(r)), "서버 코어 설치에 실패했습니다: 외부 코어 JAR 경로가 필요합니다.");
  EXPECT_EQ(read_text(existing / "world" / "level.dat"), "keep");
  // The file proves that the base files were in place before the core step failed, so the folder
  // was really written to and kept on purpose.
  EXPECT_TRUE(fs::exists(existing / "runtime.json"));
}

// A loader version that is set but blank is an error, unlike one that is not set, which leaves the
// choice to the creation. An inner space and a text of 65 characters are refused in the same way.
// All of these end in the core step, so the new folder goes again.
TEST_F(ServerCreation, MalformedFabricLoaderIsACoreStepFailure) {
  for (std::string loader : {std::string("0.16 .9"), std::string(), std::string("   "), std::string(65, '1')}) {
    SCOPED_TRACE(loader);
    CreateServerRequest r = request("fabric");
    r.coreVersion = loader;
    EXPECT_EQ(error_of(create(r)), "서버 코어 설치에 실패했습니다: 모드팩의 Fabric Loader 버전 형식이 올바르지 않습니다.");
    EXPECT_FALSE(fs::exists(servers_dir() / "Survival"));
    EXPECT_TRUE(registry_records().empty());
  }
}

TEST_F(ServerCreation, UploadedBytesWinOverAPath) {
  // The two JARs differ in content, so reading server.jar back tells which source was used.
  const std::string uploaded = core_test::valid_jar("uploaded");
  write_text(root_ / "on-disk.jar", core_test::valid_jar("disk"));
  CreateServerRequest r = request("custom");
  r.externalJarBytes.emplace(uploaded.begin(), uploaded.end());
  r.externalJarPath = (root_ / "on-disk.jar").string();
  auto created = create(r);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(read_text(fs::path(created->path) / "server.jar"), uploaded);
  core_test::expect_unmanaged_core_json(created->path, "custom", "Custom Jar", "1.20.4", "custom_jar");

  // An external JAR given by path alone is used for a second core as well. This one loads plugins,
  // so it gets a plugins folder and no mods folder.
  CreateServerRequest by_path = request("spongevanilla");
  by_path.externalJarPath = (root_ / "on-disk.jar").string();
  auto second = create(by_path);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_text(fs::path(second->path) / "server.jar"), core_test::valid_jar("disk"));
  EXPECT_TRUE(fs::is_directory(fs::path(second->path) / "plugins"));
  EXPECT_FALSE(fs::exists(fs::path(second->path) / "mods"));
}

// Three failures at different depths: the folder itself, the base files and the final save of the
// registry. Each has its own rule about what stays behind.
TEST_F(ServerCreation, BaseFileAndRegistryFailures) {
  // A folder that cannot be made: nothing to clean up.
  write_text(root_ / "a-file", "x");
  CreateServerRequest r = request("forge");
  // The parent is a regular file, so no directory can be made below it. The rest of the error text
  // belongs to the system, which is why only the opening is compared.
  r.folderPath = (root_ / "a-file" / "server").string();
  auto failed = create(r);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("서버 기본 파일 생성에 실패했습니다: ")) << failed.error();

  // A server's folder whose server.properties cannot be read is refused before anything is written.
  const fs::path blocked = root_ / "blocked";
  // A directory under the name server.properties exists but can't be read as a file, which fails
  // the read without touching permissions.
  fs::create_directories(blocked / "server.properties");
  r.folderPath = blocked.string();
  failed = create(r);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "서버 기본 파일 생성에 실패했습니다: server.properties를 읽지 못했습니다: Is a directory (os error 21)");
  // Neither the first folders nor the launch settings are there, so the settings are read before
  // the writing starts.
  EXPECT_FALSE(fs::exists(blocked / "logs"));
  EXPECT_FALSE(fs::exists(blocked / "runtime.json"));

  // The registry cannot be replaced: its text, and the finished folder stays without a record.
  fs::create_directories(servers_dir() / "servers.json.tmp");
  // The directory made above occupies the temporary name next to servers.json, so the save of the
  // registry can't go through. Everything before that step succeeds.
  auto unsaved = create(request("forge", "Late"));
  ASSERT_FALSE(unsaved);
  // The texts of the base file step and the core step both begin with "서버". Not finding that
  // opening shows that the registry's own error is passed on without either prefix.
  EXPECT_FALSE(unsaved.error().starts_with("서버")) << unsaved.error();
  EXPECT_TRUE(fs::exists(servers_dir() / "Late" / "core.json"));
  EXPECT_TRUE(registry_records().empty());
}

// Choosing a free name and recording it must act as one step between threads. If two creations
// both saw "Twin" as free, they would share a name and a folder.
TEST_F(ServerCreation, CreationsAtTheSameTimeGetNamesAndFoldersOfTheirOwn) {
  // Sized in advance, so the references the threads hold stay valid and each thread writes only
  // its own slot. The results are read after the joins.
  std::vector<std::expected<ServerInstance, std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = create(request("forge", "Twin")); });
  for (auto& thread : threads) thread.join();
  std::set<std::string> names, paths;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    names.insert(result->name);
    paths.insert(result->path);
  }
  // Which thread gets which suffix is left open; only the full set of four names is fixed.
  EXPECT_EQ(names, (std::set<std::string>{"Twin", "Twin(1)", "Twin(2)", "Twin(3)"}));
  EXPECT_EQ(paths.size(), 4u);
  EXPECT_EQ(registry_records().size(), 4u);
}

TEST_F(ServerCreation, DownloadedCoresAndTheirFailures) {
  // Has to exist before the first creation of this test, because its server answers the requests
  // for loader, installer and JAR.
  testing_support::CoreServices services;
  const std::string jar = core_test::valid_jar("fabric");
  // The only loader on offer is marked unstable. A request that names 0.16.9 still gets it, while
  // the later request without a loader finds none to choose. The JAR route is then made of game
  // version, loader and installer: 1.20.4, 0.16.9 and 1.0.1.
  services.server.route("GET", "/v2/versions/loader/1.20.4",
                        testing_support::json_reply(R"([{"loader":{"version":"0.16.9","stable":false}}])"));
  services.server.route("GET", "/v2/versions/installer", testing_support::json_reply(R"([{"version":"1.0.1","stable":true}])"));
  services.server.route("GET", "/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar",
                        testing_support::text_reply(jar, "application/java-archive"));

  // The loader a modpack asks for, trimmed (the recommended mods have tests of their own).
  CreateServerRequest fabric = request("fabric", "Modded");
  fabric.coreVersion = " 0.16.9 ";
  auto created = create(fabric);
  ASSERT_TRUE(created) << created.error();
  const fs::path folder = created->path;
  EXPECT_EQ(read_text(folder / "server.jar"), jar);
  EXPECT_TRUE(fs::is_empty(folder / "mods"));
  EXPECT_EQ(json::parse(read_text(folder / "core.json"))["build"], "0.16.9");
  // The stored record equals the returned one for a downloaded core as well, so nothing is changed
  // on it after the save.
  EXPECT_EQ(registry_records().at(0), *created);

  // Without a required loader none is stable: the core step fails and the new folder goes.
  EXPECT_EQ(error_of(create(request("fabric", "Plain"))), "서버 코어 설치에 실패했습니다: Fabric Loader 버전을 찾지 못했습니다.");
  EXPECT_FALSE(fs::exists(servers_dir() / "Plain"));

  // A failed download into a folder that was there before leaves the folder.
  const fs::path existing = root_ / "existing";
  fs::create_directories(existing);
  // No route for Paper was set up, so its download request fails and the core step with it.
  CreateServerRequest paper = request("paper", "Paper");
  paper.folderPath = existing.string();
  auto failed = create(paper);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("서버 코어 설치에 실패했습니다: paper 다운로드 요청에 실패했습니다.")) << failed.error();
  EXPECT_TRUE(fs::exists(existing / "runtime.json"));
  // Only the "Modded" server is recorded; neither failure added a record.
  EXPECT_EQ(registry_records().size(), 1u);
}

// Needs a real Java on the machine. The same choice must appear in three places: the picking
// function, the returned record and runtime.json, which the launch settings come from.
TEST_F(ServerCreation, JavaOfTheRequiredMajorElseTheLowestAllowedOrNone) {
  // 1.16.5 needs Java 8, which the test machines lack; it still runs on the Java 17 they have.
  CreateServerRequest old = request("forge", "Old");
  old.minecraftVersion = "1.16.5";
  auto created = create(old);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(created->javaPath);
  EXPECT_EQ(pick_java_for_version("forge", "1.16.5"), created->javaPath);
  EXPECT_EQ(json::parse(read_text(fs::path(created->path) / "runtime.json"))["javaPath"], *created->javaPath);

  auto current = create(request("forge", "Current"));
  ASSERT_TRUE(current) << current.error();
  ASSERT_TRUE(current->javaPath);
  EXPECT_EQ(pick_java_for_version("forge", "1.20.4"), current->javaPath);
  EXPECT_EQ(json::parse(read_text(fs::path(current->path) / "runtime.json"))["javaPath"], *current->javaPath);

  // A proxy's by its own version: Velocity 3.5 gets the Java 21 on PATH, where "3.5.0" read as a
  // Minecraft version asked for 8 and took the 17 the test machines have.
  const fs::path bin = root_ / "java21";
  // Stands in for a Java 21 by printing its version line to standard error, where a real `java
  // -version` writes it.
  write_text(bin / "java", "#!/bin/sh\necho 'openjdk version \"21.0.5\" 2024-10-15' >&2\n");
  // Without the execute permission the script could not be run and would be no candidate.
  fs::permissions(bin / "java", fs::perms::owner_all);
  // Goes in front of the old PATH, so a lookup of `java` meets the script first while everything
  // else stays reachable. The old value comes back when the test ends.
  testing_support::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  testing_support::CoreServices services;
  testing_support::route_paper_build(services.server, "velocity", "3.5.0", 436, core_test::valid_jar("velocity"));
  CreateServerRequest velocity = request("velocity", "Proxy");
  velocity.minecraftVersion = "3.5.0";
  auto proxy = create(velocity);
  ASSERT_TRUE(proxy) << proxy.error();
  ASSERT_TRUE(proxy->javaPath);
  // Asks the chosen program for its version instead of comparing paths, so the check holds however
  // the script was found.
  EXPECT_EQ(server::probe_java(*proxy->javaPath).value().majorVersion, 21u);
}

// Sets only the path and the major version, the two values the table below varies.
JavaInstallation java_of(std::string path, std::uint32_t major) {
  JavaInstallation j;
  j.path = std::move(path);
  j.majorVersion = major;
  return j;
}

// Works on lists made up in the table, with no fixture and no Java needed. The name of the test
// gives the order of the rules, and a later rule decides only where the earlier ones leave more
// than one candidate.
TEST(JavaChoice, RequiredMajorElseTheLowestNewerOneTheLaunchAcceptsThenNoShimThenShorterThenEarlier) {
  const auto java = java_of;
  // A bare major is a game server's requirement, with the launch check's newer bound.
  struct Need : server::JavaRequirement {
    // The two converting constructors let a table row hold either a bare major such as 17 or a
    // complete requirement.
    Need(std::uint32_t major) : server::JavaRequirement{major, server::newest_allowed_java_major(major)} {}
    Need(server::JavaRequirement need) : server::JavaRequirement(need) {}
  };
  // The rows trace the upper bound: a need of 17 accepts 21 but not 25, a need of 21 accepts 25,
  // and a need of 25 accepts 26. Within one major the bare `java` and /usr/bin/java lose to a full
  // installation path even when they are shorter. If only those two are found, the shorter and
  // earlier `java` is taken.
  struct Case {
    const char* name;
    std::vector<JavaInstallation> found;
    Need required;
    std::optional<std::string> chosen;
  } cases[] = {
      {"Paper 1.21.4 with 17 on PATH and a 25", {java("/opt/jdk25/bin/java", 25), java("java", 17)}, 21, "/opt/jdk25/bin/java"},
      {"the lowest newer major", {java("/opt/jdk25/bin/java", 25), java("/opt/jdk21/bin/java", 21)}, 17, "/opt/jdk21/bin/java"},
      {"the required major first", {java("/opt/jdk21/bin/java", 21), java("/opt/jdk17/bin/java", 17)}, 17, "/opt/jdk17/bin/java"},
      {"beyond what the version runs on", {java("/opt/jdk25/bin/java", 25)}, 17, std::nullopt},
      {"only older", {java("/opt/jdk17/bin/java", 17)}, 21, std::nullopt},
      {"no bound above 25", {java("/opt/jdk26/bin/java", 26)}, 25, "/opt/jdk26/bin/java"},
      {"rank within the chosen major", {java("java", 21), java("/usr/lib/jvm/jdk-21/bin/java", 21)}, 17,
       "/usr/lib/jvm/jdk-21/bin/java"},
      {"shim loses to a longer path", {java("java", 17), java("/opt/some/long/jdk-17/bin/java", 17)}, 17,
       "/opt/some/long/jdk-17/bin/java"},
      {"system link is a shim", {java("/usr/bin/java", 17), java("/usr/lib/jvm/java-17/bin/java", 17)}, 17,
       "/usr/lib/jvm/java-17/bin/java"},
      {"shorter wins", {java("/opt/jdk-17.0.9/bin/java", 17), java("/opt/jdk17/bin/java", 17)}, 17, "/opt/jdk17/bin/java"},
      {"tie keeps the earlier", {java("/opt/b/bin/java", 17), java("/opt/a/bin/java", 17)}, 17, "/opt/b/bin/java"},
      {"only shims", {java("java", 17), java("/usr/bin/java", 17)}, 17, "java"},
      // A proxy has no newer bound: however new, the lowest newer major is its Java.
      {"a proxy on a newer major", {java("/opt/jdk25/bin/java", 25), java("/opt/jdk11/bin/java", 11)},
       server::JavaRequirement{17, std::nullopt}, "/opt/jdk25/bin/java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_java_among(c.found, c.required), c.chosen);
  }
}


// A server created in a folder that already holds something: an existing server's folder keeps
// its settings, its EULA and its world (backed up first), and the files the creation replaces are
// moved aside (and put back when it fails); a folder of the user's other files gets the server in
// a folder of its own inside it, which is all a full deletion then takes.

CreateServerRequest with_folder(CreateServerRequest r, const fs::path& folder) {
  // The request comes in by value, so a caller can reuse one request for several folders.
  r.folderPath = folder.string();
  return r;
}

// The one entry of `parent` whose name starts with `prefix`.
fs::path only_entry(const fs::path& parent, std::string_view prefix) {
  // An empty prefix matches any name, which is how the tests read a folder expected to hold a
  // single file.
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  // EXPECT is used because a fatal ASSERT can only return from a void function. After a failure
  // the caller gets an empty path and goes on, without reading past an empty list.
  EXPECT_EQ(found.size(), 1u) << parent;
  return found.empty() ? fs::path() : found[0];
}

TEST_F(ServerCreation, AServersFolderKeepsItsSettingsEulaAndWorldAndItsReplacedFilesAreMovedAside) {
  const fs::path folder = root_ / "existing";
  // Tests several readings at once: a colon as separator, a world that is not called "world", and
  // a port other than the 25570 of the request.
  const std::string properties = "#Minecraft server properties\nlevel-name: survival\nserver-port=25601\nwhite-list=true\nlevel-seed=42\n";
  write_text(folder / "server.properties", properties);
  write_text(folder / "eula.txt", "#By changing the setting below to TRUE\neula=TRUE\n");
  write_text(folder / "start.sh", "#!/bin/sh\njava -jar paper.jar\n");
  write_text(folder / "runtime.json", "{\"old\":true}");
  write_text(folder / "server.jar", "the owner's jar");
  write_text(folder / "survival" / "level.dat", "the owner's world");
  write_text(folder / "survival" / "region" / "r.0.0.mca", "chunks");

  auto created = create_server_reporting(app.app, with_folder(request(), folder));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->server.path, folder.string());
  EXPECT_EQ(created->server.port, 25601);
  // The folder's port must win everywhere. If the record, the registry or runtime.json kept 25570,
  // it would disagree with the server.properties the server reads.
  EXPECT_EQ(storage::find_server_by_id(created->server.id).value().port, 25601);
  EXPECT_NE(read_text(folder / "runtime.json").find("\"port\": 25601"), std::string::npos) << read_text(folder / "runtime.json");

  // Kept byte for byte; the world untouched and backed up before anything was written.
  EXPECT_EQ(read_text(folder / "server.properties"), properties);
  EXPECT_EQ(read_text(folder / "eula.txt"), "#By changing the setting below to TRUE\neula=TRUE\n");
  EXPECT_EQ(read_text(folder / "survival" / "level.dat"), "the owner's world");
  // With a single world folder the backup holds its contents directly, so level.dat lies at the
  // top of world-…. Compare the Paper folder in the next test, where each dimension keeps its
  // folder name.
  const fs::path world_backup = only_entry(folder / "backups" / "worlds", "world-");
  EXPECT_EQ(read_text(world_backup / "level.dat"), "the owner's world");
  EXPECT_EQ(read_text(world_backup / "region" / "r.0.0.mca"), "chunks");

  // What the creation wrote over went into backups/adopted-…; an installer core brings no JAR, so
  // the owner's stays where it is.
  const fs::path aside = only_entry(folder / "backups", "adopted-");
  // The aside folder holds the old versions of exactly those files the creation writes anew, here
  // start.sh and runtime.json.
  EXPECT_EQ(read_text(aside / "start.sh"), "#!/bin/sh\njava -jar paper.jar\n");
  EXPECT_EQ(read_text(aside / "runtime.json"), "{\"old\":true}");
  EXPECT_FALSE(fs::exists(aside / "server.jar"));
  EXPECT_EQ(read_text(folder / "server.jar"), "the owner's jar");
  EXPECT_NE(read_text(folder / "start.sh"), "#!/bin/sh\njava -jar paper.jar\n");

  // Pins the whole notice and its order: port, EULA, moved files, world backup, then the warning
  // about the conversion. The paths are put in from the folders found on disk.
  EXPECT_EQ(created->message,
            "기존 server.properties를 그대로 두고 그 안의 포트(25601)를 사용합니다. 기존 eula.txt를 그대로 두었습니다. "
            "새로 만든 start.sh, runtime.json 파일의 이전 파일은 " + aside.string() + "에 옮겨 두었습니다. 기존 월드를 " +
                world_backup.string() + "에 백업했습니다. 처음 시작할 때 월드가 Minecraft 1.20.4 형식으로 변환될 수 있습니다.");
}

// Paper keeps the Nether and the End in folders beside the world, so a backup of the world folder
// alone would lose two dimensions.
TEST_F(ServerCreation, AnAdoptedPaperFolderBacksUpItsNetherAndEndAndCarriesItsLaunchersFlags) {
  const fs::path folder = root_ / "paper";
  write_text(folder / "server.properties", "server-port=25602\n");
  // The command runs over two lines joined by a backslash, and the flags on both have to be found.
  // What follows the JAR belongs to the server and is not taken for a JVM flag.
  write_text(folder / "start.sh",
             "#!/bin/sh\njava -Xms2G -Xmx4G -XX:+AlwaysPreTouch -XX:+UseG1GC -XX:MaxGCPauseMillis=200 \\\n"
             "  -Dusing.aikars.flags=https://mcflags.emc.gs -jar paper.jar --nogui\n");
  write_text(folder / "world" / "level.dat", "overworld");
  write_text(folder / "world_nether" / "DIM-1" / "region" / "r.0.0.mca", "nether");
  write_text(folder / "world_the_end" / "DIM1" / "region" / "r.0.0.mca", "end");

  auto created = create_server_reporting(app.app, with_folder(request(), folder));
  ASSERT_TRUE(created) << created.error();
  // All three dimensions in the backup, under the names a world backup's restore puts back.
  const fs::path backup = only_entry(folder / "backups" / "worlds", "world-");
  // With more than one dimension, each is copied under its own folder name below the one backup.
  EXPECT_EQ(read_text(backup / "world" / "level.dat"), "overworld");
  EXPECT_EQ(read_text(backup / "world_nether" / "DIM-1" / "region" / "r.0.0.mca"), "nether");
  EXPECT_EQ(read_text(backup / "world_the_end" / "DIM1" / "region" / "r.0.0.mca"), "end");
  // The launcher's own flags go on; memory and pre-touch are the settings' own.
  const std::string flags = "-XX:+UseG1GC -XX:MaxGCPauseMillis=200 -Dusing.aikars.flags=https://mcflags.emc.gs";
  // Of the seven JVM options in the script, -Xms2G, -Xmx4G and -XX:+AlwaysPreTouch drop out. The
  // other three plus the -D property's place are kept in the order they were written.
  EXPECT_EQ(json::parse(read_text(folder / "runtime.json")).at("extraArgs"), flags);
  EXPECT_NE(created->message.find("이전 start.sh의 JVM 옵션 " + flags + "을(를) 실행 설정의 추가 JVM 옵션으로 옮겼습니다."),
            std::string::npos)
      << created->message;

  // What is not in the table (a variable a shell expands, an agent) is not the settings' to take:
  // the notice names it and where the launcher went.
  const fs::path scripted = root_ / "scripted";
  write_text(scripted / "server.properties", "server-port=25603\n");
  // `exec` before `java` must not hide the command. One of the options can be carried, while the
  // shell variable and the agent can't.
  write_text(scripted / "start.sh",
             "#!/bin/sh\nexec java -Xmx4G $JVM_FLAGS -javaagent:libraries/agent.jar -XX:+UseG1GC -jar server.jar nogui\n");
  auto second = create_server_reporting(app.app, with_folder(request(), scripted));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(json::parse(read_text(scripted / "runtime.json")).at("extraArgs"), "-XX:+UseG1GC");
  const fs::path aside = only_entry(scripted / "backups", "adopted-");
  // The notice has two parts: what was carried, and what was not along with the path of the moved
  // script, so the user can still look it up.
  EXPECT_NE(second->message.find("이전 start.sh의 JVM 옵션 -XX:+UseG1GC을(를) 실행 설정의 추가 JVM 옵션으로 옮겼습니다. "
                                 "이전 start.sh의 JVM 옵션 $JVM_FLAGS -javaagent:libraries/agent.jar은(는) 그대로 옮길 수 없어 "
                                 "실행 설정에 넣지 않았습니다: " + (aside / "start.sh").string() + "에 있습니다."),
            std::string::npos)
      << second->message;
}

// One file with a server-like name is not enough when unrelated files lie beside it. Adopting such
// a folder would let a full deletion take the user's own files.
TEST_F(ServerCreation, AMarkerAmongTheUsersOwnFilesMakesNoServerOfTheFolder) {
  const fs::path desktop = root_ / "Desktop", downloads = root_ / "Downloads";
  write_text(desktop / "run.sh", "#!/bin/sh\necho the user's script\n");
  write_text(desktop / "photos" / "a.png", "png");
  write_text(downloads / "server.jar", "a jar the user downloaded");
  write_text(downloads / "report.pdf", "pdf");
  // The second value is the item the notice must name. run.sh and server.jar are not listed
  // themselves; it is the unrelated item that keeps the folder from being adopted.
  for (const auto& [chosen, in_the_way] : {std::pair{desktop, "photos"}, std::pair{downloads, "report.pdf"}}) {
    SCOPED_TRACE(chosen);
    EXPECT_EQ(inspect_server_folder(chosen.string(), "forge").value().kind, "other");
    // Taken before the creation and compared after the deletion, so the round trip has to leave
    // the chosen folder exactly as it was.
    const testing_support::Tree before = testing_support::snapshot_tree(chosen);
    auto created = create_server_reporting(app.app, with_folder(request(), chosen));
    ASSERT_TRUE(created) << created.error();
    const fs::path folder = fs::path(created->server.path);
    EXPECT_EQ(folder.parent_path(), chosen);
    EXPECT_EQ(created->message, "선택한 폴더에 다른 파일이 있어 그 안의 새 폴더에 서버를 만들었습니다: " + folder.string() +
                                    " 선택한 폴더에 있던 " + in_the_way + "은(는) 하나도 사용하지 않았습니다.");
    ASSERT_TRUE(server::delete_stopped_server(created->server.id, true));
    EXPECT_TRUE(testing_support::same_tree(before, testing_support::snapshot_tree(chosen)));
  }
  // A server's folder of the server's own files alone is still adopted.
  const fs::path paper = root_ / "paper";
  write_text(paper / "server.jar", "jar");
  write_text(paper / "bukkit.yml", "settings:\n");
  write_text(paper / "logs" / "latest.log", "log");
  // A crash log of the JVM counts as the server's own and does not turn the folder into one of
  // other files.
  write_text(paper / "hs_err_pid42.log", "crash");
  EXPECT_EQ(inspect_server_folder(paper.string(), "paper").value().kind, "server");
}

TEST_F(ServerCreation, AnInvalidPortIsSetByTheCarefulSaveAndAFailedCreationPutsTheMovedFilesBack) {
  const fs::path folder = root_ / "existing";
  // 99999 is above 65535, so no server could listen on it. The CRLF line endings are there to show
  // that the later rewrite keeps them.
  write_text(folder / "server.properties", "motd=Mine\r\nserver-port=99999\r\n");
  write_text(folder / "start.bat", "@echo off\r\njava -jar old.jar\r\n");
  write_text(folder / "core.json", "{\"core\":\"paper\"}");
  write_text(folder / "server.jar", "the owner's jar");

  // A custom core without its JAR fails after the base files: everything moved comes back.
  auto failed = create_server_reporting(app.app, with_folder(request("custom"), folder));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "서버 코어 설치에 실패했습니다: 외부 코어 JAR 경로가 필요합니다.");
  EXPECT_EQ(read_text(folder / "start.bat"), "@echo off\r\njava -jar old.jar\r\n");
  EXPECT_EQ(read_text(folder / "core.json"), "{\"core\":\"paper\"}");
  EXPECT_EQ(read_text(folder / "server.jar"), "the owner's jar");
  std::error_code ec;
  // The error_code overload turns a missing backups folder into an empty loop instead of an
  // exception. Either way, no adopted- folder may be left once its files are back.
  for (const auto& entry : fs::directory_iterator(folder / "backups", ec)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("adopted-")) << entry.path();
  }
  EXPECT_TRUE(storage::load_servers().value().empty());

  // The port the server could not bind is set to the request's, the other lines kept, the old
  // file copied first.
  auto created = create_server_reporting(app.app, with_folder(request(), folder));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->server.port, 25570);
  EXPECT_EQ(read_text(folder / "server.properties"), "motd=Mine\r\nserver-port=25570\r\n");
  const fs::path copy = only_entry(folder / "backups" / "properties", "");
  EXPECT_EQ(read_text(copy), "motd=Mine\r\nserver-port=99999\r\n");
  // "eula=true" has 9 characters and the newline makes 10, so a match at size minus 10 means that
  // it is the last line and ends with a newline.
  EXPECT_EQ(read_text(folder / "eula.txt").find("eula=true"), read_text(folder / "eula.txt").size() - 10);
}

// A Velocity folder's own velocity.toml is its settings: kept byte for byte with its valid bind,
// which becomes the server's port; a bind the proxy could not listen on is set to the request's
// port alone, after a copy. No server.properties is made for the proxy.
TEST_F(ServerCreation, AVelocityFoldersOwnSettingsKeepTheirBindOrChangeItAlone) {
  testing_support::CoreServices services;
  testing_support::route_paper_build(services.server, "velocity", "3.3.0", 436, core_test::valid_jar("velocity"));
  CreateServerRequest velocity = request("velocity", "Proxy");
  velocity.minecraftVersion = "3.3.0";
  struct Case {
    const char* label;
    std::string before;
    std::string after;
    std::uint16_t port;
    std::string notice;
  } cases[] = {
      {"a bind it listens on", "# mine\r\nbind = \"[::]:25601\" # here\r\n[servers]\r\nlobby = \"127.0.0.1:30066\"\r\n",
       "# mine\r\nbind = \"[::]:25601\" # here\r\n[servers]\r\nlobby = \"127.0.0.1:30066\"\r\n", 25601,
       "기존 velocity.toml을 그대로 두고 그 안의 포트(25601)를 사용합니다."},
      {"a bind past the range", "motd = \"x\"\nbind = \"0.0.0.0:99999\"\n", "motd = \"x\"\nbind = \"0.0.0.0:25570\"\n", 25570,
       "기존 velocity.toml의 다른 설정은 그대로 두고 bind 값만 25570(으)로 저장했습니다(이전 파일은 backups/properties에 있습니다)."},
  };
  // The label also serves as the folder name, which keeps the two servers apart. The same Velocity
  // request is sent both times, and only the folder differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = root_ / c.label;
    write_text(folder / "velocity.toml", c.before);
    write_text(folder / "server.jar", "the owner's jar");
    write_text(folder / "plugins" / "Lobby.jar", "plugin");
    auto created = create_server_reporting(app.app, with_folder(velocity, folder));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->server.port, c.port);
    EXPECT_EQ(read_text(folder / "velocity.toml"), c.after);
    EXPECT_FALSE(fs::exists(folder / "server.properties"));
    EXPECT_NE(read_text(folder / "runtime.json").find(fmt::format("\"port\": {}", c.port)), std::string::npos);
    EXPECT_TRUE(created->message.starts_with(c.notice)) << created->message;
    // A copy is expected only when the file was changed, and it must hold the old text.
    if (c.before != c.after) {
      EXPECT_EQ(read_text(only_entry(folder / "backups" / "properties", "")), c.before);
    }
  }
}

TEST_F(ServerCreation, AFolderOfOtherFilesGetsTheServerInAFolderInsideWhichAFullDeletionTakesAlone) {
  const fs::path desktop = root_ / "Desktop";
  write_text(desktop / "notes.txt", "the user's notes");
  write_text(desktop / "photos" / "a.png", "png");
  // Takes the name the new sub-folder would get, so the server has to go into "Survival(1)" and
  // must not merge with the user's folder.
  write_text(desktop / "Survival" / "kept.txt", "a folder of that name already");
  const testing_support::Tree before = testing_support::snapshot_tree(desktop);

  auto created = create_server_reporting(app.app, with_folder(request(), desktop));
  ASSERT_TRUE(created) << created.error();
  const fs::path folder = desktop / "Survival(1)";
  EXPECT_EQ(created->server.path, folder.string());
  // The items in the way are listed in byte order, with the capital S before the lower-case names.
  EXPECT_EQ(created->message, "선택한 폴더에 다른 파일이 있어 그 안의 새 폴더에 서버를 만들었습니다: " + folder.string() +
                                  " 선택한 폴더에 있던 Survival, notes.txt, photos은(는) 하나도 사용하지 않았습니다.");
  EXPECT_TRUE(fs::is_regular_file(folder / "server.properties"));

  // The second argument asks for the files to go too. Only the server's sub-folder may disappear,
  // not the folder the user chose.
  ASSERT_TRUE(server::delete_stopped_server(created->server.id, true));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(testing_support::same_tree(before, testing_support::snapshot_tree(desktop)));

  // What the form is told of each folder before the creation.
  write_text(root_ / "server" / "world" / "level.dat_old", "level");
  fs::create_directories(root_ / "empty");
  // A space is a valid separator in a properties file, so this must be read as port 25700.
  write_text(root_ / "ported" / "server.properties", "server-port 25700\n");
  const std::pair<fs::path, std::string> kinds[] = {
      {root_ / "nothing", "missing"}, {root_ / "empty", "empty"}, {desktop, "other"},
      {root_ / "server", "server"},   {root_ / "ported", "server"},
  };
  for (const auto& [path, kind] : kinds) {
    SCOPED_TRACE(path);
    auto info = inspect_server_folder(path.string(), "paper");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->kind, kind);
    // A port is reported only where a server.properties gives one; for the other folders the value
    // stays empty.
    EXPECT_EQ(info->port, path == root_ / "ported" ? std::optional<std::uint16_t>(25700) : std::nullopt);
  }
}


// The folders users really add, each with the core chosen for it: adopted in place (whatever its
// JAR is called and whatever else lies beside it, with a record of what the adoption judged the
// server's), or given the server in a sub-folder with the text. The user's own places never hold a
// server directly, whatever stray server file lies there.
TEST_F(ServerCreation, RealFolderShapesAreAdoptedInPlaceOrGetTheServerInASubFolder) {
  const fs::path user = root_ / "user";
  // Names the desktop by its Korean folder, relative to the home, the way a localized Linux
  // desktop does. The desktop shapes below depend on this file being read.
  write_text(user / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n");
  testing_support::ScopedEnv set_home("HOME", user.string());
  // Unset, so the configuration is looked up in .config below the home just set and not in the
  // real user's.
  testing_support::ScopedEnv set_config("XDG_CONFIG_HOME", std::nullopt);
  testing_support::CoreServices services;
  testing_support::route_paper_build(services.server, "paper", "1.20.4", 496, core_test::valid_jar("paper"));
  testing_support::route_paper_build(services.server, "velocity", "3.3.0-SNAPSHOT", 436, core_test::valid_jar("velocity"));
  // Here the loader is marked stable, because the Fabric request in the table names none and
  // leaves the choice to the creation.
  services.server.route("GET", "/v2/versions/loader/1.20.4",
                        testing_support::json_reply(R"([{"loader":{"version":"0.16.9","stable":true}}])"));
  services.server.route("GET", "/v2/versions/installer", testing_support::json_reply(R"([{"version":"1.0.1","stable":true}])"));
  services.server.route("GET", "/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar",
                        testing_support::text_reply(core_test::valid_jar("fabric"), "application/java-archive"));

  // A folder as a running Paper server leaves it. Two shapes share it, so the second differs only
  // by the user's photos and notes.
  auto paper = [](const fs::path& f) {
    write_text(f / "server.properties", "#Minecraft server properties\nserver-port=25611\nlevel-name=world\n");
    write_text(f / "eula.txt", "eula=true\n");
    write_text(f / "start.sh", "#!/bin/sh\njava -Xms2G -Xmx2G -jar paper-1.21.1-130.jar nogui\n");
    write_text(f / "paper-1.21.1-130.jar", "the owner's paper");
    write_text(f / "world" / "level.dat", "overworld");
    write_text(f / "world_nether" / "DIM-1" / "region" / "r.0.0.mca", "nether");
    write_text(f / "world_the_end" / "DIM1" / "region" / "r.0.0.mca", "end");
    write_text(f / "plugins" / "EssentialsX.jar", "plugin");
    write_text(f / "bukkit.yml", "settings:\n");
    write_text(f / "config" / "paper-global.yml", "_version: 29\n");
    write_text(f / "cache" / "mojang_1.21.1.jar", "vanilla");
    write_text(f / "versions" / "1.21.1" / "paper-1.21.1.jar", "patched");
    write_text(f / "logs" / "latest.log", "[12:00:00 INFO]: Done");
  };
  struct Shape {
    const char* name;
    std::string core;
    // Called inside the loop and not while the table is built, since the shapes depend on each
    // other: the home shape writes the picture that the desktop shape lists, and the link points
    // at that same desktop. Their order must be kept.
    std::function<fs::path()> plant;  // the folder chosen
    // In place: the JARs the record names as its launcher's, and the user's files it must not
    // name. A sub-folder: what the text names as in the way (empty: whatever the folder holds).
    bool in_place;
    std::vector<std::string> launcher_items, users_items;
    std::string in_the_way = "";
    bool user_place = false;
  };
  const Shape shapes[] = {
      {"a Paper folder with its release-named JAR", "paper",
       [&] {
         const fs::path f = root_ / "paper";
         paper(f);
         return f;
       },
       true, {"paper-1.21.1-130.jar"}, {}},
      {"a Paper folder with photos and notes beside it", "paper",
       [&] {
         const fs::path f = root_ / "paper with photos";
         paper(f);
         write_text(f / "photos" / "spawn.png", "png");
         write_text(f / "notes.txt", "whitelist: friends");
         return f;
       },
       true, {"paper-1.21.1-130.jar"}, {"photos", "notes.txt"}},
      {"a Fabric folder, with the modpack record it came with", "fabric",
       [&] {
         const fs::path f = root_ / "fabric";
         // The start script names fabric-server-launch.jar, so that JAR is the launcher's, while
         // server.jar beside it is judged the server's.
         write_text(f / "server.properties", "server-port=25612\n");
         write_text(f / "start.sh", "#!/bin/sh\njava -Xmx4G -jar fabric-server-launch.jar nogui\n");
         write_text(f / "fabric-server-launch.jar", "launcher");
         write_text(f / "fabric-server-launcher.properties", "serverJar=server.jar\n");
         write_text(f / "server.jar", "vanilla");
         write_text(f / ".fabric" / "remappedJars" / "minecraft-1.21.1" / "intermediary.jar", "remapped");
         write_text(f / "mods" / "sodium.jar", "mod");
         write_text(f / "config" / "sodium-options.json", "{}");
         write_text(f / "world" / "level.dat", "overworld");
         write_text(f / "quellorin-modpack.json", R"({"files":["photos/x.cfg"]})");
         return f;
       },
       true, {"fabric-server-launch.jar"}, {}},
      {"a Forge folder with its installer's run.sh and user_jvm_args.txt", "forge",
       [&] {
         const fs::path f = root_ / "forge";
         // The script starts Java from argument files and names no JAR, so the record has no
         // launcher item. The installer's JAR is then counted as the user's, though its log is
         // not.
         write_text(f / "run.sh", "#!/usr/bin/env sh\njava @user_jvm_args.txt @libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt \"$@\"\n");
         write_text(f / "run.bat", "java @user_jvm_args.txt @libraries/net/minecraftforge/forge/1.20.1-47.2.0/win_args.txt %*\r\n");
         write_text(f / "user_jvm_args.txt", "# Xmx and Xms set the maximum and minimum RAM usage\n-Xmx4G\n");
         write_text(f / "libraries" / "net" / "minecraftforge" / "forge" / "1.20.1-47.2.0" / "unix_args.txt", "args");
         write_text(f / "forge-1.20.1-47.2.0-installer.jar", "installer");
         write_text(f / "forge-1.20.1-47.2.0-installer.jar.log", "log");
         write_text(f / "server.properties", "server-port=25613\n");
         write_text(f / "eula.txt", "eula=true\n");
         write_text(f / "world" / "level.dat", "overworld");
         write_text(f / "mods" / "jei.jar", "mod");
         return f;
       },
       true, {}, {"forge-1.20.1-47.2.0-installer.jar"}},
      {"a fresh folder never started", "paper",
       [&] {
         const fs::path f = root_ / "fresh";
         write_text(f / "start.sh", "#!/bin/sh\njava -Xmx2G -jar paper-1.21.1-130.jar nogui\n");
         write_text(f / "paper-1.21.1-130.jar", "paper");
         write_text(f / "eula.txt", "eula=true\n");
         return f;
       },
       true, {"paper-1.21.1-130.jar"}, {}},
      {"a Velocity folder with its velocity.toml", "velocity",
       [&] {
         const fs::path f = root_ / "velocity";
         write_text(f / "velocity.toml", "config-version = \"2.7\"\nbind = \"0.0.0.0:25577\"\n");
         // No start script names this JAR, so it is recorded neither as the launcher's nor as the
         // server's, and it stays in place.
         write_text(f / "velocity-3.3.0-SNAPSHOT-436.jar", "proxy");
         write_text(f / "forwarding.secret", "secret");
         write_text(f / "plugins" / "LuckPerms-Velocity.jar", "plugin");
         write_text(f / "logs" / "latest.log", "log");
         return f;
       },
       true, {}, {"velocity-3.3.0-SNAPSHOT-436.jar"}},
      {"a folder of photos only", "paper",
       [&] {
         const fs::path f = root_ / "photos";
         // Seven pictures: the text names the first five and sums up the rest as "외 2개", two more.
         for (int i = 1; i <= 7; ++i) write_text(f / fmt::format("IMG_000{}.jpg", i), "jpg");
         return f;
       },
       false, {}, {}, "IMG_0001.jpg, IMG_0002.jpg, IMG_0003.jpg, IMG_0004.jpg, IMG_0005.jpg 외 2개"},
      {"the home with a stray server.properties", "paper",
       [&] {
         write_text(user / "server.properties", "server-port=25614\n");
         write_text(user / ".bashrc", "alias ll='ls -l'\n");
         write_text(user / "바탕화면" / "사진.png", "png");
         return user;
       },
       false, {}, {}, ".bashrc, .config, server.properties, 바탕화면", true},
      {"the desktop by its Korean name, with a stray server.properties", "paper",
       [&] {
         write_text(user / "바탕화면" / "server.properties", "server-port=25615\n");
         return user / "바탕화면";
       },
       false, {}, {}, "server.properties, 사진.png", true},
      {"a link to the desktop", "paper",
       [&] {
         // The link has a name and place of its own, so the desktop can only be recognised by
         // following it.
         fs::create_directory_symlink(user / "바탕화면", root_ / "desktop-link");
         return root_ / "desktop-link";
       },
       false, {}, {}, "", true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The order matters: the folder is filled first, then recorded, then inspected, and only after
    // that is the server created in it.
    const fs::path chosen = shape.plant();
    const testing_support::Tree before = testing_support::snapshot_tree(chosen);
    auto info = inspect_server_folder(chosen.string(), shape.core);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->kind, shape.in_place ? "server" : "other");
    EXPECT_EQ(info->userFolder, shape.user_place);
    // Joined in the same form as the notice, so the text can be compared with it further down.
    // That ties what the form shows before the creation to what the user is told after it.
    std::string in_the_way;
    for (const std::string& item : info->inTheWay) in_the_way += (in_the_way.empty() ? "" : ", ") + item;
    if (info->moreInTheWay > 0) in_the_way += fmt::format(" 외 {}개", info->moreInTheWay);
    if (!shape.in_the_way.empty()) {
      EXPECT_EQ(in_the_way, shape.in_the_way);
    }

    CreateServerRequest r = with_folder(request(shape.core), chosen);
    if (shape.core == "velocity") r.minecraftVersion = "3.3.0-SNAPSHOT";
    auto created = create_server_reporting(app.app, r);
    ASSERT_TRUE(created) << created.error();
    const fs::path folder = created->server.path;
    if (shape.in_place) {
      EXPECT_EQ(folder, chosen);
      EXPECT_TRUE(info->inTheWay.empty());
      // A proxy reads no server.properties: none is written beside its own settings.
      EXPECT_EQ(fs::exists(folder / "server.properties"), shape.core != "velocity") << shape.name;
      const json record = json::parse(read_text(folder / ".quellorin-adopted.json"));
      EXPECT_EQ(record["launcherItems"], json(shape.launcher_items));
      const testing_support::Tree after = testing_support::snapshot_tree(folder);
      for (const auto& [path, entry] : before) {
        if (path == ".") continue;
        // Judgements are made on the top-level entry, so a file such as photos/spawn.png counts
        // under "photos".
        const std::string top = fs::path(path).begin()->string();
        const bool users = std::ranges::find(shape.users_items, top) != shape.users_items.end();
        const bool launchers = std::ranges::find(shape.launcher_items, top) != shape.launcher_items.end();
        // The record names every item judged the server's and none of the user's.
        if (!launchers) {
          // Works as an exclusive or: an entry is either in serverItems or one of the user's, and
          // being both or neither fails.
          EXPECT_NE(std::ranges::find(record["serverItems"], json(top)) != record["serverItems"].end(), users) << top;
        }
        // What is not the server's, and its launcher's JAR, stay as they were.
        if (users || launchers) {
          ASSERT_TRUE(after.contains(path)) << path;
          EXPECT_EQ(after.at(path), entry) << path;
        }
      }
    } else {
      EXPECT_EQ(folder.parent_path(), chosen);
      const std::string opening = shape.user_place ? "선택한 폴더는 홈 폴더나 사용자 폴더여서" : "선택한 폴더에 다른 파일이 있어";
      EXPECT_EQ(created->message, opening + " 그 안의 새 폴더에 서버를 만들었습니다: " + folder.string() +
                                      " 선택한 폴더에 있던 " + in_the_way + "은(는) 하나도 사용하지 않았습니다.");
      // The new server's folder is left out of the second snapshot, since it is the one difference
      // allowed.
      EXPECT_TRUE(testing_support::same_tree(before, testing_support::snapshot_tree(chosen, {folder.filename().string()})));
      EXPECT_FALSE(fs::exists(chosen / ".quellorin-adopted.json"));
    }
  }
  // The modpack record the Fabric folder came with waits beside the moved files, and the notice
  // says so.
  const fs::path aside = only_entry(root_ / "fabric" / "backups", "adopted-");
  EXPECT_EQ(read_text(aside / "quellorin-modpack.json"), R"({"files":["photos/x.cfg"]})");
  EXPECT_FALSE(fs::exists(root_ / "fabric" / "quellorin-modpack.json"));
  // A Velocity folder is no Paper server's: for Paper its proxy JAR stands in the way.
  write_text(root_ / "proxy" / "velocity.toml", "bind = \"0.0.0.0:25577\"\n");
  write_text(root_ / "proxy" / "velocity-3.3.0-SNAPSHOT-436.jar", "proxy");
  // The verdict depends on the core asked for: a folder with velocity.toml and a proxy JAR is
  // adopted for Velocity above and refused in place for Paper here.
  const auto proxy_for_paper = inspect_server_folder((root_ / "proxy").string(), "paper").value();
  EXPECT_EQ(proxy_for_paper.kind, "other");
  EXPECT_EQ(proxy_for_paper.inTheWay, std::vector<std::string>{"velocity-3.3.0-SNAPSHOT-436.jar"});
}

// An adopted launcher's tuning goes on with the server, and nothing else of it: Paper's
// recommended set is carried whole and the real JVM starts with exactly the carried words, while
// remote JMX, an agent, a log file outside and an argument file are named in the notice with where
// the launcher went.
TEST_F(ServerCreation, AnAdoptedLaunchersCarriedFlagsAreAllTheJvmGets) {
  const fs::path folder = root_ / "aikar";
  write_text(folder / "server.properties", "server-port=25621\n");
  write_text(folder / "eula.txt", "eula=true\n");
  // Mixes three kinds of option: memory and pre-touch, which the settings provide themselves,
  // tuning flags to carry, and four words that must not be carried. The log file and the command
  // in the argument file would both write one level above the server's folder, where their effect
  // can be seen.
  write_text(folder / "start.sh",
             "#!/bin/sh\njava -Xms10G -Xmx10G -XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=200 "
             "-XX:+UnlockExperimentalVMOptions -XX:+DisableExplicitGC -XX:+AlwaysPreTouch -XX:G1NewSizePercent=30 "
             "-XX:G1MaxNewSizePercent=40 -XX:G1HeapRegionSize=8M -XX:G1ReservePercent=20 -XX:G1HeapWastePercent=5 "
             "-XX:G1MixedGCCountTarget=4 -XX:InitiatingHeapOccupancyPercent=15 -XX:G1MixedGCLiveThresholdPercent=90 "
             "-XX:G1RSetUpdatingPauseTimePercent=5 -XX:SurvivorRatio=32 -XX:+PerfDisableSharedMem -XX:MaxTenuringThreshold=1 "
             "-Dusing.aikars.flags=https://mcflags.emc.gs -Daikars.new.flags=true \\\n"
             "  -Dcom.sun.management.jmxremote.port=9010 -javaagent:libraries/agent.jar -Xlog:gc:file=../.bashrc @user_jvm_args.txt "
             "-jar paper-1.21.1-130.jar --nogui\n");
  write_text(folder / "user_jvm_args.txt", "-XX:OnOutOfMemoryError=\"sh -c 'touch ../owned'\"\n");
  write_text(folder / "paper-1.21.1-130.jar", "the owner's paper");

  // A custom core with the fake server JAR, so the adopted folder can really be started. 512 MB
  // replaces the 10 GB of the old script.
  CreateServerRequest r = with_folder(request("custom"), folder);
  r.ramMb = 512;
  r.externalJarPath = testing_support::fake_server_jar().string();
  auto created = create_server_reporting(app.app, r);
  ASSERT_TRUE(created) << created.error();
  // The launcher's flags in their original order, without -Xms10G, -Xmx10G and
  // -XX:+AlwaysPreTouch. The same list serves for runtime.json, for the notice and for the
  // arguments of the running JVM.
  const std::vector<std::string> carried = {
      "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=200", "-XX:+UnlockExperimentalVMOptions",
      "-XX:+DisableExplicitGC", "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40", "-XX:G1HeapRegionSize=8M",
      "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5", "-XX:G1MixedGCCountTarget=4",
      "-XX:InitiatingHeapOccupancyPercent=15", "-XX:G1MixedGCLiveThresholdPercent=90",
      "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32", "-XX:+PerfDisableSharedMem",
      "-XX:MaxTenuringThreshold=1", "-Dusing.aikars.flags=https://mcflags.emc.gs", "-Daikars.new.flags=true"};
  std::string carried_text;
  for (const std::string& word : carried) carried_text += (carried_text.empty() ? "" : " ") + word;
  EXPECT_EQ(json::parse(read_text(folder / "runtime.json")).at("extraArgs"), carried_text);
  const fs::path aside = only_entry(folder / "backups", "adopted-");
  EXPECT_NE(created->message.find("이전 start.sh의 JVM 옵션 " + carried_text + "을(를) 실행 설정의 추가 JVM 옵션으로 옮겼습니다. "
                                  "이전 start.sh의 JVM 옵션 -Dcom.sun.management.jmxremote.port=9010 "
                                  "-javaagent:libraries/agent.jar -Xlog:gc:file=../.bashrc @user_jvm_args.txt은(는) 그대로 옮길 수 없어 실행 설정에 넣지 "
                                  "않았습니다: " + (aside / "start.sh").string() + "에 있습니다."),
            std::string::npos)
      << created->message;

  // Has to be in the folder before the start, since it is meant for the fake server launched next.
  write_text(folder / "fake-server.script", "done\n");
  auto started = app.invoke("start_server", json{{"serverId", created->server.id}}.dump());
  ASSERT_TRUE(started) << started.error();
  auto launch = testing_support::wait_for_launch(folder);
  ASSERT_TRUE(launch);
  // The settings' own options come first and the carried ones follow. Comparing the whole list
  // shows that nothing from the old script slipped in beside them.
  std::vector<std::string> expected = {"-Xms512M", "-Xmx512M", "-XX:+AlwaysPreTouch", "-Dfile.encoding=UTF-8"};
  expected.insert(expected.end(), carried.begin(), carried.end());
  EXPECT_EQ(launch->jvm_args, expected);
  EXPECT_EQ(launch->command, "server.jar nogui");
  ASSERT_TRUE(app.invoke("stop_server", json{{"serverId", created->server.id}}.dump()));
  // Waits until no process is left in the folder, so the checks after it see the final state and
  // the server does not outlive the test.
  EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::processes_in(folder).empty(); }));
  // The argument file's command would have made `owned` and the log option .bashrc, both directly
  // in the test root. Their absence shows that neither took effect.
  EXPECT_FALSE(fs::exists(root_ / "owned"));
  EXPECT_FALSE(fs::exists(root_ / ".bashrc"));
}

}  // namespace
}  // namespace core
