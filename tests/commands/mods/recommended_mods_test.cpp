// The recommended Fabric mods against the Modrinth stand-in: the five in table order with their
// dependencies breadth first, each project once, the lock file, the cache's six hours, every
// failure rolled back by install_mods; listing and removal of mods; and server creation with the
// flag.

#include "commands/mods/recommended_mods.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <set>

#include "commands/storage/file_faults.h"
#include "common/digest.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/modrinth_services.h"
#include "support/recommended_mods_stand_in.h"
#include "support/plugin_host.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/tree_snapshot.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::json_reply;
using testing_support::read_file;
using testing_support::RuntimeHome;
using testing_support::TestApp;
using testing_support::write_file;

using testing_support::mod_jar;
using testing_support::ModrinthMods;

std::string sha512(const std::string& bytes) { return common::digest_hex(common::DigestKind::Sha512, bytes); }

std::string args_for(std::string_view id) { return json{{"serverId", id}}.dump(); }

class RecommendedMods : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the core is set. The tests count on the default Minecraft version being 1.20.4, which
    // turns up in the request queries, the cache file names and the lock they check.
    testing_support::ServerOptions options;
    options.core = "fabric";
    server = home.add_server("fab", "done\n", options);
    folder = server.path;
  }
  // Goes through the command dispatcher, so a reply holds either the command's JSON text or the
  // error text a user would see, rollback wording included.
  dispatch::Reply install() { return app.invoke("install_mods", args_for("fab")); }
  // Entries are named in lower case: P_fabric's project answer is project-p_fabric.json, and a
  // version list is the slug or id, then the Minecraft version, then the loader, as in
  // jade-1.20.4-fabric.json.
  fs::path cache(const std::string& name) const { return home.root() / "home" / "Quellorin" / ".quellorin-cache" / "modrinth" / name; }

  RuntimeHome home;
  TestApp app;
  ModrinthMods stand_in;
  ServerInstance server;
  fs::path folder;
};

TEST_F(RecommendedMods, InstallsTheFiveAndTheirDependenciesOnceEach) {
  // Two leftovers with opposite fates: the old JAR has a name the install does not use and must
  // survive, while the lock's entry "x" must be gone, since the new lock is written whole and not
  // merged.
  write_file(folder / "mods" / "old-lithium.jar", "older build");
  write_file(folder / "modpack-lock.json", R"({"mods":[{"name":"x"}]})");
  auto reply = install();
  ASSERT_TRUE(reply) << reply.error();
  const json mods = json::parse(*reply);
  std::vector<std::string> order;
  for (const auto& mod : mods) order.push_back(mod["projectId"]);
  EXPECT_EQ(order, (std::vector<std::string>{"P_fabric", "P_jade", "P_lithium", "P_ferrite", "P_spark", "P_cloth", "P_pinned"}));
  EXPECT_EQ(mods[0], json::parse(R"({"name":"Fabric API 1.0","projectId":"P_fabric","version":"1.0+fabric-api",
                                      "fileName":"fabric-api.jar","side":"server_only","required":false})"));
  // A parsed object sorts its keys, which would hide the order they were sent in. Only the raw
  // text shows that "name" is written first.
  EXPECT_EQ(reply->substr(0, 9), R"([{"name":)");
  EXPECT_EQ(mods[1]["side"], "client_and_server");
  EXPECT_EQ(mods[2]["side"], "unknown");
  EXPECT_EQ(mods[3]["side"], "unknown");
  EXPECT_EQ(mods[5]["required"], true);
  EXPECT_EQ(mods[6]["version"], "unknown");
  EXPECT_EQ(mods[6]["fileName"], "pinned.jar");
  for (const auto& [slug, jar] : stand_in.jars) {
    if (slug != "P_cloth") {
      EXPECT_EQ(read_file(folder / "mods" / (slug + ".jar")), jar) << slug;
    }
  }
  EXPECT_EQ(read_file(folder / "mods" / "old-lithium.jar"), "older build");

  // The lock: this run's mods only, keys in alphabetical order, two spaces, no final line feed.
  const std::string lock = read_file(folder / "modpack-lock.json");
  EXPECT_TRUE(lock.starts_with("{\n  \"loader\": \"fabric\",\n  \"minecraftVersion\": \"1.20.4\",\n  \"mods\": [\n    {\n"
                               "      \"fileName\": \"fabric-api.jar\",\n      \"name\": \"Fabric API 1.0\",\n"))
      << lock;
  EXPECT_TRUE(lock.ends_with("}")) << lock;
  EXPECT_EQ(json::parse(lock)["mods"].size(), 7u);

  // The requests as the service expects them; project and list answers are cached.
  auto lists = stand_in.modrinth.api_requests("/v2/project/fabric-api/version");
  ASSERT_EQ(lists.size(), 1u);
  // Decoded, the query is loaders=["fabric"]&game_versions=["1.20.4"]: both values are JSON
  // arrays, with brackets and quotes percent-encoded as %5B, %5D and %22.
  EXPECT_EQ(lists[0].query, "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.20.4%22%5D");
  EXPECT_TRUE(fs::exists(cache("project-p_fabric.json")));
  EXPECT_TRUE(fs::exists(cache("fabric-api-1.20.4-fabric.json")));
  // A dependency is known by its project id, so its list is kept under p_cloth, while a mod of the
  // table is kept under its slug, as fabric-api is above.
  EXPECT_TRUE(fs::exists(cache("p_cloth-1.20.4-fabric.json")));

  // They are the program's own files as the market's are: its list names each with the version
  // and digest it checked, and an item of one of their projects gives way.
  const json market = json::parse(*app.invoke("list_market_installed", json{{"serverId", "fab"}}.dump()));
  ASSERT_EQ(market.size(), 7u);
  EXPECT_EQ(market[0]["projectId"], "P_fabric");
  EXPECT_EQ(market[0]["fileName"], "fabric-api.jar");
  EXPECT_EQ(market[0]["kind"], "mod");
  EXPECT_EQ(market[0]["loader"], "fabric");
  EXPECT_EQ(market[0]["required"], false);
  EXPECT_EQ(market[5]["required"], true);
  EXPECT_EQ(market[0]["sha512"], sha512(stand_in.jars.at("fabric-api")));
  EXPECT_EQ(market[0]["versionId"], "V_fabric-api");
  // A second run over the same server must replace the entries of its own projects. Adding them
  // again would leave 14 in the market's list instead of 7.
  ASSERT_TRUE(install());
  EXPECT_EQ(json::parse(*app.invoke("list_market_installed", json{{"serverId", "fab"}}.dump())).size(), 7u);
}

