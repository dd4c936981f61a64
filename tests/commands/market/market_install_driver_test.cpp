// The market's install, listing and removal through the headless driver against the Modrinth
// stand-in: resolution and its refusals, the transaction and its rollback, progress events, the
// lock file, and the removal.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/modrinth_services.h"
#include "support/tree_snapshot.h"

namespace {

using nlohmann::json;
using namespace testing_support;
namespace fs = std::filesystem;

// Runs the install, list and remove commands in a headless session against a local API and CDN,
// then compares the reply, the server folder and the requests that were recorded. A test publishes
// its projects, may replace a CDN route to make a download misbehave, and only then sends the
// install. Refusals made before the transaction opens come back bare, while failures inside it
// carry this prefix, so the prefix tells which side of that point an error came from. The
// fixture's state() and market_transactions() check the same thing on disk: what was restored and
// whether a transaction was opened.
const std::string kRolledBack = "마켓 작업에 실패해 설치 전 상태로 자동 복원했습니다: ";

// Sends one command and blocks until its reply line arrives. The result holds either "reply" or
// "error"; a missing reply is turned into an error text as well, so a comparison fails with a
// readable message instead of reading an empty optional.
json call(HeadlessSession& driver, const std::string& command, const json& args) {
  auto line = driver.wait_for_reply(driver.call(command, args.dump()));
  if (!line) return json{{"error", "<no reply>"}};
  return json::parse(*line);
}

// Collects progress events as a side effect of the line predicate. It answers false for each line,
// so the search does not stop at a match and ends with the one millisecond timeout. Lines already
// seen are offered again on a later call, which lets a test ask first for "alpha-slug" and then
// for "alpha".
std::vector<json> events_of(HeadlessSession& driver, const std::string& project) {
  std::vector<json> out;
  driver.wait_for_line([&](const std::string& line) {
    // Parsing without exceptions gives a discarded value for a line that is not JSON; is_object()
    // is then false and the rest of the condition is not evaluated.
    auto j = json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "market-download-progress" && j["payload"]["projectId"] == project) {
      out.push_back(j["payload"]);
    }
    return false;
  }, std::chrono::milliseconds(1));
  return out;
}

// GoogleTest builds a fresh fixture for each test, so folders, locks and published projects do not
// carry over. paper1 is the server under test; velocity1 exists for its core, which has no market
// target. Failure tests take state() before a command and compare it afterwards.
class MarketInstallDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions paper;
    paper.minecraft_version = "1.20.1";
    // The returned instance is kept because its path is the root of the folders and the lock file
    // checked below.
    server = home.add_server("paper1", "done\n", paper);
    ServerOptions velocity;
    velocity.core = "velocity";
    home.add_server("velocity1", "done\n", velocity);
  }
  fs::path folder() const { return fs::path(server.path); }
  fs::path plugins() const { return folder() / "plugins"; }
  fs::path lock_file() const { return folder() / "quellorin-market-lock.json"; }
  // The content folder and the lock, compared byte for byte before and after a failure.
  Tree state() const {
    Tree tree = snapshot_tree(plugins());
    // An absent lock gets an entry of its own kind, so a lock that appears, vanishes or becomes
    // empty shows up as a difference.
    tree["<lock>"] = fs::exists(lock_file()) ? TreeEntry{'f', read_file(lock_file())} : TreeEntry{'-', ""};
    return tree;
  }
  // Counts the entries under backups/market. When that folder does not exist the iterator sets ec
  // and the answer is 0, which is how a test sees that no transaction was opened.
  std::size_t market_transactions() const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder() / "backups" / "market", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
  // A project with one version whose one file is served from the CDN.
  json publish(const std::string& id, const std::string& file_name, const json& dependencies = json::array(),
               const std::string& version_id = "", std::string bytes = "") {
    // By default the content is derived from the project id, so a test can work out the expected
    // bytes with small_jar(id) and needs no copy of them.
    if (bytes.empty()) bytes = small_jar(id);
    // The version id is part of the download path: project "cut" with cut.jar is served at
    // /data/cut/cut-v1/cut.jar. Tests that replace a route have to spell out this path.
    std::string vid = version_id.empty() ? id + "-v1" : version_id;
    // The published digest belongs to the bytes given here. Replacing the route later changes what
    // is sent but not what was promised, and that is how the digest failures are made.
    auto file = modrinth.serve_file("/data/" + id + "/" + vid + "/" + file_name, std::move(bytes));
    json version = modrinth_version(vid, id, json::array({modrinth_file(file, file_name)}), dependencies);
    modrinth.publish(modrinth_project(id, "Title " + id), json::array({version}));
    return version;
  }
  // Answers the whole result and not just the reply, since many callers expect an error.
  json install(HeadlessSession& driver, const std::string& project) {
    return call(driver, "install_market_item", {{"serverId", "paper1"}, {"projectId", project}});
  }
  // Answers from the API are kept on disk in the home folder, so a test that publishes a project
  // again clears them first; otherwise the next install could still see the old version list.
  void clear_cache() { fs::remove_all(home.root() / "home" / "Quellorin" / ".quellorin-cache"); }

  // These members outlive the session, which each test creates as a local in its body.
  RuntimeHome home;
  ModrinthServices modrinth;
  ServerInstance server;
};

