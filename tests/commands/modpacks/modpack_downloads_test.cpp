#include "commands/modpacks/modpack_downloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/storage/data_home.h"
#include "support/modrinth_services.h"
#include "support/scoped_env.h"
#include "support/web_server.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ScopedEnv;
using testing_support::WebServer;

TEST(ModpackChecksTest, ProjectIdsAreTrimmedAndHeldToPlainCharacters) {
  EXPECT_EQ(modpacks::check_modrinth_project_id("  abc-DEF_1 \t").value(), "abc-DEF_1");
  EXPECT_EQ(modpacks::check_modrinth_project_id(std::string(128, 'a')).value(), std::string(128, 'a'));
  for (std::string bad : {std::string(129, 'a'), std::string("a.b"), std::string("  "), std::string("a/b")}) {
    EXPECT_EQ(modpacks::check_modrinth_project_id(bad).error(), "Modrinth 프로젝트 ID 형식이 올바르지 않습니다.") << bad;
  }
}

TEST(ModpackChecksTest, PacksComeFromTheCdnAndFilesFromTheFourHostsOverHttpsWithoutUserInformation) {
  constexpr const char* kNotCdn = "공식 Modrinth CDN 주소가 아니어서 모드팩 설치를 중단했습니다.";
  constexpr const char* kNotAllowed = "모드팩 내부 다운로드 주소가 허용된 HTTPS 도메인이 아닙니다.";
  EXPECT_TRUE(modpacks::check_modpack_pack_url("https://cdn.modrinth.com/data/a/versions/b/p.mrpack").has_value());
  EXPECT_EQ(modpacks::check_modpack_pack_url("http://cdn.modrinth.com/p.mrpack").error(), kNotCdn);
  EXPECT_EQ(modpacks::check_modpack_pack_url("https://github.com/p.mrpack").error(), kNotCdn);
  EXPECT_EQ(modpacks::check_modpack_pack_url("not an address").error(), "모드팩 다운로드 주소 형식이 올바르지 않습니다.");

  for (const char* good : {"https://cdn.modrinth.com/a.jar", "https://github.com/o/r/releases/download/v1/a.jar",
                           "https://raw.githubusercontent.com/o/r/main/a.jar", "https://GitLab.com/o/r/-/raw/a.jar"}) {
    EXPECT_TRUE(modpacks::check_modpack_file_url(good).has_value()) << good;
  }
  for (const char* bad : {"https://user:secret@github.com/a.jar", "https://user@cdn.modrinth.com/a.jar",
                          "https://evil.github.com/a.jar", "https://github.com.evil.example/a.jar",
                          "http://github.com/a.jar", "https://example.com/a.jar",
                          "https://objects.githubusercontent.com/a.jar"}) {
    EXPECT_EQ(modpacks::check_modpack_file_url(bad).error(), kNotAllowed) << bad;
  }
  EXPECT_EQ(modpacks::check_modpack_file_url("::").error(), "모드팩 내부 다운로드 주소 형식이 올바르지 않습니다.");

  // GitHub's asset storage is a redirect target only, under the same rules.
  EXPECT_TRUE(modpacks::check_modpack_redirect_url("https://release-assets.githubusercontent.com/a").has_value());
  EXPECT_TRUE(modpacks::check_modpack_redirect_url("https://objects.githubusercontent.com/a").has_value());
  EXPECT_FALSE(modpacks::check_modpack_redirect_url("https://u:p@objects.githubusercontent.com/a").has_value());
  EXPECT_FALSE(modpacks::check_modpack_redirect_url("http://objects.githubusercontent.com/a").has_value());
}

json mrpack_file(const std::string& name, bool primary = true) {
  return {{"filename", name},
          {"primary", primary},
          {"url", "https://cdn.modrinth.com/data/p/versions/v/" + name},
          {"size", 1234},
          {"hashes", {{"sha512", std::string(128, 'a')}, {"sha1", std::string(40, 'b')}}}};
}