TEST_F(RecommendedMods, CachedAnswersServeForUnderSixHours) {
  ASSERT_TRUE(install());
  // The count runs over the whole test and never resets, so each expected number below is the
  // previous one plus one where a new request is due.
  const auto asked = [&] { return stand_in.modrinth.api_requests("/v2/project/jade/version").size(); };
  ASSERT_EQ(asked(), 1u);
  const fs::path entry = cache("jade-1.20.4-fabric.json");
  const auto now = fs::file_time_type::clock::now();
  // The age the install sees is 21599 s plus the time passed since "now" was read, so nothing slow
  // may be put between the two.
  fs::last_write_time(entry, now - std::chrono::seconds(21599));
  ASSERT_TRUE(install());
  EXPECT_EQ(asked(), 1u) << "21599 s old is fresh";
  fs::last_write_time(entry, now - std::chrono::seconds(21600));
  ASSERT_TRUE(install());
  EXPECT_EQ(asked(), 2u) << "21600 s old is not";
  fs::last_write_time(entry, now + std::chrono::hours(1));
  ASSERT_TRUE(install());
  EXPECT_EQ(asked(), 3u) << "a time in the future is not fresh";
  // A fresh entry that no longer reads as JSON (a write cut short) is asked for again.
  testing_support::write_file(entry, "[{\"id\":");
  // The write has just given the entry a current time, so its age cannot cause the next request;
  // only its broken content can.
  ASSERT_TRUE(install());
  EXPECT_EQ(asked(), 4u) << "a damaged entry is not served";
  EXPECT_TRUE(json::accept(read_file(entry))) << read_file(entry);

  // A reply that is not JSON fails and is not kept: the next run asks again.
  fs::remove(cache("project-p_spark.json"));
  // The entry had to be removed first: the answer kept from the earlier installs would still be
  // fresh, and this page would never be asked for.
  stand_in.modrinth.api.route("GET", "/v2/project/P_spark", testing_support::text_reply("<html>portal</html>", "text/html"));
  EXPECT_FALSE(install());
  EXPECT_FALSE(fs::exists(cache("project-p_spark.json")));
}