// The four dependencies of alpha cover the ways an entry can be left out: gamma is optional, alpha
// names itself, and beta comes a second time through its version id. beta also points back to
// alpha, so the walk has to end on a cycle.
TEST_F(MarketInstallDriverTest, ResolvesDependenciesOnceAndInstallsThemWithProgress) {
  publish("alpha", "Alpha.jar",
          json::array({modrinth_dependency("beta", nullptr), modrinth_dependency("gamma", nullptr, "optional"),
                       modrinth_dependency("alpha", nullptr), modrinth_dependency(nullptr, "beta-v1")}));
  publish("beta", "beta.jar", json::array({modrinth_dependency("alpha", nullptr)}));
  publish("gamma", "gamma.jar");
  HeadlessSession driver;
  // The id is given as a slug with spaces around it; the request and the first event use the
  // trimmed slug, the record uses the project id.
  json reply = install(driver, " alpha-slug ");
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  const json& result = reply["reply"];
  ASSERT_EQ(result["installed"].size(), 2u);
  EXPECT_EQ(result["installed"][0]["projectId"], "alpha");  // the slug is recorded under the project id
  EXPECT_EQ(result["installed"][0]["required"], false);
  EXPECT_EQ(result["installed"][0]["title"], "Title alpha");
  EXPECT_EQ(result["installed"][0]["loader"], "paper");
  EXPECT_EQ(result["installed"][0]["versionNumber"], "1.0.alpha-v1");
  EXPECT_EQ(result["installed"][1]["projectId"], "beta");
  EXPECT_EQ(result["installed"][1]["required"], true);
  EXPECT_EQ(result["message"], "선택한 자료와 필수 의존성 설치가 완료되었습니다.");
  EXPECT_TRUE(std::string(result["backupPath"]).starts_with((folder() / "backups" / "market" / "market-").string()));
  EXPECT_TRUE(std::string(result["backupPath"]).ends_with("-transaction"));
  EXPECT_EQ(read_file(plugins() / "Alpha.jar"), small_jar("alpha"));
  EXPECT_EQ(read_file(plugins() / "beta.jar"), small_jar("beta"));
  EXPECT_FALSE(fs::exists(plugins() / "gamma.jar"));

  json lock = json::parse(read_file(lock_file()));
  EXPECT_EQ(lock["minecraftVersion"], "1.20.1");
  EXPECT_EQ(lock["core"], "paper");
  EXPECT_EQ(lock["kind"], "plugin");
  // The reply and the lock hold the same entries in the same order, so the list command can answer
  // from the lock.
  EXPECT_EQ(lock["items"], result["installed"]);
  // The raw text is checked because parsing into json sorts the keys, which would put "core" first
  // and hide the order in the file.
  EXPECT_TRUE(read_file(lock_file()).starts_with("{\n  \"minecraftVersion\""));

  auto versions = modrinth.api_requests("/v2/project/alpha-slug/version");
  ASSERT_EQ(versions.size(), 1u);
  // The loaders go out as one JSON array in the order of the core's target, not as separate
  // parameters.
  EXPECT_EQ(versions[0].query_pairs, (std::vector<std::pair<std::string, std::string>>{
                                         {"loaders", R"(["paper","spigot","bukkit"])"}, {"game_versions", R"(["1.20.1"])"}}));
  EXPECT_EQ(modrinth.api_requests("/v2/version/beta-v1").size(), 1u);  // fetched, then dropped as seen
  // An optional dependency is dropped before its versions are asked for.
  EXPECT_EQ(modrinth.api_requests("/v2/project/gamma/version").size(), 0u);
  fs::path cache = home.root() / "home" / "Quellorin" / ".quellorin-cache" / "market";
  std::size_t versions_keys = 0, project_keys = 0, version_keys = 0;
  for (const auto& e : fs::directory_iterator(cache)) {
    std::string name = e.path().filename().string();
    // The bool is added as 0 or 1. The prefixes do not overlap: "versions-" has an s where
    // "version-" needs its hyphen, so one file is not counted twice.
    versions_keys += name.starts_with("versions-");
    project_keys += name.starts_with("project-");
    version_keys += name.starts_with("version-");
  }
  EXPECT_EQ(versions_keys, 3u);  // alpha-slug, beta, alpha again (by id, dropped)
  EXPECT_EQ(project_keys, 2u);
  EXPECT_EQ(version_keys, 1u);

  // The first event is sent under the id as it was asked for; the events from the download on
  // carry the id read from the project. That is why the two are collected separately.
  auto start = events_of(driver, "alpha-slug");
  ASSERT_EQ(start.size(), 1u);
  // Comparing the dumped text also tells 0 from 0.0, which json equality treats as the same
  // number.
  EXPECT_EQ(start[0].dump(), json({{"serverId", "paper1"}, {"projectId", "alpha-slug"}, {"displayName", "자료 정보를 확인하는 중"},
                                   {"fileName", nullptr}, {"downloadedBytes", 0}, {"totalBytes", nullptr},
                                   {"percent", 0}, {"stage", "자료 확인 중"}}).dump());
  auto events = events_of(driver, "alpha");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0]["stage"], "다운로드 중");
  EXPECT_EQ(events[0]["displayName"], "Title alpha");
  EXPECT_EQ(events[0]["fileName"], "Alpha.jar");
  EXPECT_EQ(events[0]["totalBytes"], nullptr);
  // The loop leaves out the first event, sent with the total still unknown, and the last. In
  // between the percent stops at 99, because 100 is kept for the finished installation.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["totalBytes"], small_jar("alpha").size());
    EXPECT_LE(events[i]["percent"], 99);
  }
  EXPECT_EQ(events.back()["stage"], "설치 완료");
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(events.back()["downloadedBytes"], small_jar("alpha").size());

  json listed = call(driver, "list_market_installed", {{"serverId", "paper1"}});
  EXPECT_EQ(listed["reply"], result["installed"]);
}

