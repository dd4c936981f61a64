// `create_modpack_server` through the headless driver: Modrinth's stand-in (API and CDN), the
// core services' Fabric meta serving the fake server as the launcher, and the hosts an index may
// name, all on loopback addresses of their own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>

#include "commands/models/stored_file.h"
#include "common/digest.h"
#include "modpack_fixtures.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/modrinth_services.h"
#include "support/plugin_host.h"
#include "support/tree_snapshot.h"

namespace {

using nlohmann::json;
using namespace testing_support;
namespace fs = std::filesystem;

constexpr const char* kCleaned = "모드팩 설치에 실패해 새 서버와 받은 파일을 모두 정리했습니다: ";

json call(HeadlessSession& driver, const std::string& command, const json& args) {
  auto line = driver.wait_for_reply(driver.call(command, args.dump()));
  if (!line) return json{{"error", "<no reply>"}};
  return json::parse(*line);
}

// An index entry served by `server` under `path`, with its real digests and size.
json index_file(WebServer& server, const std::string& path, const std::string& bytes, const std::string& side = "required") {
  std::string route = "/files/";
  route += path;
  server.route("GET", route, text_reply(bytes, "application/octet-stream"));
  return {{"path", path},
          {"hashes", {{"sha1", common::digest_hex(common::DigestKind::Sha1, bytes)},
                      {"sha512", common::digest_hex(common::DigestKind::Sha512, bytes)}}},
          {"env", {{"client", "required"}, {"server", side}}},
          {"downloads", {server.url(route)}},
          {"fileSize", bytes.size()}};
}

class ModpackServerDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.add_server("source", "done\n");
    core.server.route("GET", "/v2/versions/loader/1.20.1", json_reply(R"([{"loader":{"version":"0.15.11","stable":true}}])"));
    core.server.route("GET", "/v2/versions/installer", json_reply(R"([{"version":"1.0.1","stable":true}])"));
    core.server.route("GET", "/v2/versions/loader/1.20.1/0.15.11/1.0.1/server/jar",
                      text_reply(read_file(fake_server_jar()), "application/java-archive"));
  }

  fs::path data() const { return home.root() / "home" / "Quellorin"; }
  fs::path servers() const { return data() / "servers"; }
  json registry() const { return json::parse(read_file(servers() / "servers.json")); }

  // The pack: an index with one required JAR on GitHub, one optional and one client-only file,
  // and overrides that make the new server run the fake server.
  ZipBuilder standard_pack() {
    json files = json::array({index_file(github, "mods/a.jar", small_jar("a")),
                              index_file(github, "config/extra.toml", "x=1\n", "optional"),
                              index_file(github, "mods/client.jar", small_jar("c"), "unsupported")});
    ZipBuilder pack = modpack_test::pack_with_index(modpack_test::index_json(files));
    pack.file("overrides/fake-server.script", "done\n")
        .file("overrides/config/a.toml", "common")
        .file("server-overrides/config/a.toml", "server")
        .file("overrides/server.properties", "motd=Pack\n  server-port=1\n");
    return pack;
  }

  // Publishes the project with one release version whose file is `pack` on the CDN.
  ModrinthServices::File publish(const std::string& pack, const std::string& project_type = "modpack",
                                 const std::function<void(json&)>& change_file = {}) {
    auto file = modrinth.serve_file("/data/pack/versions/v1/pack.mrpack", pack);
    json entry = modrinth_file(file, "pack.mrpack");
    if (change_file) change_file(entry);
    json version = modrinth_version("v1", "pack", json::array({entry}), json::array(), "1.20.1", {"fabric"});
    modrinth.publish(modrinth_project("pack", "Test Pack", project_type), json::array({version}));
    return file;
  }

  json request(const json& changes = json::object()) const {
    json r = {{"sourceServerId", "source"}, {"projectId", " pack "}, {"minecraftVersion", "1.20.1"}, {"name", "Pack Server"},
              {"ramMb", 2048},  {"port", port},         {"eulaAccepted", true}};
    r.update(changes);
    return {{"request", r}};
  }

  // Nothing of a failed creation stays: one record, no new folder, no download file.
  void expect_nothing_left() const {
    EXPECT_EQ(registry().size(), 1u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(servers())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".migration")) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{"servers.json"});
    std::error_code ec;
    for (fs::directory_iterator it(data() / "cache" / "modpacks", ec), end; !ec && it != end; it.increment(ec)) {
      ADD_FAILURE() << "left in the cache: " << it->path();
    }
  }

  RuntimeHome home;
  // A port of each case's own: cases run side by side, and the creation checks that it is free.
  const std::uint16_t port = free_port();
  ModrinthServices modrinth;
  CoreServices core;
  WebServer github{WebServer::Scheme::Https, "127.0.0.4"};
  ScopedEnv github_env{"QUELLORIN_GITHUB_URL", github.base_url()};
};