TEST_F(RecommendedMods, AFailureRollsTheModsFolderAndTheLockBack) {
  const std::string rollback = "추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: ";
  struct Case {
    std::string what;
    std::function<void(ModrinthMods&)> change;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no Fabric build", [](ModrinthMods& m) { m.modrinth.api.route("GET", "/v2/project/lithium/version", json_reply("[]")); },
       "Lithium의 서버용 Fabric 파일을 찾지 못했습니다."},
      {"wrong digest",
       [](ModrinthMods& m) {
         // The second file of the version, files[1], is the one the install picks, so that is the
         // digest to spoil. 128 hex digits are the right length for SHA-512 (64 bytes), which
         // makes this a mismatch and not a malformed value.
         json list = m.versions["jade"];
         list[0]["files"][1]["hashes"]["sha512"] = std::string(128, 'a');
         m.modrinth.api.route("GET", "/v2/project/jade/version", json_reply(list.dump()));
       },
       "Jade SHA-512 검증에 실패해 파일을 설치하지 않았습니다."},
      {"client-only",
       [](ModrinthMods& m) {
         m.modrinth.api.route("GET", "/v2/project/P_spark", json_reply(R"({"id":"P_spark","server_side":"unsupported"})"));
       },
       "spark은(는) 서버에서 지원하지 않는 클라이언트 전용 모드라 설치하지 않았습니다."},
      {"not a JAR", [](ModrinthMods& m) { m.modrinth.cdn.route("GET", "/data/ferrite-core.jar", testing_support::text_reply("plain text")); },
       ""},
      {"a dependency id that is not plain",
       [](ModrinthMods& m) {
         json list = m.versions["spark"];
         // Put into a request path, this id would step out of the project's address. The expected
         // error is about the id's format, not about a request that failed.
         list[0]["dependencies"] = json::array({ModrinthMods::dependency("../admin")});
         m.modrinth.api.route("GET", "/v2/project/spark/version", json_reply(list.dump()));
       },
       "마켓 프로젝트 ID 형식이 올바르지 않습니다."},
      {"a dependency without ids",
       [](ModrinthMods& m) {
         json list = m.versions["spark"];
         list[0]["dependencies"] = json::array({{{"dependency_type", "required"}}});
         m.modrinth.api.route("GET", "/v2/project/spark/version", json_reply(list.dump()));
       },
       "Modrinth 프로젝트 ID가 없습니다."},
      {"a project the API refuses",
       [](ModrinthMods& m) { m.modrinth.api.route("GET", "/v2/project/P_jade", testing_support::status_reply(404, "gone")); },
       "Jade: Modrinth 프로젝트 요청에 실패했습니다: Modrinth에서 찾을 수 없습니다(오류 코드 404)"},
      {"a version list that breaks off",
       [](ModrinthMods& m) {
         testing_support::WebReply cut = json_reply(m.versions["jade"].dump());
         // The reply announces 100 bytes more than it sends. The text that arrives is complete
         // JSON, so only the length tells that the answer broke off, and parsing alone would
         // accept it.
         cut.declared_length = cut.body.size() + 100;
         m.modrinth.api.route("GET", "/v2/project/jade/version", cut);
       },
       "Modrinth 응답이 중간에 끊겼습니다."},
      {"a version list that is not UTF-8",
       [](ModrinthMods& m) { m.modrinth.api.route("GET", "/v2/project/jade/version", json_reply("[\"\xff\"]")); },
       "invalid unicode code point at line 1 column 4"},  // the JSON reader's words, as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModrinthMods fresh;  // each case on a stand-in of its own
    c.change(fresh);
    // The cache outlives a case. Without this, the good answers of one case would still be fresh
    // in the next, and the spoiled reply would not be asked for.
    fs::remove_all(home.root() / "home" / "Quellorin" / ".quellorin-cache");
    fs::remove_all(folder / "mods");
    write_file(folder / "mods" / "mine.jar", "mine");
    write_file(folder / "modpack-lock.json", "{\"mods\":[]}");
    auto reply = install();
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(rollback)) << reply.error();
    // Only the "not a JAR" case leaves the reason open.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.error(), rollback + c.error);
    }
    EXPECT_EQ(read_file(folder / "mods" / "mine.jar"), "mine");
    // Counting the entries catches a JAR left over from a mod handled before the failing one,
    // which a look at mine.jar alone would miss.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "mods")) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(read_file(folder / "modpack-lock.json"), "{\"mods\":[]}");
  }
}

TEST_F(RecommendedMods, WithoutModsOrLockBeforeAFailureLeavesNeither) {
  // The third mod's file cannot be written: a folder stands where it goes (CI runs as root).
  stand_in.modrinth.api.route("GET", "/v2/project/lithium/version", json_reply("[]"));
  auto reply = install();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: Lithium의 서버용 Fabric 파일을 찾지 못했습니다.");
  // The server had neither a mods folder nor a lock before the run, so putting things back means
  // both are absent. An empty folder would not be the earlier state.
  EXPECT_FALSE(fs::exists(folder / "mods"));
  EXPECT_FALSE(fs::exists(folder / "modpack-lock.json"));
}