// These refusals fall while the plan is still being worked out. The checks after the loop hold
// that to its consequences: no CDN request, no content folder and no transaction, and therefore no
// rollback prefix in the messages.
TEST_F(MarketInstallDriverTest, ResolutionRefusalsDownloadNothing) {
  auto file = modrinth.serve_file("/data/x.jar", small_jar("x"));
  json good_file = json::array({modrinth_file(file, "x.jar")});
  // The dependency is pinned to old-v1, which is published for 1.19.4 while the server runs
  // 1.20.1. A pinned version goes through the same compatibility check as a chosen one.
  modrinth.publish(modrinth_project("pin", "Pin"),
                   json::array({modrinth_version("pin-v1", "pin", good_file, json::array({modrinth_dependency("old", "old-v1")}))}));
  modrinth.publish(modrinth_project("old", "Old"),
                   json::array({modrinth_version("old-v1", "old", good_file, json::array(), "1.19.4")}));
  // With neither a project id nor a version id there is nothing to look the required dependency up
  // by, so the install is refused and the entry is not skipped.
  modrinth.publish(modrinth_project("noids", "NoIds"),
                   json::array({modrinth_version("noids-v1", "noids", good_file, json::array({modrinth_dependency(nullptr, nullptr)}))}));
  modrinth.publish(modrinth_project("pack", "Pack", "resourcepack"), json::array({modrinth_version("pack-v1", "pack", good_file)}));
  modrinth.publish(modrinth_project("client", "Client", "mod", "unsupported"),
                   json::array({modrinth_version("client-v1", "client", good_file)}));
  modrinth.publish(modrinth_project("far", "Far Away"),
                   json::array({modrinth_version("far-v1", "far", good_file, json::array(), "1.19.4")}));
  json big = modrinth_file(file, "big.jar");
  // One byte above the cap of 256 * 1024 * 1024 = 268435456. The size is taken from the published
  // version, so the refusal needs no download even though the served file is small.
  big["size"] = 268435457;
  modrinth.publish(modrinth_project("big", "Big"), json::array({modrinth_version("big-v1", "big", json::array({big}))}));
  json edge = modrinth_file(file, "edge.jar");
  edge["size"] = 268435456;  // exactly the cap passes resolution; the real bytes are small
  HeadlessSession driver;
  struct Case {
    std::string project;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"pin", "Old의 선택 버전은 1.20.1 paper, spigot, bukkit 서버와 호환되지 않습니다."},
           {"noids", "필수 의존성의 프로젝트 정보를 읽지 못했습니다."},
           // Refused before its project is read for anything else: the project is read for its title.
           {"far", "Far Away에 1.20.1 paper, spigot, bukkit용 호환 파일이 없습니다."},
           {"pack", "Pack은(는) 서버용 모드 또는 플러그인 프로젝트가 아닙니다."},
           {"client", "Client은(는) 클라이언트 전용 또는 싱글플레이 전용 자료라 서버에 설치할 수 없습니다."},
           {"big", "Big 파일이 허용 크기(256MB)를 초과합니다."},
           {"a.b", "마켓 프로젝트 ID 형식이 올바르지 않습니다."},
       }) {
    // A success has no "error" key and would show as "<ok>" against the expected text.
    EXPECT_EQ(install(driver, c.project).value("error", "<ok>"), c.error) << c.project;
  }
  EXPECT_TRUE(modrinth.cdn.requests().empty());
  EXPECT_FALSE(fs::exists(plugins()));
  EXPECT_EQ(market_transactions(), 0u);
  // The core decides the refusal while the text quotes the display name. SetUp changed only the
  // core of this server, so the message still says Paper.
  EXPECT_EQ(call(driver, "install_market_item", {{"serverId", "velocity1"}, {"projectId", "pin"}})["error"],
            "Paper 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.");
  // Listing and removal resolve the target as well, so they refuse this server with the same text
  // as an install.
  for (const char* command : {"list_market_installed", "remove_market_item"}) {
    EXPECT_EQ(call(driver, command, {{"serverId", "velocity1"}, {"projectId", "pin"}})["error"],
              "Paper 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.");
  }
}