TEST_F(ModpackServerDriverTest, APackBecomesAReadyFabricServerThatStarts) {
  publish(standard_pack().bytes());
  HeadlessSession driver;
  const std::string line = driver.wait_for_reply(driver.call("create_modpack_server", request().dump())).value_or("{}");
  json reply = json::parse(line);
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  const json& result = reply["reply"];

  // The reply's keys in their order (the parsed value sorts them).
  std::size_t at = 0;
  for (const char* key : {"server", "projectId", "projectTitle", "versionId", "versionNumber", "loader", "loaderVersion",
                          "installedFiles", "skippedClientFiles", "skippedOptionalFiles", "message"}) {
    const std::size_t found = line.find("\"" + std::string(key) + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(result.size(), 11u);
  EXPECT_EQ(result["projectId"], "pack");
  EXPECT_EQ(result["projectTitle"], "Test Pack");
  EXPECT_EQ(result["versionId"], "v1");
  EXPECT_EQ(result["loader"], "fabric");
  EXPECT_EQ(result["loaderVersion"], "0.15.11");
  EXPECT_EQ(result["installedFiles"], 4);
  EXPECT_EQ(result["skippedClientFiles"], 1);
  EXPECT_EQ(result["skippedOptionalFiles"], 1);
  EXPECT_EQ(result["message"],
            "Test Pack 모드팩 서버 'Pack Server'을(를) 만들었습니다. 서버용 파일 4개를 설치하고 클라이언트 전용 1개, 선택 항목 1개를 제외했습니다.");

  const fs::path folder = result["server"]["path"].get<std::string>();
  EXPECT_EQ(read_file(folder / "eula.txt"), "eula=true\r\n");
  // The pack's own file keeps its line ends; only the port line is the program's.
  EXPECT_EQ(read_file(folder / "server.properties"), "motd=Pack\nserver-port=" + std::to_string(port) + "\n");
  EXPECT_EQ(read_file(folder / "mods" / "a.jar"), small_jar("a"));
  EXPECT_EQ(read_file(folder / "config" / "a.toml"), "server");
  EXPECT_FALSE(fs::exists(folder / "mods" / "client.jar"));
  EXPECT_FALSE(fs::exists(folder / "config" / "extra.toml"));
  EXPECT_EQ(read_file(folder / "server.jar"), read_file(fake_server_jar()));
  EXPECT_TRUE(fs::exists(folder / "backups" / "modpacks" / "pack-v1.mrpack"));
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quellorin-modpack-staging-")) << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(data() / "cache" / "modpacks"));

  json info = json::parse(read_file(folder / "quellorin-modpack.json"));
  std::vector<std::string> info_keys;
  for (auto it = info.begin(); it != info.end(); ++it) info_keys.push_back(it.key());
  EXPECT_EQ(info_keys.size(), 16u);
  EXPECT_TRUE(read_file(folder / "quellorin-modpack.json").starts_with("{\n  \"formatVersion\": 1,\n  \"projectId\": \"pack\","));
  EXPECT_EQ(info["installedFiles"], json::array({"mods/a.jar", "fake-server.script", "config/a.toml", "server.properties"}));
  EXPECT_EQ(info["packSummary"], "A pack");
  EXPECT_EQ(info["packName"], "Test Pack");
  EXPECT_EQ(info["source"], "Modrinth");

  auto versions = modrinth.api_requests("/v2/project/pack/version");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].query, "game_versions=%5B%221.20.1%22%5D&include_changelog=false");

  std::vector<json> events = market_progress_events(driver);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["percent"], 2);
  EXPECT_EQ(events.front()["displayName"], "모드팩 정보를 확인하는 중");
  EXPECT_EQ(events.front()["serverId"], "source");
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(events.back()["stage"], "모드팩 서버 생성 완료");
  EXPECT_EQ(events.back()["downloadedBytes"], 4);
  int last = 0;
  for (const json& e : events) {
    const int percent = e["percent"];
    EXPECT_GE(percent, last);
    EXPECT_TRUE(percent == 2 || (percent >= 5 && percent <= 15) || (percent >= 15 && percent <= 90) || percent == 100) << e.dump();
    if (percent > 15 && percent < 90) {
      EXPECT_EQ(e["fileName"], "mods/a.jar");
    }
    last = percent;
  }

  const std::string id = result["server"]["id"];
  json started = call(driver, "start_server", {{"serverId", id}});
  ASSERT_TRUE(started.contains("reply")) << started.dump();
  EXPECT_TRUE(wait_for_launch(folder).has_value());
  call(driver, "stop_server", {{"serverId", id}});
}