TEST_F(RecommendedMods, AWriteFailureIsTheFileSystemsText) {
  // A folder that is not empty under the JAR's own name stops the file from being put there
  // whatever the user's rights, so the case also works for root, whom file modes would not stop.
  fs::create_directories(folder / "mods" / "lithium.jar" / "inside");
  auto reply = install();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: ")) << reply.error();
  EXPECT_NE(reply.error().find("(os error "), std::string::npos) << reply.error();
  EXPECT_TRUE(fs::is_directory(folder / "mods" / "lithium.jar" / "inside"));
  // Fabric API comes before Lithium in the table, so its JAR must not stay behind when Lithium's
  // cannot be placed.
  EXPECT_FALSE(fs::exists(folder / "mods" / "fabric-api.jar"));
}

// Each copy of the transaction backup fails in turn (the file layer's fault seam), then a full
// disk stops the install at Lithium's large file (the driver under a 16 KiB file-size limit): the
// server's files are as they were, to the bytes and modes, with the backup's and rollback's texts.
TEST_F(RecommendedMods, AFailedCopyAsideOrAFullDiskLeavesTheServersFilesAsTheyWere) {
  namespace faults = storage::file_faults;
  // Two files under mods and the lock make three copies in the backup. That fixes the loop's range
  // of 1 to 3 and the text each round expects, so another file here shifts both.
  write_file(folder / "mods" / "mine.jar", "mine");
  write_file(folder / "mods" / "config" / "mine.toml", "x = 1");
  // An explicit mode that a newly created file would not normally get, so a restore that brought
  // back the bytes but not the mode shows up in the comparison.
  fs::permissions(folder / "mods" / "config" / "mine.toml", fs::perms(0600));
  write_file(folder / "modpack-lock.json", "{\"mods\":[]}");
  // The install keeps its backups inside the server's folder, so that subfolder is left out;
  // everything else must match, modes included.
  auto outside_backups = [&] { return testing_support::snapshot_tree(folder, {"backups"}, testing_support::Modes::compare); };
  const testing_support::Tree before = outside_backups();
  const std::string io = "Input/output error (os error 5)";
  for (std::size_t nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    // The scope lasts for one round, so a fault set in it does not reach the next, and each round
    // counts its copies from one.
    faults::Scope scope;
    faults::fail_nth(faults::Step::copy, nth);
    auto reply = install();
    ASSERT_FALSE(reply);
    // Two files of mods, then the lock.
    EXPECT_EQ(reply.error(), nth < 3 ? "기존 mods 폴더 백업에 실패했습니다: " + io : "기존 모드 잠금 파일 백업에 실패했습니다: " + io);
    EXPECT_TRUE(testing_support::same_tree(before, outside_backups()));
  }

  // A proper mod archive, so that nothing but its size can stop it. The 64 KiB entry is stored
  // because 65536 equal bytes would deflate to far less than the 16384-byte limit and the write
  // would succeed.
  const std::string big = testing_support::ZipBuilder()
                              .file("fabric.mod.json", R"({"id":"lithium"})")
                              .file("big.bin", std::string(64 * 1024, 'b'), testing_support::ZipMethod::stored)
                              .bytes();
  stand_in.modrinth.cdn.route("GET", "/data/lithium.jar", testing_support::text_reply(big, "application/java-archive"));
  // The version list is served under both the slug and the project id. Both need the new JAR's
  // digest, or the install could fail at the digest check before it ever reached the write.
  for (const char* key : {"lithium", "P_lithium"}) {
    stand_in.versions[key][0]["files"][1]["hashes"]["sha512"] = sha512(big);
    stand_in.serve_versions(key);
  }
  // A file-size limit binds a whole process, so the install runs in the driver instead of in this
  // test. Error 27 is what Linux gives for a write past that limit.
  auto result = testing_support::run_program({testing_support::headless_driver(), "invoke", "install_mods", args_for("fab")},
                                             "", {}, 16 * 1024);
  const std::string answer = result.out + result.err;
  EXPECT_NE(result.exit_code, 0) << answer;
  EXPECT_NE(answer.find("추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: "), std::string::npos) << answer;
  EXPECT_NE(answer.find("File too large (os error 27)"), std::string::npos) << answer;
  EXPECT_TRUE(testing_support::same_tree(before, outside_backups()));
}