json version(const std::string& id, const std::string& type = "release", json files = json::array({mrpack_file("p.mrpack")}),
             const std::string& game = "1.20.1") {
  return {{"id", id}, {"version_number", id + "-n"}, {"version_type", type}, {"game_versions", {game}}, {"files", files}};
}

TEST(ModpackChecksTest, TheFirstFittingReleaseIsChosenElseTheFirstFittingVersion) {
  auto chosen = [](const json& list) { return modpacks::choose_modpack_version(list, "1.20.1", "pack"); };
  json client_only = version("client");
  client_only["environment"] = " Client_Only";

  EXPECT_EQ(chosen(json::array({version("b1", "beta"), version("other", "release", json::array({mrpack_file("p.mrpack")}), "1.19.2"),
                                version("r1"), version("r2")}))->version_id,
            "r1");
  EXPECT_EQ(chosen(json::array({version("a1", "alpha"), version("b1", "beta")}))->version_id, "a1");
  EXPECT_EQ(chosen(json::array({client_only, version("b1", "beta")}))->version_id, "b1");
  EXPECT_EQ(chosen(json::array({version("zip", "release", json::array({mrpack_file("p.zip")})), version("b1", "beta")}))->version_id,
            "b1");

  auto pick = chosen(json::array({version("two", "release", json::array({mrpack_file("a.mrpack", false), mrpack_file("b.mrpack")}))}));
  EXPECT_EQ(pick->file_name, "b.mrpack");
  EXPECT_EQ(pick->version_number, "two-n");
  EXPECT_EQ(pick->size_bytes, 1234u);
  EXPECT_EQ(pick->sha512, std::string(128, 'a'));
  EXPECT_EQ(chosen(json::array({version("v", "release", json::array({mrpack_file("a.mrpack", false), mrpack_file("b.mrpack", false)}))}))
                ->file_name,
            "a.mrpack");
  EXPECT_EQ(chosen(json::array({version("v", "release", json::array({mrpack_file("Pack.MRPACK")}))}))->file_name, "Pack.MRPACK");

  EXPECT_EQ(chosen(json::object()).error(), "Modrinth 모드팩 버전 목록을 읽지 못했습니다.");
  EXPECT_EQ(chosen(json::array({client_only})).error(), "pack에 Minecraft 1.20.1 전용 서버 모드팩 파일이 없습니다.");
}

TEST(ModpackChecksTest, TheChosenFileMustDeclareAtMostOneGibibyteAndCarryACdnAddressAndSha512) {
  auto with_file = [](const std::function<void(json&)>& change) {
    json file = mrpack_file("p.mrpack");
    change(file);
    json v = version("v1", "release", json::array({file}));
    return modpacks::choose_modpack_version(json::array({v}), "1.20.1", "pack");
  };
  EXPECT_EQ(with_file([](json& f) { f["size"] = 1073741824; })->size_bytes, 1073741824u);
  EXPECT_EQ(with_file([](json& f) { f["size"] = 1073741825; }).error(), "모드팩 원본이 허용 크기(1GB)를 초과합니다.");
  EXPECT_EQ(with_file([](json& f) { f["size"] = "12"; })->size_bytes, std::nullopt);
  EXPECT_EQ(with_file([](json& f) { f.erase("url"); }).error(), "모드팩 다운로드 주소를 읽지 못했습니다.");
  EXPECT_EQ(with_file([](json& f) { f["url"] = "http://cdn.modrinth.com/p.mrpack"; }).error(),
            "공식 Modrinth CDN 주소가 아니어서 모드팩 설치를 중단했습니다.");
  EXPECT_EQ(with_file([](json& f) { f["hashes"].erase("sha512"); }).error(),
            "모드팩 SHA-512 정보가 없어 안전하게 설치할 수 없습니다.");
  json no_id = version("v1");
  no_id["id"] = 7;
  EXPECT_EQ(modpacks::choose_modpack_version(json::array({no_id}), "1.20.1", "p").error(), "모드팩 버전 ID를 읽지 못했습니다.");
  json no_number = version("v1");
  no_number.erase("version_number");
  EXPECT_EQ(modpacks::choose_modpack_version(json::array({no_number}), "1.20.1", "p")->version_number, "unknown");
}