TEST_F(ModpackServerDriverTest, RefusalsBeforeAnyRequestAndBeforeAnyServerLeaveNothing) {
  HeadlessSession driver;
  struct Case {
    json changes;
    std::string error;
  };
  const Case early[] = {
      {{{"eulaAccepted", false}}, "Minecraft EULA 동의가 필요합니다."},
      {{{"ramMb", 1023}}, "RAM은 1024MB에서 131072MB 사이로 설정하세요."},
      {{{"sourceServerId", "nope"}}, "서버를 찾을 수 없습니다."},
      {{{"minecraftVersion", "1.17.1"}}, "Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다."},
      {{{"projectId", "pa.ck"}}, "Modrinth 프로젝트 ID 형식이 올바르지 않습니다."},
  };
  for (const Case& c : early) {
    EXPECT_EQ(call(driver, "create_modpack_server", request(c.changes))["error"], c.error);
  }
  EXPECT_TRUE(modrinth.api.requests().empty());

  // The project type decides before any file is fetched.
  publish(standard_pack().bytes(), "mod");
  EXPECT_EQ(call(driver, "create_modpack_server", request())["error"], "선택한 Modrinth 프로젝트는 모드팩이 아닙니다.");
  EXPECT_TRUE(modrinth.cdn.requests().empty());
  expect_nothing_left();

  // The source server's own port is taken.
  publish(standard_pack().bytes());
  EXPECT_EQ(call(driver, "create_modpack_server", request({{"port", 25565}}))["error"],
            "25565 포트는 Quellorin의 다른 서버가 사용하도록 설정되어 있습니다. 다른 포트를 선택하세요.");
  expect_nothing_left();
}