TEST_F(RecommendedMods, OversizedFilesAndOddVersionsNeverReachTheDisk) {
  // One byte over 256 MiB: the download stops there and nothing is written.
  testing_support::WebReply huge;
  huge.content_type = "application/java-archive";
  // 256 × 1024 × 1024 is 268435456, so this is the smallest size beyond the limit.
  huge.filler_bytes = 268'435'457;
  stand_in.modrinth.cdn.route("GET", "/data/ferrite-core.jar", huge);
  auto reply = install();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: FerriteCore 파일이 허용 크기(256MB)를 초과합니다.");
  EXPECT_FALSE(fs::exists(folder / "mods"));

  // A Minecraft version that would change the request or the cache file name.
  testing_support::ServerOptions options;
  options.core = "fabric";
  // Put into a cache name, this gives fabric-api-1.20.4/../../x-fabric.json, which resolves to a
  // file one level above the modrinth cache folder.
  options.minecraft_version = "1.20.4/../../x";
  auto odd = home.add_server("odd", "done\n", options);
  auto refused = app.invoke("install_mods", args_for("odd"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: ")) << refused.error();
  // The first install in this test may have asked for this list once. A second request would mean
  // the odd version had got as far as the service.
  EXPECT_TRUE(stand_in.modrinth.api_requests("/v2/project/fabric-api/version").size() <= 1u);
}

// Refusals come before the backup: a server of another core, an unknown one or a running one gets
// its error with no backups folder made. "FABRIC" is refused too, as the core's name is compared
// with regard to case.
TEST_F(RecommendedMods, OnlyFabricServersThatAreStopped) {
  for (const std::string core : {"paper", "FABRIC", "forge"}) {
    testing_support::ServerOptions options;
    options.core = core;
    auto other = home.add_server("c-" + core, "done\n", options);
    EXPECT_EQ(app.invoke("install_mods", args_for(other.id)).error(), "Fabric 서버에서만 기본 추천 모드 자동 설치를 지원합니다.");
    EXPECT_FALSE(fs::exists(fs::path(other.path) / "mods"));
    EXPECT_FALSE(fs::exists(fs::path(other.path) / "backups"));
  }
  EXPECT_EQ(app.invoke("install_mods", args_for("nobody")).error(), "서버를 찾을 수 없습니다.");
  ASSERT_TRUE(app.invoke("start_server", args_for("fab")));
  EXPECT_EQ(install().error(), "서버 실행 중에는 mods 폴더를 교체할 수 없습니다.");
  // On a stopped server, removing a file that is not there succeeds, so an error for a.jar shows
  // that the running server is checked before the file is looked for.
  EXPECT_EQ(app.invoke("remove_mod", json{{"serverId", "fab"}, {"fileName", "a.jar"}}.dump()).error(),
            "서버 실행 중에는 모드를 삭제할 수 없습니다.");
  EXPECT_FALSE(fs::exists(folder / "backups"));
  // Stopped here so that the fake server's process does not outlive the test.
  ASSERT_TRUE(app.invoke("stop_server", args_for("fab")));
}

// A lock with a mods array is the list, even when the array is empty. Without a lock, or with one
// of another shape, the folder is scanned. A lock that is not JSON, or an entry that lacks fields,
// makes the listing fail instead of falling back to the scan.
TEST_F(RecommendedMods, ListingPrefersALockWithAModsArray) {
  auto list = [&] { return app.invoke("list_installed_mods", args_for("fab")); };
  EXPECT_EQ(*list(), "[]");  // neither lock nor mods
  write_file(folder / "mods" / "a.jar", "x");
  write_file(folder / "mods" / "b.jar.jar", "x");
  write_file(folder / "mods" / "C.JAR", "x");
  write_file(folder / "mods" / "notes.txt", "x");
  auto scanned = json::parse(*list());
  // Collected in a set because a folder is read in no particular order.
  std::set<std::string> names;
  for (const auto& mod : scanned) {
    names.insert(mod["name"]);
    EXPECT_EQ(mod["projectId"], "local");
    EXPECT_EQ(mod["version"], "unknown");
    EXPECT_EQ(mod["side"], "unknown");
    EXPECT_EQ(mod["required"], false);
  }
  // b.jar.jar loses both endings, C.JAR is left out because the scan matches the ending in lower
  // case only, and notes.txt is no JAR.
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));

  write_file(folder / "modpack-lock.json", R"({"mods":[]})");
  EXPECT_EQ(*list(), "[]");
  write_file(folder / "modpack-lock.json", R"([1,2])");
  // These are a.jar and b.jar.jar from the scan, not the two numbers in the lock.
  EXPECT_EQ(json::parse(*list()).size(), 2u);
  write_file(folder / "modpack-lock.json",
             R"({"mods":[{"side":"server_only","required":true,"version":"1","fileName":"f.jar","projectId":"p","name":"N","extra":1}]})");
  // Compared as raw text: the fields come back in a fixed order whatever the lock's own order was,
  // and the unknown "extra" is dropped.
  EXPECT_EQ(*list(), R"([{"name":"N","projectId":"p","version":"1","fileName":"f.jar","side":"server_only","required":true}])");
  write_file(folder / "modpack-lock.json", R"({"mods":[{"name":"N"}]})");
  EXPECT_FALSE(list());
  write_file(folder / "modpack-lock.json", "not json");
  EXPECT_FALSE(list());
}