TEST(ModpackChecksTest, IndexDigestsMustBeThereWithTheirLengthInHexadecimal) {
  std::map<std::string, std::string> hashes = {{"sha1", std::string(40, 'A')}, {"sha512", std::string(127, 'a')}};
  EXPECT_EQ(modpacks::check_modpack_file_hash(hashes, "sha1", "mods/a.jar").value(), std::string(40, 'A'));
  EXPECT_EQ(modpacks::check_modpack_file_hash(hashes, "sha512", "mods/a.jar").error(), "mods/a.jar의 sha512 해시 형식이 올바르지 않습니다.");
  hashes["sha1"] = std::string(39, 'a');
  EXPECT_EQ(modpacks::check_modpack_file_hash(hashes, "sha1", "a").error(), "a의 sha1 해시 형식이 올바르지 않습니다.");
  hashes["sha1"] = std::string(39, 'a') + "g";
  EXPECT_EQ(modpacks::check_modpack_file_hash(hashes, "sha1", "a").error(), "a의 sha1 해시 형식이 올바르지 않습니다.");
  EXPECT_EQ(modpacks::check_modpack_file_hash({}, "sha1", "a").error(), "a에 sha1 해시가 없습니다.");
}

TEST(ModpackChecksTest, ProgressStagesFollowThePercent) {
  EXPECT_EQ(modpacks::modpack_progress_stage(0), "모드팩 준비 중");
  EXPECT_EQ(modpacks::modpack_progress_stage(14), "모드팩 준비 중");
  EXPECT_EQ(modpacks::modpack_progress_stage(15), "서버용 파일 다운로드 중");
  EXPECT_EQ(modpacks::modpack_progress_stage(89), "서버용 파일 다운로드 중");
  EXPECT_EQ(modpacks::modpack_progress_stage(90), "서버 설정 적용 중");
  EXPECT_EQ(modpacks::modpack_progress_stage(100), "모드팩 서버 생성 완료");
}

TEST(ModpackChecksTest, SanitizeCacheName) {
  std::string korean100;
  for (int i = 0; i < 100; ++i) korean100 += "모";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Better MC 1.20 [Fabric]", "Better_MC_1_20__Fabric_"},
      {"abc-XYZ_09", "abc-XYZ_09"},
      {"", ""},
      {korean100, std::string(80, '_')},
      {std::string(85, 'a'), std::string(80, 'a')},
      {"팩\U0001F600.mrpack", "___mrpack"},
  };
  for (const auto& c : cases) EXPECT_EQ(modpacks::sanitize_cache_name(c.in), c.out) << c.in;
}

class ModpackDownloadPathTest : public storage_test::DataHomeTest {};

TEST_F(ModpackDownloadPathTest, TheNamePartIsTheFirstEightyCharactersMadeSafe) {
  std::string korean;
  for (int i = 0; i < 100; ++i) korean += "가";
  fs::path path = modpacks::modpack_download_path(korean).value();
  EXPECT_EQ(path.parent_path(), data_dir() / "cache" / "modpacks");
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
  EXPECT_FALSE(fs::exists(path));
  const std::string name = path.filename().string();
  EXPECT_TRUE(name.starts_with(std::string(80, '_') + "-download-")) << name;
  EXPECT_TRUE(name.ends_with(".mrpack.part")) << name;
}