TEST_F(ModpackServerDriverTest, ArchiveDownloadFailuresGiveTheirTextsAndLeaveNoPartFile) {
  HeadlessSession driver;
  const std::string pack = standard_pack().bytes();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  WebServer foreign{WebServer::Scheme::Https, "127.0.0.1"};
  const std::string route = "/data/pack/versions/v1/pack.mrpack";
  const Case cases[] = {
      {"empty", [&] { publish(""); }, "모드팩 파일 다운로드 결과가 비어 있습니다."},
      {"too large declared", [&] { publish(pack, "modpack", [](json& f) { f["size"] = 1073741825; }); },
       "모드팩 원본이 허용 크기(1GB)를 초과합니다."},
      {"length above 1 GiB", [&] {
         publish(pack, "modpack", [](json& f) { f.erase("size"); });
         WebReply reply = text_reply("x", "application/octet-stream");
         reply.declared_length = 1073741825;
         modrinth.cdn.route("GET", route, reply);
       }, "모드팩 파일이 허용 크기(1GB)를 초과합니다."},
      {"size differs", [&] { publish(pack, "modpack", [](json& f) { f["size"] = 10; }); }, "모드팩 파일 크기가 Modrinth 정보와 다릅니다."},
      {"digest differs", [&] { publish(pack, "modpack", [](json& f) { f["hashes"]["sha512"] = std::string(128, 'a'); }); },
       "모드팩 파일 SHA-512 검증에 실패했습니다."},
      {"bad digest form", [&] { publish(pack, "modpack", [](json& f) { f["hashes"]["sha512"] = "abc"; }); },
       "모드팩 파일 SHA-512 형식이 올바르지 않습니다."},
      {"redirect to a foreign host", [&] {
         publish(pack);
         modrinth.cdn.route("GET", route, redirect_reply(foreign.url("/pack.mrpack")));
       }, "모드팩 파일 다운로드에 실패했습니다: HTTP 302 Found"},
      {"user information", [&] {
         publish(pack, "modpack", [&](json& f) {
           f["url"] = "https://user:secret@" + std::string(ModrinthServices::kCdnAddress) + ":" +
                      std::to_string(modrinth.cdn.port()) + route;
         });
       }, "모드팩 내부 다운로드 주소가 허용된 HTTPS 도메인이 아닙니다."},
      {"not found", [&] {
         publish(pack);
         modrinth.cdn.route("GET", route, status_reply(404));
       }, "모드팩 파일 다운로드에 실패했습니다: HTTP 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const std::size_t before = modrinth.cdn.requests().size();
    EXPECT_EQ(call(driver, "create_modpack_server", request())["error"], c.error);
    if (std::string(c.what) == "user information") {
      EXPECT_EQ(modrinth.cdn.requests().size(), before);
    }
    expect_nothing_left();
  }
  EXPECT_TRUE(foreign.requests().empty());
}

TEST_F(ModpackServerDriverTest, PackRefusalsAfterTheDownloadLeaveNoServer) {
  HeadlessSession driver;
  publish(modpack_test::pack_with_index(modpack_test::index_json(json::array(), "quilt-loader")).bytes());
  EXPECT_EQ(call(driver, "create_modpack_server", request())["error"],
            "이 모드팩은 quilt 0.15.11 기반입니다. 현재 Quellorin은 실제 코어까지 자동 구성할 수 있는 Fabric 모드팩 서버부터 지원합니다.");
  expect_nothing_left();

  publish(modpack_test::pack_with_index(modpack_test::index_json(json::array(), "fabric-loader", "")).bytes());
  EXPECT_EQ(call(driver, "create_modpack_server", request())["error"],
            "모드팩 내부 Minecraft 버전(알 수 없음)이 선택한 기준 버전(1.20.1)과 다릅니다.");
  expect_nothing_left();

  // A loader the Fabric meta does not list: create_server's own text, and nothing made.
  json index = modpack_test::index_json();
  index["dependencies"]["fabric-loader"] = "0.99.0";
  publish(modpack_test::pack_with_index(index).bytes());
  std::string error = call(driver, "create_modpack_server", request())["error"];
  EXPECT_TRUE(error.starts_with("서버 코어 설치에 실패했습니다: ")) << error;
  expect_nothing_left();
}

TEST_F(ModpackServerDriverTest, EveryFailureAfterTheCreationRemovesTheNewServer) {
  HeadlessSession driver;
  auto pack_of = [&](json files, const std::function<void(ZipBuilder&)>& more = {}) {
    ZipBuilder pack = modpack_test::pack_with_index(modpack_test::index_json(files));
    if (more) more(pack);
    return pack.bytes();
  };
  json too_many = json::array();
  for (int i = 0; i < 5001; ++i) {
    too_many.push_back({{"path", std::to_string(i)}, {"hashes", json::object()}, {"downloads", json::array()}});
  }
  json bad_hash = index_file(github, "mods/a.jar", small_jar("a"));
  bad_hash["hashes"]["sha1"] = std::string(40, '0');
  json not_jar = index_file(github, "mods/b.JAR", "not a jar");
  json foreign_only = index_file(github, "mods/a.jar", small_jar("a"));
  foreign_only["downloads"] = json::array({"https://example.com/a.jar"});
  json client_side = index_file(github, "mods/a.jar", small_jar("a"), "client");
  json twice_a = index_file(github, "mods/A.jar", small_jar("a"));
  json twice_b = index_file(github, "mods/a.jar", small_jar("a"));
  // The first file is downloaded where it was planned; the second would need a folder there.
  json file_first = index_file(github, "config/x", "x");
  json folder_over_it = index_file(github, "config/x/y.txt", "y");

  struct Case {
    const char* what;
    std::string pack;
    std::string error;
  };
  const Case cases[] = {
      {"5001 entries", pack_of(too_many), "모드팩 파일 목록이 허용 개수(5000개)를 초과합니다."},
      {"unknown side", pack_of(json::array({client_side})), "mods/a.jar 파일의 서버 환경 값(client)을 이해할 수 없어 설치를 중단했습니다."},
      {"hash mismatch", pack_of(json::array({bad_hash})), "mods/a.jar 해시 검증에 실패했습니다."},
      {"not a JAR", pack_of(json::array({not_jar})), "mods/b.JAR JAR 검증에 실패했습니다: "},
      {"no allowed address", pack_of(json::array({foreign_only})), "mods/a.jar에 허용된 HTTPS 다운로드 주소가 없습니다."},
      {"duplicate path", pack_of(json::array({twice_a, twice_b})), "모드팩에 중복 경로가 있습니다: mods/a.jar"},
      {"folder over a file", pack_of(json::array({file_first, folder_over_it})), "config/x/y.txt 폴더를 만들지 못했습니다: "},
      {"protected override", pack_of(json::array(), [](ZipBuilder& p) { p.file("overrides/eula.txt", "eula=false"); }),
       "모드팩이 Quellorin 관리 파일을 덮어쓰려고 해 설치를 중단했습니다: eula.txt"},
      {"failed copy", pack_of(json::array(), [](ZipBuilder& p) { p.file("overrides/server.properties/x", "x"); }),
       "모드팩 파일을 서버 폴더에 적용하지 못했습니다: "},
      // An override that is a link is never made, nor read through: the pack is refused, naming it.
      {"linked override",
       pack_of(json::array(),
               [](ZipBuilder& p) {
                 p.entry({.name = "overrides/config/keys.yml", .data = "/root/.ssh/id_ed25519", .unix_mode = 0120777});
               }),
       "심볼릭 링크 압축 항목은 설치할 수 없습니다: overrides/config/keys.yml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(c.pack);
    std::string error = call(driver, "create_modpack_server", request())["error"];
    EXPECT_TRUE(error.starts_with(kCleaned + c.error)) << error;
    expect_nothing_left();
  }
}

}  // namespace

namespace {

// The record is listed from the creation on; a server started while its files arrive is stopped
// before the failed creation removes it.
TEST_F(ModpackServerDriverTest, AServerStartedDuringItsDownloadsIsStoppedAndRemovedWhenTheCreationFails) {
  // The index file is answered only once the new server runs, and then fails its digest.
  const std::string bytes(65536, 'j');
  json slow = index_file(github, "config/big.bin", bytes);
  slow["hashes"]["sha1"] = std::string(40, '0');
  std::atomic<bool> launched{false};
  github.route("GET", "/files/config/big.bin", [&](const RecordedRequest&) {
    wait_until([&] { return launched.load(); }, std::chrono::seconds(120));
    return text_reply(bytes, "application/octet-stream");
  });
  publish(modpack_test::pack_with_index(modpack_test::index_json(json::array({slow}))).bytes());

  HeadlessSession driver;
  const int creation = driver.call("create_modpack_server", request().dump());
  std::string id;
  fs::path folder;
  ASSERT_TRUE(wait_until([&] {
    for (const json& record : registry()) {
      if (record["id"] == "source") continue;
      id = record["id"];
      folder = record["path"].get<std::string>();
    }
    return !id.empty();
  }, std::chrono::seconds(60)));
  json started = call(driver, "start_server", {{"serverId", id}});
  ASSERT_TRUE(started.contains("reply")) << started.dump();
  auto launch = wait_for_launch(folder, std::chrono::seconds(90));
  launched = true;
  ASSERT_TRUE(launch.has_value());

  auto line = driver.wait_for_reply(creation);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(json::parse(*line)["error"], std::string(kCleaned) + "config/big.bin 해시 검증에 실패했습니다.");
  EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(launch->pid) / "cwd"));
  EXPECT_FALSE(fs::exists(folder));
  expect_nothing_left();
}

}  // namespace