TEST_F(RecommendedMods, RemovalCopiesTheFolderFirstAndLeavesTheLock) {
  auto remove = [&](const std::string& name) {
    return app.invoke("remove_mod", json{{"serverId", "fab"}, {"fileName", name}}.dump());
  };
  // A file that is already absent counts as removed, and since nothing would change, no backup is
  // made.
  EXPECT_EQ(*remove("none.jar"), "true");
  EXPECT_FALSE(fs::exists(folder / "backups"));
  write_file(folder / "mods" / "C.JAR", "upper");
  write_file(folder / "modpack-lock.json", R"({"mods":[]})");
  // Removal accepts the upper-case ending that the scan passes over.
  EXPECT_EQ(*remove("C.JAR"), "true");
  EXPECT_FALSE(fs::exists(folder / "mods" / "C.JAR"));
  std::vector<fs::path> copies;
  // The test does not know the backup folder's name in advance, so it lists what is there and
  // expects exactly one.
  for (const auto& entry : fs::directory_iterator(folder / "backups" / "mods")) copies.push_back(entry.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0] / "C.JAR"), "upper");
  EXPECT_EQ(*remove("gone.jar"), "true");
  EXPECT_EQ(read_file(folder / "modpack-lock.json"), R"({"mods":[]})");
  // Two separate checks: "../x.jar" has the right ending but is not a plain file name, while
  // "x.zip" is a plain name with the wrong ending.
  EXPECT_EQ(remove("../x.jar").error(), "JAR 파일 이름이 안전하지 않습니다.");
  EXPECT_EQ(remove("x.zip").error(), "JAR 파일만 사용할 수 있습니다.");
}

TEST(RecommendedModsTasks, CloneModPairs) {
  std::vector<mods::ModInstallTask> tasks{{"earlier", std::nullopt, "v1", true}};
  const std::vector<std::pair<std::string, std::string>> pairs{{"Fabric API", "fabric-api"}, {"Jade", "jade"}};
  // Appends and does not replace: the earlier task keeps its place and its values, and each pair
  // follows in order with no third value and false for the last.
  mods::clone_mod_pairs(pairs, tasks);
  EXPECT_EQ(tasks, (std::vector<mods::ModInstallTask>{{"earlier", std::nullopt, "v1", true},
                                                      {"Fabric API", "fabric-api", std::nullopt, false},
                                                      {"Jade", "jade", std::nullopt, false}}));
}