// A plan is held to 64 items: one project naming 300 required dependencies, or a tree of them too
// deep, is refused with its count before anything is downloaded, and its walk stops early.
TEST_F(MarketInstallDriverTest, APlanOfMoreThan64ItemsIsRefusedWithItsCount) {
  // With the project itself this list makes a plan of 301 items, the number the refusal quotes.
  json wide = json::array();
  for (int i = 0; i < 300; ++i) {
    const std::string id = "dep" + std::to_string(i);
    publish(id, id + ".jar");
    wide.push_back(modrinth_dependency(id, nullptr));
  }
  publish("wide", "wide.jar", wide);
  // A tree seven deep of two dependencies each: 127 items, which only the walk comes to know.
  for (int depth = 6; depth >= 0; --depth) {
    // Depth d holds 2^d projects, so depths 0 to 6 add up to 1 + 2 + 4 + ... + 64 = 127. Project i
    // has the children 2i and 2i + 1 one level down: t2-3 depends on t3-6 and t3-7.
    for (int i = 0; i < (1 << depth); ++i) {
      json children = json::array();
      // The deepest level has no children, which ends the tree.
      if (depth < 6) {
        for (int child : {2 * i, 2 * i + 1}) {
          children.push_back(modrinth_dependency(fmt::format("t{}-{}", depth + 1, child), nullptr));
        }
      }
      const std::string id = fmt::format("t{}-{}", depth, i);
      publish(id, id + ".jar", children);
    }
  }
  // Exactly 64 items still go in.
  json most = json::array();
  // dep0 to dep62 are 63 dependencies, and the project itself is the 64th item. They were
  // published for the wide case and are used again here.
  for (int i = 0; i < 63; ++i) most.push_back(modrinth_dependency("dep" + std::to_string(i), nullptr));
  publish("most", "most.jar", most);

  HeadlessSession driver;
  EXPECT_EQ(install(driver, "wide").value("error", "<ok>"),
            "설치할 자료가 필수 의존성을 포함해 301개 이상이라 설치하지 않았습니다. 한 번에 64개까지 설치할 수 있습니다.");
  // The refusal already knows the count from the dependency list, so the walk need not visit all
  // 300. The bound is looser than the limit of 64 and leaves room for lookups already under way.
  std::size_t asked = 0;
  for (int i = 0; i < 300; ++i) asked += modrinth.api_requests("/v2/project/dep" + std::to_string(i) + "/version").size();
  EXPECT_LE(asked, 256u);

  const std::string deep = install(driver, "t0-0").value("error", "<ok>");
  // The count in this message depends on where the walk stopped, so only the text around it is
  // fixed.
  EXPECT_TRUE(deep.starts_with("설치할 자료가 필수 의존성을 포함해 ")) << deep;
  EXPECT_TRUE(deep.ends_with("개 이상이라 설치하지 않았습니다. 한 번에 64개까지 설치할 수 있습니다.")) << deep;
  EXPECT_TRUE(modrinth.cdn.requests().empty());
  EXPECT_FALSE(fs::exists(plugins()));
  EXPECT_EQ(market_transactions(), 0u);

  json reply = install(driver, "most");
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  EXPECT_EQ(reply["reply"]["installed"].size(), 64u);
}