namespace {

TEST_F(ModpackServerDriverTest, UndeclaredSizesUpperCaseDigestsAndASecondAddressStillMakeTheServer) {
  // The index file's first address is on a host no pack may name; the second, on the CDN, is used.
  const std::string jar = small_jar("b");
  json entry = index_file(github, "mods/b.jar", jar);
  modrinth.cdn.route("GET", "/files/mods/b.jar", text_reply(jar, "application/java-archive"));
  entry["downloads"] = json::array({"https://example.com/b.jar", modrinth.cdn.url("/files/mods/b.jar")});
  for (auto& [name, value] : entry["hashes"].items()) {
    std::string upper = value;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    value = upper;
  }
  ZipBuilder pack = modpack_test::pack_with_index(modpack_test::index_json(json::array({entry})));
  pack.file("overrides/fake-server.script", "done\n");
  const std::string bytes = pack.bytes();

  // No `size` in the listing, no length on the answer, the SHA-512 in capitals, no title.
  publish(bytes, "modpack", [](json& f) {
    f.erase("size");
    std::string upper = f["hashes"]["sha512"];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f["hashes"]["sha512"] = upper;
  });
  WebReply chunked = text_reply(bytes, "application/octet-stream");
  chunked.chunked = true;
  modrinth.cdn.route("GET", "/data/pack/versions/v1/pack.mrpack", chunked);
  json project = modrinth_project("pack", "ignored", "modpack");
  project.erase("title");
  modrinth.api.route("GET", "/v2/project/pack", json_reply(project.dump()));

  HeadlessSession driver;
  json reply = call(driver, "create_modpack_server", request());
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  EXPECT_EQ(reply["reply"]["projectTitle"], "이름 없는 모드팩");
  EXPECT_EQ(reply["reply"]["installedFiles"], 2);
  const fs::path folder = reply["reply"]["server"]["path"].get<std::string>();
  EXPECT_EQ(read_file(folder / "mods" / "b.jar"), jar);
  EXPECT_TRUE(github.requests().empty());
  for (const json& e : market_progress_events(driver)) {
    if (e["fileName"] == "pack.mrpack") {
      EXPECT_EQ(e["percent"], 5) << e.dump();
      EXPECT_TRUE(e["totalBytes"].is_null()) << e.dump();
    }
  }
}

TEST_F(ModpackServerDriverTest, IndexFileSizesAreHeldToTheirDeclarationAndTheLimit) {
  HeadlessSession driver;
  json huge = index_file(github, "mods/huge.jar", small_jar("h"));
  huge["fileSize"] = 268435457;
  json longer = index_file(github, "config/long.txt", "0123456789");
  longer["fileSize"] = 4;
  const std::pair<json, std::string> cases[] = {
      {huge, "mods/huge.jar 파일이 안전 한도(256MB)를 초과합니다."},
      {longer, "config/long.txt 파일 크기가 모드팩 정보와 다릅니다."},
  };
  for (const auto& [file, error] : cases) {
    SCOPED_TRACE(error);
    const std::size_t before = github.requests().size();
    publish(modpack_test::pack_with_index(modpack_test::index_json(json::array({file}))).bytes());
    EXPECT_EQ(call(driver, "create_modpack_server", request())["error"], std::string(kCleaned) + error);
    if (file["fileSize"] == 268435457) {
      EXPECT_EQ(github.requests().size(), before);  // refused before any request
    }
    expect_nothing_left();
  }
}

}  // namespace