TEST(RecommendedModsCreation, AFabricServerCreatedWithTheFlagGetsThem) {
  RuntimeHome home;
  TestApp app;
  testing_support::CoreServices services;
  ModrinthMods stand_in;
  const std::string loader_jar = mod_jar("loader");
  // The three routes form a chain: the loader version 0.16.9 and the installer version 1.0.1 from
  // the first two answers make up the path of the server JAR in the third.
  services.server.route("GET", "/v2/versions/loader/1.20.4", json_reply(R"([{"loader":{"version":"0.16.9","stable":true}}])"));
  services.server.route("GET", "/v2/versions/installer", json_reply(R"([{"version":"1.0.1","stable":true}])"));
  services.server.route("GET", "/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar",
                        testing_support::text_reply(loader_jar, "application/java-archive"));
  auto create = [&](const std::string& name, const std::string& core) {
    json request = {{"name", name},          {"minecraftVersion", "1.20.4"}, {"core", core},
                    {"ramMb", 2048},         {"port", 25565},                {"eulaAccepted", true},
                    {"installRecommendedMods", true}};
    return app.invoke("create_server", json{{"request", request}}.dump());
  };
  auto created = create("Modded", "fabric");
  ASSERT_TRUE(created) << created.error();
  const fs::path folder = json::parse(*created)["path"].get<std::string>();
  EXPECT_TRUE(fs::exists(folder / "mods" / "fabric-api.jar"));
  EXPECT_EQ(json::parse(read_file(folder / "modpack-lock.json"))["mods"].size(), 7u);

  // A failing mods step removes the new folder.
  stand_in.modrinth.api.route("GET", "/v2/project/jade/version", json_reply("[]"));
  // The cache is shared by the home's servers, not kept per server. Jade's good list from the
  // first creation would otherwise be served here, and the empty one never asked for.
  fs::remove_all(home.root() / "home" / "Quellorin" / ".quellorin-cache");
  auto failed = create("Broken", "fabric");
  ASSERT_FALSE(failed);
  // The core did not fail: the reply names the mods step and the way around it.
  const std::string without_mods = ". '기본 추천 모드 자동 설치'를 끄면 추천 모드 없이 만들 수 있습니다.";
  // Creation has its own wording, without the rollback prefix of install_mods. The reason loses
  // its final full stop so that the advice can follow in the same text.
  EXPECT_EQ(failed.error(), "추천 모드 설치에 실패해 서버를 만들지 않았습니다: Jade의 서버용 Fabric 파일을 찾지 못했습니다" + without_mods);
  EXPECT_FALSE(fs::exists(home.root() / "home" / "Quellorin" / "servers" / "Broken"));

  // Modrinth out of reach, or answering with an error: the reason in Korean, not the client's
  // English text with the request's whole address.
  fs::remove_all(home.root() / "home" / "Quellorin" / ".quellorin-cache");
  {
    testing_support::ScopedEnv offline("QUELLORIN_MODRINTH_API_URL",
                                       "https://127.0.0.1:" + std::to_string(testing_support::free_port()));
    auto unreachable = create("Offline", "fabric");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error(),
              "추천 모드 설치에 실패해 서버를 만들지 않았습니다: Fabric API: Modrinth API 요청에 실패했습니다: 서버에 연결하지 못했거나 응답이 없습니다" +
                  without_mods);
  }
  // The cache needs no clearing this time: the attempt before got no answer for Fabric API, so
  // there is nothing kept that could hide the 503.
  stand_in.modrinth.api.route("GET", "/v2/project/fabric-api/version", testing_support::status_reply(503, "busy"));
  auto refused = create("Busy", "fabric");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "추천 모드 설치에 실패해 서버를 만들지 않았습니다: Fabric API: Modrinth API 요청에 실패했습니다: "
            "Modrinth 서버에 일시적인 문제가 있습니다. 잠시 뒤 다시 시도하세요(오류 코드 503)" +
                without_mods);
  EXPECT_FALSE(fs::exists(home.root() / "home" / "Quellorin" / "servers" / "Busy"));

  // An adopted folder whose mods is a link that is not followed: the mods cannot go there, the
  // creation says why, and the files it moved aside are back where they were.
  const fs::path user = home.root() / "user";
  write_file(user / ".ssh" / "id_ed25519", "private key");
  const testing_support::ScopedEnv user_home("HOME", user.string());
  const fs::path adopted = home.root() / "friend's server";
  write_file(adopted / "server.properties", "server-port=25580\n");
  write_file(adopted / "eula.txt", "eula=true\n");
  write_file(adopted / "start.sh", "#!/bin/sh\njava -Xmx2G -jar server.jar nogui\n");
  write_file(adopted / "runtime.json", "{\"theirs\": true}");
  // A relative link is resolved from the folder it lies in, so it leads to user/.ssh under the
  // home's root. An install that followed it would write JARs beside the key.
  fs::create_directory_symlink("../user/.ssh", adopted / "mods");
  const testing_support::Tree aside = testing_support::snapshot_tree(adopted, {"backups", "server.jar", "logs"});
  json request = {{"name", "Adopted"},     {"folderPath", adopted.string()}, {"minecraftVersion", "1.20.4"},
                  {"core", "fabric"},      {"ramMb", 2048},                  {"port", 25565},
                  {"eulaAccepted", true},  {"installRecommendedMods", true}};
  auto linked = app.invoke("create_server", json{{"request", request}}.dump());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "링크는 따라가지 않습니다: mods. 링크를 지우고 실제 폴더로 바꾸면 사용할 수 있습니다.");
  // What the folder held is as it was (what the creation wrote new beside it stays, as it does in
  // any folder that stood before).
  testing_support::Tree now = testing_support::snapshot_tree(adopted, {"backups", "server.jar", "logs"});
  // Entries new since the first snapshot are dropped, so the comparison fails only for something
  // that was there before and is now missing or changed.
  std::erase_if(now, [&](const auto& entry) { return !aside.contains(entry.first); });
  EXPECT_TRUE(testing_support::same_tree(aside, now));
  EXPECT_EQ(read_file(user / ".ssh" / "id_ed25519"), "private key");
  // The key is still the only entry, so nothing was written through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(user / ".ssh"), fs::directory_iterator()), 1);
}

// ---- the market and the recommended mods on one server at once ---------------------------