// Each case breaks the transaction at a different point: name clashes, a redirect, a wrong digest,
// a cut connection, bad content and finally the lock write. Whatever was already written, the
// content folder and the lock must come back as they were.
TEST_F(MarketInstallDriverTest, EveryTransactionFailureRestoresFolderAndLockByteForByte) {
  // A first install gives a lock and a folder to protect.
  publish("keep", "keep.jar");
  HeadlessSession driver;
  ASSERT_TRUE(install(driver, "keep").contains("reply"));
  // This file is on disk but not in the lock, so it counts as the user's. hand.jar clashes with it
  // by letter case alone.
  write_file(plugins() / "Hand.jar", "by hand");

  // Two items of one plan differ only in the case of their file names. They are treated as the
  // same name even where the disk could hold both, and the message quotes the second.
  publish("same1", "Same.jar", json::array({modrinth_dependency("same2", nullptr)}));
  publish("same2", "same.JAR");
  publish("hand", "hand.jar");
  // KEEP.jar meets keep.jar, which the lock records for another project, so the message differs
  // from the one for a file placed by hand.
  publish("taken", "KEEP.jar");
  json moved = publish("moved", "moved.jar");
  // A redirect counts as a failed download and is not followed; the count of requests for
  // /elsewhere.jar further down confirms it.
  modrinth.cdn.route("GET", "/data/moved/moved-v1/moved.jar", redirect_reply(modrinth.cdn.url("/elsewhere.jar")));
  // The first item is written, then the second fails its digest.
  publish("second", "second-dep.jar", json::array(), "", small_jar("second"));
  publish("first", "first.jar", json::array({modrinth_dependency("second", nullptr)}));
  // The bytes sent are a well-formed jar, just not the one whose digest was published, so the
  // digest check is what stops the install.
  modrinth.cdn.route("GET", "/data/second/second-v1/second-dep.jar", text_reply(small_jar("other"), "application/java-archive"));
  json cut_version = publish("cut", "cut.jar");
  WebReply cut = text_reply(small_jar("cut"), "application/java-archive");
  // The reply promises 100 bytes more than it sends, which the client sees as a broken body.
  cut.declared_length = small_jar("cut").size() + 100;
  modrinth.cdn.route("GET", "/data/cut/cut-v1/cut.jar", cut);
  // The digest is computed from this same text and therefore matches; what remains to refuse the
  // file is that its content is no archive.
  publish("notjar", "notjar.jar", json::array(), "", "plain text, no archive");

  struct Case {
    std::string project;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"same1", "서로 다른 자료가 같은 파일 이름(same.JAR)을 사용합니다."},
      {"hand", "hand.jar 파일이 이미 있습니다. Quellorin이 설치한 파일이 아니므로 덮어쓰지 않았습니다."},
      {"taken", "KEEP.jar 파일이 이미 있습니다. 다른 Quellorin 마켓 자료가 같은 파일 이름을 사용 중입니다."},
      {"moved", "Title moved 다운로드에 실패했습니다: HTTP 302 Found"},
      {"first", "Title second SHA-512 검증에 실패해 설치하지 않았습니다."},
      {"cut", "Title cut 다운로드 연결이 끊어졌습니다: request or response body error"},
  };
  // Starts from the transaction left by installing "keep". Each failing case adds one more,
  // because the transaction folder stays on disk after the rollback.
  std::size_t transactions = market_transactions();
  for (const auto& c : cases) {
    auto before = state();
    EXPECT_EQ(install(driver, c.project).value("error", "<ok>"), kRolledBack + c.error) << c.project;
    EXPECT_TRUE(same_tree(before, state())) << c.project;
    EXPECT_EQ(market_transactions(), ++transactions) << c.project;
  }
  auto cdn_requests = modrinth.cdn.requests();
  EXPECT_FALSE(cdn_requests.empty());
  EXPECT_EQ(std::count_if(cdn_requests.begin(), cdn_requests.end(),
                          [](const RecordedRequest& r) { return r.path == "/elsewhere.jar"; }),
            0);
  // Only the prefix is compared here; it shows that the refusal came from inside the transaction
  // and was rolled back.
  auto not_jar = install(driver, "notjar");
  EXPECT_TRUE(std::string(not_jar.value("error", "")).starts_with(kRolledBack)) << not_jar.dump();

  // The lock write itself fails: a folder stands where its temporary copy goes.
  publish("late", "late.jar");
  // Opening a folder for writing fails with "Is a directory", so the failure comes from the lock
  // step and not from the download.
  fs::create_directories(folder() / "quellorin-market-lock.json.tmp");
  auto before = state();
  EXPECT_EQ(install(driver, "late").value("error", ""),
            kRolledBack + "마켓 잠금 파일을 임시 저장하지 못했습니다: Is a directory (os error 21)");
  EXPECT_TRUE(same_tree(before, state()));
}

// The cap is enforced on the bytes of the download as well as on the published size. publish()
// announces the small jar, so these projects get through resolution and meet the cap inside the
// transaction, as the prefix shows.
TEST_F(MarketInstallDriverTest, SizeCapAndUndeclaredLengths) {
  const std::uint64_t cap = 268435456;
  json over = publish("over", "over.jar");
  WebReply declared_over;
  declared_over.content_type = "application/java-archive";
  // One byte over the cap. The body is filler and need not be held as a string.
  declared_over.filler_bytes = cap + 1;
  declared_over.piece_size = 4 << 20;  // few, large writes: the stand-in keeps up on a loaded machine
  modrinth.cdn.route("GET", "/data/over/over-v1/over.jar", declared_over);
  publish("stream", "stream.jar");
  WebReply undeclared_over = declared_over;
  // A chunked reply has no length to check ahead, so the excess can be noticed only by counting
  // what arrives. The message is the same as for a declared length.
  undeclared_over.chunked = true;
  modrinth.cdn.route("GET", "/data/stream/stream-v1/stream.jar", undeclared_over);
  publish("nolength", "nolength.jar");
  WebReply no_length = text_reply(small_jar("nolength"), "application/java-archive");
  no_length.chunked = true;
  modrinth.cdn.route("GET", "/data/nolength/nolength-v1/nolength.jar", no_length);
  HeadlessSession driver;
  EXPECT_EQ(install(driver, "over").value("error", ""), kRolledBack + "Title over 파일이 허용 크기(256MB)를 초과합니다.");
  EXPECT_EQ(install(driver, "stream").value("error", ""), kRolledBack + "Title stream 파일이 허용 크기(256MB)를 초과합니다.");
  EXPECT_FALSE(fs::exists(plugins()));  // made by the install, gone with the rollback
  ASSERT_TRUE(install(driver, "nolength").contains("reply"));
  auto events = events_of(driver, "nolength");
  // At least four, against three for alpha earlier: this project was asked for by its own id, so
  // the opening event is part of the list too.
  ASSERT_GE(events.size(), 4u);
  // Without a length there is no total and no share of it to report, so the percent stays 0 until
  // the final event, which gives the received size as the total.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["totalBytes"], nullptr);
    EXPECT_EQ(events[i]["percent"], 0);
  }
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(events.back()["totalBytes"], small_jar("nolength").size());
}