namespace {

// Six index files that the host answers last first; in the second run the third fails its digest
// and the fifth, answered before it, is missing.
TEST_F(ModpackServerDriverTest, FilesAnsweredOutOfOrderAreAppliedRecordedAndReportedInIndexOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back("mods/f" + std::to_string(i) + ".jar");
  auto arrange = [&](std::optional<std::size_t> digest_fails, std::optional<std::size_t> missing) {
    json files = json::array();
    std::vector<WebReply> replies;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      files.push_back(index_file(github, paths[i], small_jar(paths[i])));
      std::string bytes = small_jar(paths[i]);
      if (i == digest_fails) bytes[bytes.size() / 2] ^= 1;  // the declared size, another digest
      replies.push_back(i == missing ? status_reply(404) : text_reply(bytes, "application/java-archive"));
    }
    auto reverse = std::make_shared<ReverseOrderReplies>(std::move(replies));
    for (std::size_t i = 0; i < paths.size(); ++i) github.route("GET", "/files/" + paths[i], reverse->handler(i));
    publish(modpack_test::pack_with_index(modpack_test::index_json(files)).bytes());
    return reverse;
  };
  // The percents never go back, and while files arrive the file shown follows the index order.
  auto expect_progress = [&](const std::vector<json>& events) {
    int last = 0;
    std::size_t file = 0;
    for (const json& e : events) {
      EXPECT_GE(e["percent"].get<int>(), last) << e.dump();
      last = e["percent"];
      if (e["stage"] != "서버용 파일 다운로드 중" || e["fileName"].is_null() || e["fileName"] == "pack.mrpack") continue;
      auto at = std::find(paths.begin(), paths.end(), e["fileName"].get<std::string>());
      ASSERT_NE(at, paths.end()) << e.dump();
      EXPECT_GE(static_cast<std::size_t>(at - paths.begin()), file) << e.dump();
      file = static_cast<std::size_t>(at - paths.begin());
    }
  };