// Both write into "mods", each with a rollback that puts back the folder as it found it: the one
// asked for second waits until the first has finished or rolled back, so neither takes away the
// other's files.
class ModsAndMarket : public RecommendedMods {
 protected:
  // The base's SetUp must run first, as it sets the folder these files go into. The pack of files
  // is the same as in the failure cases: one mod of the user's own and an empty lock.
  void SetUp() override {
    RecommendedMods::SetUp();
    write_file(folder / "mods" / "mine.jar", "mine");
    write_file(folder / "modpack-lock.json", "{\"mods\":[]}");
    auto file = stand_in.modrinth.serve_file("/data/mkt/mkt-v1/mkt.jar", mod_jar("mkt"));
    json version = testing_support::modrinth_version("mkt-v1", "mkt", json::array({testing_support::modrinth_file(file, "mkt.jar")}),
                                                     json::array(), "1.20.4", {"fabric"});
    stand_in.modrinth.publish(testing_support::modrinth_project("mkt", "Market Mod"), json::array({version}));
  }
  std::future<dispatch::Reply> market_install() {
    // The async policy starts the call on a thread at once; a deferred one would run only when its
    // result was asked for. The future's destructor waits for the call, so the fixture is still
    // there while it runs.
    return std::async(std::launch::async,
                      [this] { return app.invoke("install_market_item", json{{"serverId", "fab"}, {"projectId", "mkt"}}.dump()); });
  }
  std::future<dispatch::Reply> mods_install() {
    return std::async(std::launch::async, [this] { return install(); });
  }
  std::set<std::string> mods() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "mods")) names.insert(entry.path().filename().string());
    return names;
  }
  std::vector<std::string> market_files() const {
    std::vector<std::string> names;
    const json lock = json::parse(read_file(folder / "quellorin-market-lock.json"));
    for (const auto& item : lock["items"]) names.push_back(item["fileName"]);
    return names;
  }
  // The second operation has not finished (nor touched "mods") while the first is held.
  static void still_waiting(std::future<dispatch::Reply>& second) {
    // The call gets 400 ms in which it could finish if nothing held it back, and a timeout is the
    // expected outcome.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  }

};

TEST_F(ModsAndMarket, AMarketInstallWaitsForTheRecommendedModsAndTheirRollback) {
  // The held body is no JAR, so once released the recommended install fails and has to roll back
  // while the market's install is waiting.
  testing_support::HeldReply held(testing_support::text_reply("plain text"));
  stand_in.modrinth.cdn.route("GET", "/data/ferrite-core.jar", held.handler());
  auto recommended = mods_install();
  // Makes sure the first operation is under way, stopped in its download, before the second
  // starts. Without this either thread could come first.
  held.wait_until_asked();
  auto market = market_install();
  still_waiting(market);
  EXPECT_FALSE(fs::exists(folder / "mods" / "mkt.jar"));
  // Must come before either get(), which would otherwise wait for a download that never ends.
  held.release();

  auto failed = recommended.get();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("추천 모드 설치에 실패해 설치 전 mods 상태로 자동 원복했습니다: ")) << failed.error();
  auto installed = market.get();
  ASSERT_TRUE(installed) << installed.error();
  // The rollback came first, so the market's file stayed; each lock names only files that are there.
  EXPECT_EQ(mods(), (std::set<std::string>{"mine.jar", "mkt.jar"}));
  EXPECT_EQ(market_files(), std::vector<std::string>{"mkt.jar"});
  EXPECT_EQ(read_file(folder / "modpack-lock.json"), "{\"mods\":[]}");
}

TEST_F(ModsAndMarket, TheRecommendedModsWaitForAMarketInstallAndItsRollback) {
  // A proper JAR, but not the one whose digest SetUp published, so the market's install fails at
  // the SHA-512 check and rolls back.
  testing_support::HeldReply held(testing_support::text_reply(mod_jar("other")));
  stand_in.modrinth.cdn.route("GET", "/data/mkt/mkt-v1/mkt.jar", held.handler());
  auto market = market_install();
  held.wait_until_asked();
  auto recommended = mods_install();
  still_waiting(recommended);
  EXPECT_FALSE(fs::exists(folder / "mods" / "fabric-api.jar"));
  held.release();

  auto failed = market.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: Market Mod SHA-512 검증에 실패해 설치하지 않았습니다.");
  auto installed = recommended.get();
  ASSERT_TRUE(installed) << installed.error();
  const json lock = json::parse(read_file(folder / "modpack-lock.json"));
  ASSERT_EQ(lock["mods"].size(), 7u);
  // Had the market's rollback run after the recommended install, it would have put back the old
  // folder and left the lock naming files that are gone.
  for (const auto& mod : lock["mods"]) EXPECT_TRUE(fs::exists(folder / "mods" / mod["fileName"].get<std::string>())) << mod;
  EXPECT_FALSE(fs::exists(folder / "mods" / "mkt.jar"));
}

}  // namespace