// The client's redirect rule against real hosts: the CDN (Modrinth's stand-in), GitHub, its asset
// storage, GitLab and a foreign host, each on a loopback address of its own.
class ModpackRedirectTest : public ::testing::Test {
 protected:
  testing_support::ModrinthServices modrinth;  // CDN on 127.0.0.3; trusts the test CA
  WebServer foreign{WebServer::Scheme::Https, "127.0.0.1"};
  WebServer github{WebServer::Scheme::Https, "127.0.0.4"};
  WebServer assets{WebServer::Scheme::Https, "127.0.0.5"};
  WebServer gitlab{WebServer::Scheme::Https, "127.0.0.6"};
  ScopedEnv github_env{"QUELLORIN_GITHUB_URL", github.base_url()};
  ScopedEnv assets_env{"QUELLORIN_GITHUB_ASSETS_URL", assets.base_url()};
  ScopedEnv gitlab_env{"QUELLORIN_GITLAB_URL", gitlab.base_url()};

  struct Answer {
    int status = 0;
    std::string url, body;
  };
  struct Collect : platform::HttpBodySink {
    Answer answer;
    std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
      answer.status = head.status;
      answer.url = head.url;
      return {};
    }
    std::expected<void, std::string> piece(std::string_view bytes) override {
      answer.body.append(bytes);
      return {};
    }
  };
  Answer get(const std::string& url) {
    auto client = modpacks::modpack_http_client();
    EXPECT_TRUE(client.has_value());
    Collect sink;
    auto sent = client->get(*platform::parse_url(url), sink);
    EXPECT_TRUE(sent.has_value()) << sent.error().text;
    return sink.answer;
  }
};

TEST_F(ModpackRedirectTest, TwoRedirectsAreFollowedAndTheThirdIsTheAnswer) {
  modrinth.cdn.route("GET", "/a", testing_support::redirect_reply("/b"));
  modrinth.cdn.route("GET", "/b", testing_support::redirect_reply(modrinth.cdn.url("/c")));
  modrinth.cdn.route("GET", "/c", testing_support::redirect_reply("d"));
  modrinth.cdn.route("GET", "/d", testing_support::text_reply("never"));
  Answer answer = get(modrinth.cdn.url("/a"));
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.url, modrinth.cdn.url("/c"));
  EXPECT_EQ(modrinth.cdn.requests().size(), 3u);
}

TEST_F(ModpackRedirectTest, CdnToGithubAndGithubToItsAssetStorageAreFollowed) {
  modrinth.cdn.route("GET", "/pack", testing_support::redirect_reply(github.url("/o/r/releases/download/v1/a.jar")));
  github.route("GET", "/o/r/releases/download/v1/a.jar", testing_support::redirect_reply(assets.url("/blob?sig=1")));
  assets.route("GET", "/blob", testing_support::text_reply("content"));
  Answer answer = get(modrinth.cdn.url("/pack"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "content");
  EXPECT_EQ(answer.url, assets.url("/blob?sig=1"));

  gitlab.route("GET", "/x", testing_support::text_reply("lab"));
  github.route("GET", "/to-lab", testing_support::redirect_reply(gitlab.url("/x"), 301));
  EXPECT_EQ(get(github.url("/to-lab")).body, "lab");
}

TEST_F(ModpackRedirectTest, ARedirectToAForeignHostOrToPlainHttpIsTheAnswerAndNothingReachesIt) {
  foreign.route("GET", "/x", testing_support::text_reply("foreign"));
  modrinth.cdn.route("GET", "/foreign", testing_support::redirect_reply(foreign.url("/x")));
  modrinth.cdn.route("GET", "/http", testing_support::redirect_reply("http://127.0.0.4:" + std::to_string(github.port()) + "/x"));
  modrinth.cdn.route("GET", "/userinfo", testing_support::redirect_reply("https://u:p@127.0.0.4:" + std::to_string(github.port()) + "/x"));
  for (const char* path : {"/foreign", "/http", "/userinfo"}) {
    Answer answer = get(modrinth.cdn.url(path));
    EXPECT_EQ(answer.status, 302) << path;
    EXPECT_EQ(answer.url, modrinth.cdn.url(path));
  }
  EXPECT_TRUE(foreign.requests().empty());
  EXPECT_TRUE(github.requests().empty());
}

}  // namespace