  HeadlessSession driver;
  auto reverse = arrange(std::nullopt, std::nullopt);
  json reply = call(driver, "create_modpack_server", request());
  ASSERT_TRUE(reply.contains("reply")) << reply.dump();
  EXPECT_EQ(reverse->answered(), (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
  const fs::path folder = reply["reply"]["server"]["path"].get<std::string>();
  EXPECT_EQ(json::parse(read_file(folder / "quellorin-modpack.json"))["installedFiles"], json(paths));
  for (const std::string& path : paths) EXPECT_EQ(read_file(folder / path), small_jar(path));
  const std::vector<json> first = market_progress_events(driver);
  expect_progress(first);
  EXPECT_EQ(call(driver, "delete_server", {{"serverId", reply["reply"]["server"]["id"]}, {"deleteFiles", true}}).value("error", ""), "");

  reverse = arrange(2, 4);
  EXPECT_EQ(call(driver, "create_modpack_server", request())["error"], std::string(kCleaned) + "mods/f2.jar 해시 검증에 실패했습니다.");
  expect_nothing_left();
  std::vector<json> second = market_progress_events(driver);
  second.erase(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(first.size()));
  expect_progress(second);
}

// A pack without a server file for the chosen Minecraft version: the refusal names the pack by
// its title with the versions it has, and the page can ask for those versions first.
TEST_F(ModpackServerDriverTest, APackWithoutTheChosenVersionIsRefusedUnderItsTitleWithTheVersionsItHas) {
  HeadlessSession driver;
  auto file = modrinth.serve_file("/data/pack/versions/v1/pack.mrpack", standard_pack().bytes());
  const json files = json::array({modrinth_file(file, "pack.mrpack")});
  json client_only = modrinth_version("v4", "pack", files, json::array(), "1.21", {"fabric"});
  client_only["environment"] = "client_only";
  modrinth.publish(modrinth_project("pack", "Test Pack", "modpack"),
                   json::array({modrinth_version("v2", "pack", files, json::array(), "1.19.2", {"fabric"}),
                                modrinth_version("v3", "pack", files, json::array(), "1.20.4", {"fabric"}),
                                modrinth_version("v1", "pack", json::array(), json::array(), "1.20.2", {"fabric"}),
                                client_only}));
  EXPECT_EQ(call(driver, "create_modpack_server", request())["error"],
            "Test Pack에 Minecraft 1.20.1 전용 서버 모드팩 파일이 없습니다. 이 모드팩이 제공하는 버전: 1.20.4, 1.19.2");
  expect_nothing_left();
  EXPECT_EQ(call(driver, "list_modpack_game_versions", {{"projectId", "pack"}})["reply"], json::array({"1.20.4", "1.19.2"}));
  EXPECT_EQ(call(driver, "list_modpack_game_versions", {{"projectId", "../pack"}}).contains("error"), true);
}

}  // namespace