// alpha is installed before other, so the lock first lists alpha, then other. The update takes the
// old alpha entry out and adds the new one after those it keeps, which gives other, alpha.
TEST_F(MarketInstallDriverTest, AnUpdateReplacesTheOldFileAndKeepsOtherEntriesFirst) {
  publish("other", "other.jar");
  publish("alpha", "alpha-1.jar");
  HeadlessSession driver;
  ASSERT_TRUE(install(driver, "alpha").contains("reply"));
  ASSERT_TRUE(install(driver, "other").contains("reply"));
  clear_cache();
  // The new version: another file name, its digest published in capitals.
  auto file = modrinth.serve_file("/data/alpha/v2/alpha-2.jar", small_jar("alpha2"));
  json v2_file = modrinth_file(file, "alpha-2.jar");
  std::string upper = file.sha512;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digest comparison has to ignore case: the published text is in capitals here and the
  // install must still succeed.
  v2_file["hashes"]["sha512"] = upper;
  modrinth.publish(modrinth_project("alpha", "Title alpha"),
                   json::array({modrinth_version("alpha-v2", "alpha", json::array({v2_file}))}));
  json reply = install(driver, "alpha");
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  // The new version has another file name, so writing it does not overwrite the old jar; the old
  // one has to be removed by its recorded name.
  EXPECT_FALSE(fs::exists(plugins() / "alpha-1.jar"));
  EXPECT_EQ(read_file(plugins() / "alpha-2.jar"), small_jar("alpha2"));
  json lock = json::parse(read_file(lock_file()));
  ASSERT_EQ(lock["items"].size(), 2u);
  EXPECT_EQ(lock["items"][0]["projectId"], "other");
  EXPECT_EQ(lock["items"][1]["versionId"], "alpha-v2");
  // The previous copy is gone once the new lock is in place. Left behind, it would be read as the
  // lock whenever the main file is missing.
  EXPECT_FALSE(fs::exists(folder() / "quellorin-market-lock.json.previous"));
}

TEST_F(MarketInstallDriverTest, LockReadingAndRemoval) {
  HeadlessSession driver;
  // A server without a lock has nothing installed: the answer is an empty list, not an error.
  EXPECT_EQ(call(driver, "list_market_installed", {{"serverId", "paper1"}})["reply"], json::array());
  // No lock: not found, after a transaction copy without a lock copy.
  fs::create_directories(plugins());
  // The project is looked up inside the transaction, so even "not found" carries the rollback
  // prefix and leaves a transaction folder behind.
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", " a "}})["error"],
            kRolledBack + "Quellorin 마켓으로 설치한 자료를 찾지 못했습니다.");
  ASSERT_EQ(market_transactions(), 1u);
  auto transaction = fs::directory_iterator(folder() / "backups" / "market")->path();
  EXPECT_TRUE(fs::is_directory(transaction / "content"));
  EXPECT_FALSE(fs::exists(transaction / "quellorin-market-lock.json"));
  // The id's format is checked before the transaction opens, so the message has no prefix and the
  // count stays at 1.
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", "a/b"}})["error"],
            "마켓 프로젝트 ID 형식이 올바르지 않습니다.");
  EXPECT_EQ(market_transactions(), 1u);

  auto item = [](std::string project, std::string file) {
    return json{{"projectId", project}, {"title", project}, {"versionId", "v"}, {"versionNumber", "1"},
                {"fileName", file},     {"sha512", "00"},   {"loader", "paper"}, {"kind", "plugin"},
                {"required", false},    {"installedAt", "2024-01-01T00:00:00+09:00"}};
  };
  // Project a has two entries with b between them, so a removal has to take both files and keep
  // the order of the rest. c.jar is not written to disk in this test; its entry must survive all
  // the same.
  json lock = {{"minecraftVersion", "1.20.1"}, {"core", "paper"}, {"kind", "plugin"},
               {"items", json::array({item("a", "a1.jar"), item("b", "b.jar"), item("a", "A2.jar"), item("c", "c.jar")})}};
  // Only the previous copy exists: it is the lock.
  write_file(folder() / "quellorin-market-lock.json.previous", lock.dump(2));
  EXPECT_EQ(call(driver, "list_market_installed", {{"serverId", "paper1"}})["reply"], lock["items"]);
  // The valid previous copy is still there, yet the broken lock is reported. The fallback applies
  // when the main file is absent, not when it cannot be read.
  write_file(lock_file(), "{ broken");
  EXPECT_TRUE(std::string(call(driver, "list_market_installed", {{"serverId", "paper1"}})["error"])
                  .starts_with("마켓 잠금 파일 형식이 올바르지 않습니다: "));
  json missing_field = lock;
  // An entry that lacks a field makes the whole lock unreadable, and the message names the field.
  missing_field["items"][0].erase("installedAt");
  write_file(lock_file(), missing_field.dump(2));
  EXPECT_TRUE(std::string(call(driver, "list_market_installed", {{"serverId", "paper1"}})["error"])
                  .starts_with("마켓 잠금 파일 형식이 올바르지 않습니다: missing field `installedAt`"));

  write_file(lock_file(), lock.dump(2));
  fs::remove(folder() / "quellorin-market-lock.json.previous");
  write_file(plugins() / "a1.jar", "1");
  // The recorded A2.jar and its case twin: on a disk that tells letter cases apart the twin is
  // another file, the user's own.
  write_file(plugins() / "A2.jar", "2");
  write_file(plugins() / "a2.jar", "the user's");
  write_file(plugins() / "b.jar", "b");
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", " a "}})["reply"], true);
  // Both files recorded for a are gone. The names come from the lock, so a2.jar, which differs by
  // case, is left alone.
  EXPECT_FALSE(fs::exists(plugins() / "a1.jar"));
  EXPECT_FALSE(fs::exists(plugins() / "A2.jar"));
  EXPECT_EQ(read_file(plugins() / "a2.jar"), "the user's");
  EXPECT_TRUE(fs::exists(plugins() / "b.jar"));
  json after = json::parse(read_file(lock_file()));
  ASSERT_EQ(after["items"].size(), 2u);
  EXPECT_EQ(after["items"][0]["projectId"], "b");
  EXPECT_EQ(after["items"][1]["projectId"], "c");

  // An unsafe recorded name stops the removal and puts everything back.
  after["items"][0]["fileName"] = "../b.jar";
  write_file(lock_file(), after.dump(2));
  // Taken after the altered lock is written, because that altered lock is what the rollback has to
  // restore.
  auto before = state();
  auto refused = call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", "b"}});
  EXPECT_TRUE(std::string(refused.value("error", "")).starts_with(kRolledBack)) << refused.dump();
  EXPECT_TRUE(same_tree(before, state()));
}

// The running check comes before the id check: both ids below are malformed, yet the answer is
// about the running server. The API sees no request either.
TEST_F(MarketInstallDriverTest, ARunningServerIsRefusedFirst) {
  publish("alpha", "alpha.jar");
  HeadlessSession driver;
  ASSERT_TRUE(call(driver, "start_server", {{"serverId", "paper1"}}).contains("reply"));
  // Waits for the launch itself, so the refusals below are measured against a server that is
  // running.
  ASSERT_TRUE(wait_for_launch(folder()));
  const std::string running = "서버 실행 중에는 마켓 자료를 설치, 교체 또는 삭제할 수 없습니다. 서버를 먼저 종료하세요.";
  EXPECT_EQ(install(driver, "not a valid id")["error"], running);
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", "a/b"}})["error"], running);
  EXPECT_TRUE(modrinth.api.requests().empty());
}

}  // namespace

namespace {

TEST_F(MarketInstallDriverTest, ARemovalIsRefusedWhileAnInstallRunsOnTheSameServer) {
  publish("slow", "slow.jar");
  WebReply slow = text_reply(small_jar("slow"), "application/java-archive");
  // Sixteen bytes every 100 ms stretch the small jar: each 160 bytes take about a second, which
  // leaves time to send the removal in the middle of the download.
  slow.piece_size = 16;
  slow.piece_delay = std::chrono::milliseconds(100);
  modrinth.cdn.route("GET", "/data/slow/slow-v1/slow.jar", slow);
  HeadlessSession driver;
  // Unlike the helper call(), the driver's own call returns an id at once and does not wait, so a
  // second command can be sent while the install runs.
  int id = driver.call("install_market_item", json{{"serverId", "paper1"}, {"projectId", "slow"}}.dump());
  // Once the download stage is reported, the install is known to be under way on this server. A
  // removal sent earlier could arrive first and be answered differently.
  ASSERT_TRUE(driver.wait_for_line([](const std::string& line) { return line.find("\"다운로드 중\"") != std::string::npos; }));
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", "slow"}})["error"],
            "이 서버에서 다른 마켓 작업이 진행 중입니다. 작업이 끝난 뒤 다시 시도하세요.");
  // The install's reply is fetched by its id, since the reply to the removal was sent in between.
  // It must succeed: the refused removal may not disturb it.
  auto done = driver.wait_for_reply(id);
  ASSERT_TRUE(done);
  EXPECT_TRUE(json::parse(*done).contains("reply")) << *done;
  // The same removal goes through now, which shows that the server is released when the install
  // ends.
  EXPECT_EQ(call(driver, "remove_market_item", {{"serverId", "paper1"}, {"projectId", "slow"}})["reply"], true);
  EXPECT_FALSE(fs::exists(plugins() / "slow.jar"));
}

}  // namespace

namespace {

// The events after the install's first, item by item in plan order: each item's events together,
// its percent never going back, ending with its "설치 완료" when it was installed.
void expect_progress_in_plan_order(const std::vector<json>& events, const std::vector<std::string>& plan,
                                   std::size_t installed) {
  // A failed ASSERT leaves only this helper, not the calling test. The loop below starts at 1
  // because the first event is the opening one, and an empty list would leave nothing to check.
  ASSERT_FALSE(events.empty());
  std::size_t item = 0;
  int last = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const json& e = events[i];
    // A new project id is accepted only right after the current item's completion and only if it
    // is the next in the plan. An event of a later item mixed in before that fails here.
    if (e["projectId"] != plan.at(item)) {
      ASSERT_EQ(events[i - 1]["stage"], "설치 완료") << e.dump();
      ++item;
      // The percent is compared within one item, so it starts again from 0 for the next.
      last = 0;
      ASSERT_LT(item, plan.size());
      ASSERT_EQ(e["projectId"], plan[item]) << e.dump();
    }
    EXPECT_GE(e["percent"].get<int>(), last) << e.dump();
    last = e["percent"];
  }
  // In a run that fails this counts the items completed before the failure, which may be fewer
  // than the plan holds.
  const std::size_t finished = std::count_if(events.begin(), events.end(), [](const json& e) { return e["stage"] == "설치 완료"; });
  EXPECT_EQ(finished, installed);
}

// A project and five dependencies whose files the CDN answers last first; in the second run the
// third file fails its digest and the fifth, answered before it, is missing.
TEST_F(MarketInstallDriverTest, FilesAnsweredOutOfOrderAreInstalledRecordedAndReportedInPlanOrder) {
  const std::vector<std::string> plan = {"root", "d1", "d2", "d3", "d4", "d5"};
  // Positions in the plan serve as keys, with root at 0. A digest failure sends the bytes of
  // "other" under the published digest of the project; a missing file answers 404.
  auto arrange = [&](const std::set<std::size_t>& digest_fails, const std::set<std::size_t>& missing) {
    json dependencies = json::array();
    for (std::size_t i = 1; i < plan.size(); ++i) dependencies.push_back(modrinth_dependency(plan[i], nullptr));
    std::vector<WebReply> replies;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      publish(plan[i], plan[i] + ".jar", i == 0 ? dependencies : json::array());
      WebReply reply = text_reply(small_jar(digest_fails.contains(i) ? "other" : plan[i]), "application/java-archive");
      if (missing.contains(i)) reply = status_reply(404);
      replies.push_back(reply);
    }
    auto reverse = std::make_shared<ReverseOrderReplies>(std::move(replies));
    // The routes are set after publishing, since publish() sets up a plain route for the same path
    // and would put it back. The replies must also be complete by now, because they were moved
    // into the shared object.
    for (std::size_t i = 0; i < plan.size(); ++i) {
      modrinth.cdn.route("GET", "/data/" + plan[i] + "/" + plan[i] + "-v1/" + plan[i] + ".jar", reverse->handler(i));
    }
    return reverse;
  };

  HeadlessSession driver;
  auto reverse = arrange({}, {});
  json reply = install(driver, "root");
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  // The CDN answers root last, so the order of arrival is the reverse of the plan. The reply, the
  // lock and the events must not show it.
  EXPECT_EQ(reverse->answered(), (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
  std::vector<std::string> installed, locked;
  for (const json& item : reply["reply"]["installed"]) installed.push_back(item["projectId"]);
  const json lock = json::parse(read_file(lock_file()));
  for (const json& item : lock["items"]) locked.push_back(item["projectId"]);
  EXPECT_EQ(installed, plan);
  EXPECT_EQ(locked, plan);
  for (const std::string& id : plan) EXPECT_EQ(read_file(plugins() / (id + ".jar")), small_jar(id));
  const std::vector<json> first = market_progress_events(driver);
  expect_progress_in_plan_order(first, plan, plan.size());

  // The second run starts from the first's folder and lock, which it must leave as they are.
  clear_cache();
  const Tree before = state();
  // Index 2 is d2 and index 4 is d4. The 404 of d4 is answered before the bad digest of d2, yet
  // the error must name d2, the earlier item in the plan.
  reverse = arrange({2}, {4});
  EXPECT_EQ(install(driver, "root").value("error", "<ok>"), kRolledBack + "Title d2 SHA-512 검증에 실패해 설치하지 않았습니다.");
  EXPECT_TRUE(same_tree(before, state()));
  std::vector<json> second = market_progress_events(driver);
  // The session's events cover both runs, so as many as the first run produced are dropped from
  // the front.
  second.erase(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(first.size()));
  // root and d1 come before d2 in the plan and report completion, although the rollback then
  // undoes their installation.
  expect_progress_in_plan_order(second, plan, 2);
}

}  // namespace
