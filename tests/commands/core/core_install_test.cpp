/*
 * Checks how a server core build is picked from a web service's reply and how it is then installed
 * into a server folder. The first tests pass hand-made JSON to the choosing functions and look at
 * the winner, the ties and the refusal texts. The later ones call install_core_jar on a record
 * that points into a temporary folder, then read back server.jar, core.json and the folders beside
 * them. Where a download is involved, routes on a local server must be registered before the call,
 * and the requests it recorded show what was asked and in what order.
 */
#include "commands/core/core_install.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/core/core_http.h"
#include "common/digest.h"
#include "core_files.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace core {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Success becomes an empty text, so a comparison with an expected refusal fails plainly when the
// call unexpectedly succeeds, and error() is read only when there is an error.
std::string error_of(const auto& result) { return result ? "" : result.error(); }

json paper_build(json id, const char* channel, const char* tag, bool with_sha = true) {
  json download = {{"name", fmt::format("paper-{}.jar", tag)}, {"url", fmt::format("https://dl/{}", tag)}};
  if (with_sha) download["checksums"] = {{"sha256", fmt::format("sha-{}", tag)}};
  json entry = {{"channel", channel}, {"downloads", {{"server:default", download}}}};
  // A null id leaves the member out altogether instead of writing null, which is what the "no id"
  // refusal below relies on.
  if (!id.is_null()) entry["id"] = id;
  return entry;
}

// The ids with the exact channel "STABLE" are 10, 12, 12 and 11, so 12 wins. The larger 99 is
// EXPERIMENTAL and 50 is spelt "stable" in lower case, so neither takes part.
TEST(PaperBuildChoice, NewestStableWinsAndTheLaterOfEqualIds) {
  json reply = json::array({paper_build(10, "STABLE", "a"), paper_build(12, "STABLE", "b"),
                            paper_build(99, "EXPERIMENTAL", "c"), paper_build(12, "STABLE", "d"),
                            paper_build(11, "STABLE", "e"), paper_build(50, "stable", "f")});
  auto build = choose_paper_build(reply, "paper", "1.20.4");
  ASSERT_TRUE(build) << build.error();
  EXPECT_EQ(build->id, 12);
  EXPECT_EQ(build->channel, "STABLE");
  // Both builds 12 are alike but for their tag. The file name shows that "d", the later one,
  // replaced "b", so the scan has to accept an equal id and not just a larger one.
  EXPECT_EQ(build->fileName, "paper-d.jar");
  EXPECT_EQ(build->url, "https://dl/d");
  EXPECT_EQ(build->sha256, "sha-d");

  // Ids that are not signed 64-bit integers count as 0 in the choice.
  json odd = json::array({paper_build(3, "STABLE", "a"), paper_build(2.5, "STABLE", "b"),
                          paper_build(json(18446744073709551615ull), "STABLE", "c")});
  // The ids count as 3, 0 and 0 here, so build 3 wins although the last entry's number is far
  // larger.
  EXPECT_EQ(choose_paper_build(odd, "paper", "1.20.4")->id, 3);
  // A lone build with a negative id is still chosen and keeps its id, so zero must not serve as
  // the floor of the scan.
  EXPECT_EQ(choose_paper_build(json::array({paper_build(-4, "STABLE", "a")}), "paper", "1")->id, -4);

  // A promoted build (RECOMMENDED) counts as stable, in the same scan and tie rule; the case must match.
  json promoted = json::array({paper_build(20, "RECOMMENDED", "a"), paper_build(21, "STABLE", "b"),
                               paper_build(21, "RECOMMENDED", "c"), paper_build(30, "recommended", "d"),
                               paper_build(31, "BETA", "e")});
  auto best = choose_paper_build(promoted, "paper", "1.21.4");
  ASSERT_TRUE(best) << best.error();
  EXPECT_EQ(best->id, 21);
  // The channel comes back as the winning entry states it and is not folded into STABLE, although
  // both rank the same in the choice.
  EXPECT_EQ(best->channel, "RECOMMENDED");
  EXPECT_EQ(best->fileName, "paper-c.jar");
  // Build 9 has the larger id but is a BETA, so the channel is filtered before ids are compared
  // and 8 wins.
  EXPECT_EQ(choose_paper_build(json::array({paper_build(9, "BETA", "a"), paper_build(8, "RECOMMENDED", "b")}), "paper",
                               "1.21.4")
                ->id,
            8);
}

TEST(PaperBuildChoice, ScanStartsFromTheBestSoFar) {
  json entries = json::array({paper_build(5, "STABLE", "a"), paper_build(7, "ALPHA", "b")});
  json seed = paper_build(6, "STABLE", "s");
  // The scan is given a best key of 6 and the entry it belongs to. Build 5 is smaller and build 7
  // is an ALPHA, so nothing in the span beats the starting pair.
  auto [key, best] = latest_stable_build(std::span<const json>(&entries[0], 2), 6, &seed);
  EXPECT_EQ(key, 6);
  // The addresses are compared, which shows that the starting entry itself is handed back and not
  // an equal copy.
  EXPECT_EQ(best, &seed);
}

// Each case spoils one thing, and the text tells which step refused. An empty list and a list
// without a stable build share one answer, while a reply that is no list at all has its own.
TEST(PaperBuildChoice, Refusals) {
  struct Case {
    const char* name;
    json reply;
    std::string text;
  } cases[] = {
      {"object", json{{"error", "no"}}, "PaperMC 빌드 목록을 읽지 못했습니다."},
      {"experimental only", json::array({paper_build(5, "EXPERIMENTAL", "a")}),
       "folia 1.20.4에는 안정(STABLE) 빌드가 없습니다. 실험 빌드는 자동 다운로드하지 않습니다."},
      {"empty", json::array(),
       "folia 1.20.4에는 안정(STABLE) 빌드가 없습니다. 실험 빌드는 자동 다운로드하지 않습니다."},
      {"no id", json::array({paper_build(nullptr, "STABLE", "a")}), "빌드 번호를 읽지 못했습니다."},
      {"no name", json::array({json{{"id", 1}, {"channel", "STABLE"}, {"downloads", {{"server:default", {{"url", "u"}}}}}}}),
       "다운로드 파일 이름을 읽지 못했습니다."},
      {"no url", json::array({json{{"id", 1}, {"channel", "STABLE"}, {"downloads", {{"server:default", {{"name", "n"}}}}}}}),
       "다운로드 주소를 읽지 못했습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(choose_paper_build(c.reply, "folia", "1.20.4")), c.text);
  }
  // A missing checksum is no reason to refuse a build: the choice succeeds and the checksum is
  // simply absent.
  auto no_sha = choose_paper_build(json::array({paper_build(1, "STABLE", "a", false)}), "paper", "1.20.4");
  ASSERT_TRUE(no_sha);
  EXPECT_FALSE(no_sha->sha256);
  auto empty_sha = json::array({paper_build(1, "STABLE", "a")});
  empty_sha[0]["downloads"]["server:default"]["checksums"]["sha256"] = "";
  // A checksum member that is present but empty is passed on as it stands, so the result still
  // differs from a missing one.
  EXPECT_EQ(choose_paper_build(empty_sha, "paper", "1.20.4")->sha256, "");
}

// These two helpers refuse an absent value only. An empty file name is present, so it passes
// through unchanged.
TEST(PaperBuildChoice, RequireDownloadFields) {
  EXPECT_EQ(require_download_file_name(std::string()), "");
  EXPECT_EQ(require_download_file_name("paper.jar"), "paper.jar");
  EXPECT_EQ(require_download_file_name(std::nullopt).error(), "다운로드 파일 이름을 읽지 못했습니다.");
  EXPECT_EQ(require_download_url("https://x").value(), "https://x");
  EXPECT_EQ(require_download_url(std::nullopt).error(), "다운로드 주소를 읽지 못했습니다.");
}

TEST(PurpurReply, BuildTextAndChecksum) {
  // A non-empty text is taken as it is. Anything else falls back to its JSON form, so the number
  // 2400 becomes "2400", an empty text becomes a pair of quotes and a missing member becomes
  // "null".
  EXPECT_EQ(purpur_build_text(json{{"build", "2400"}}), "2400");
  EXPECT_EQ(purpur_build_text(json{{"build", 2400}}), "2400");
  EXPECT_EQ(purpur_build_text(json{{"build", ""}}), "\"\"");
  EXPECT_EQ(purpur_build_text(json::object()), "null");
  EXPECT_EQ(purpur_md5(json{{"md5", "ABC"}}), "ABC");
  // Letter case and surrounding spaces are kept in the returned MD5. A blank text or a value that
  // is no text counts as no checksum.
  EXPECT_EQ(purpur_md5(json{{"md5", " abc "}}), " abc ");
  EXPECT_FALSE(purpur_md5(json{{"md5", "  "}}));
  EXPECT_FALSE(purpur_md5(json{{"md5", ""}}));
  EXPECT_FALSE(purpur_md5(json{{"md5", 5}}));
}

// Both fields are JSON values, so a test can give a version of the wrong type, such as the number
// 5.
json loader(json version, json stable) { return json{{"loader", {{"version", version}, {"stable", stable}}}}; }

TEST(FabricReply, LoaderAndInstallerChoice) {
  json loaders = json::array({loader("0.17.0", false), loader("0.16.9", true), loader("0.16.8", true)});
  // Without a required version the first stable entry wins: 0.17.0 stands first but is not stable,
  // and 0.16.9 comes before 0.16.8.
  EXPECT_EQ(choose_fabric_loader(loaders, std::nullopt, "1.20.4").value(), "0.16.9");
  // A version asked for by name is taken even though its entry is not stable.
  EXPECT_EQ(choose_fabric_loader(loaders, "0.17.0", "1.20.4").value(), "0.17.0");
  EXPECT_EQ(error_of(choose_fabric_loader(loaders, "0.15.0", "1.20.4")),
            "Minecraft 1.20.4에서 모드팩이 요구한 Fabric Loader 0.15.0을 찾지 못했습니다.");
  // No stable entry, a reply that is no list, and a stable entry whose version is not a text lead
  // to the same refusal.
  for (const json& reply : {json::array({loader("0.1", false)}), json::object(), json::array({loader(5, true)})}) {
    SCOPED_TRACE(reply.dump());
    EXPECT_EQ(error_of(choose_fabric_loader(reply, std::nullopt, "1.20.4")), "Fabric Loader 버전을 찾지 못했습니다.");
  }

  // Installer entries carry the version directly, without the "loader" wrapper. 1.1.0 is listed
  // first and is newer, but 1.0.1 is the stable one.
  json installers = json::array({json{{"version", "1.1.0"}, {"stable", false}}, json{{"version", "1.0.1"}, {"stable", true}}});
  EXPECT_EQ(choose_fabric_installer(installers).value(), "1.0.1");
  for (const json& reply : {json::array(), json::object(), json::array({json{{"version", 1}, {"stable", true}}})}) {
    SCOPED_TRACE(reply.dump());
    EXPECT_EQ(error_of(choose_fabric_installer(reply)), "Fabric Installer 버전을 찾지 못했습니다.");
  }
}

class InstallRefusals : public core_test::TempFolderTest {};

// The folder layout is made before the core key decides the outcome, so even an unknown key leaves
// "backups/jars" behind. Keys are matched by case, which is why "Paper" is unsupported.
TEST_F(InstallRefusals, KeysWithoutADownloadMakeTheFoldersThenAnswer) {
  testing_support::TestApp app;
  struct Case {
    const char* core;
    std::string text;
    bool writes_core_json;
  } cases[] = {
      {"forge", "Forge/NeoForge는 installer JAR 실행 방식입니다. 설치 파일을 직접 실행한 뒤 생성된 run.bat를 인식합니다.", true},
      {"neoforge", "Forge/NeoForge는 installer JAR 실행 방식입니다. 설치 파일을 직접 실행한 뒤 생성된 run.bat를 인식합니다.",
       true},
      {"waterfall", "Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다.", false},
      {"Paper", "지원하지 않는 코어입니다.", false},
      {"", "지원하지 않는 코어입니다.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core);
    // A folder of its own for each key keeps a core.json written by one case from being seen by
    // the next.
    const fs::path folder = root_ / (std::string("s-") + c.core);
    EXPECT_EQ(error_of(install_core_jar(app.app, core_test::server_in(folder, c.core))), c.text);
    EXPECT_TRUE(fs::is_directory(folder / "backups" / "jars"));
    EXPECT_EQ(fs::exists(folder / "core.json"), c.writes_core_json);
    EXPECT_FALSE(fs::exists(folder / "server.jar"));
  }
  // One of the written descriptions is then compared in full; 1.20.1 is the version server_in
  // fills in by default.
  core_test::expect_unmanaged_core_json(root_ / "s-neoforge", "neoforge", "NeoForge", "1.20.1", "installer");
}

TEST_F(InstallRefusals, UserJarCoresTakeTheJarOfTheSetting) {
  testing_support::TestApp app;
  const std::string jar = core_test::valid_jar("env");
  storage_test::write_text(root_ / "given.jar", jar);
  // The variable has to name the JAR before install_core_jar runs, since a core of this kind has
  // no download to fall back on here.
  storage_test::ScopedEnv variable("QUELLORIN_EXTERNAL_JAR", (root_ / "given.jar").string());
  const fs::path folder = root_ / "mohist";
  ASSERT_TRUE(install_core_jar(app.app, core_test::server_in(folder, "mohist")));
  EXPECT_EQ(storage_test::read_text(folder / "server.jar"), jar);
  EXPECT_TRUE(fs::is_directory(folder / "mods"));
  core_test::expect_unmanaged_core_json(folder, "mohist", "Mohist", "1.20.1", "external_jar");
}


// The three services against the local HTTPS server, which hands out the fake server's JAR.
class Install : public core_test::TempFolderTest {
 protected:
  // The base class must run first because it creates root_. The JAR is read before the route is
  // registered, since the reply is built from its bytes.
  void SetUp() override {
    TempFolderTest::SetUp();
    jar = testing_support::read_file(testing_support::fake_server_jar());
    services.server.route("GET", "/files/server.jar", testing_support::text_reply(jar, "application/java-archive"));
  }

  // The record only names the folder. Nothing in the set-up creates it, so an installation starts
  // from a missing folder unless the test writes into it first.
  ServerInstance server(std::string core, std::string minecraft_version = "1.20.4") const {
    return core_test::server_in(root_ / "server", std::move(core), std::move(minecraft_version));
  }
  fs::path folder() const { return root_ / "server"; }

  // Three builds are offered: 11 and 12 are stable, 13 is experimental, so 12 should be picked.
  // Build 11 points at a path with no route, so picking it would fail the download. The caller
  // passes the checksum and can give a wrong one on purpose.
  json paper_builds(const std::string& sha256) const {
    json build = paper_build(12, "STABLE", "12");
    build["downloads"]["server:default"]["url"] = services.server.url("/files/server.jar");
    build["downloads"]["server:default"]["checksums"]["sha256"] = sha256;
    json older = build;
    older["id"] = 11;
    older["downloads"]["server:default"]["url"] = services.server.url("/files/older.jar");
    return json::array({older, build, paper_build(13, "EXPERIMENTAL", "13")});
  }

  // "core.json" of a downloaded core, up to its check time.
  void expect_managed_core_json(std::string_view core, std::string_view display_name, std::string_view build,
                                std::string_view channel) const {
    // The build is inserted as raw JSON, so the caller decides between a number (12) and a text
    // with its quotes ("2400"). The game version is fixed at 1.20.4, so this suits records of that
    // version only.
    std::string text = storage_test::read_text(folder() / "core.json");
    std::string head = fmt::format(
        "{{\n  \"core\": \"{}\",\n  \"displayName\": \"{}\",\n  \"minecraftVersion\": \"1.20.4\",\n"
        "  \"build\": {},\n  \"channel\": \"{}\",\n  \"installMode\": \"auto_download\",\n"
        "  \"jarName\": \"server.jar\",\n  \"managedByQuellorin\": true,\n  \"autoUpdate\": false,\n"
        "  \"backupBeforeUpdate\": true,\n  \"lastCheckedAt\": \"",
        core, display_name, build, channel);
    // Only the beginning is compared, because the check time that follows differs from run to run.
    EXPECT_TRUE(text.starts_with(head)) << text;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : services.server.requests()) out.push_back(r.path);
    return out;
  }

  testing_support::CoreServices services;
  testing_support::TestApp app;
  std::string jar;
};

TEST_F(Install, PaperTakesTheNewestStableBuildAndRecordsItAsANumber) {
  // A previous description that asked for updates does not carry over.
  storage_test::write_text(folder() / "core.json", R"({"autoUpdate": true})");
  // The checksum is computed from the very bytes the JAR route serves, so the verification is
  // expected to pass.
  services.server.route("GET", "/v3/projects/paper/versions/1.20.4/builds",
                        testing_support::json_reply(paper_builds(common::digest_hex(common::DigestKind::Sha256, jar)).dump()));
  auto installed = install_core_jar(app.app, server("paper"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(storage_test::read_text(folder() / "server.jar"), jar);
  expect_managed_core_json("paper", "Paper", "12", "STABLE");
  // The exact list shows one request for the builds and one for the chosen JAR, in that order, and
  // none for build 11 or 13.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v3/projects/paper/versions/1.20.4/builds", "/files/server.jar"}));
  EXPECT_TRUE(fs::is_directory(folder() / "plugins"));
  // The wait passes over progress events below 100 and ends at the one that reports completion.
  auto last = app.shell.wait_for_event([](const auto& e) {
    return e.name == "download-progress" && e.payload.find("\"progress\":100") != std::string::npos;
  });
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, R"({"serverId":"s-1","label":"paper","progress":100})");
}

TEST_F(Install, PaperChecksumMismatchAndMissingStableBuild) {
  // The checksum has the 64 digits of a SHA-256 but is not the JAR's, so the download itself works
  // and the comparison afterwards fails.
  services.server.route("GET", "/v3/projects/velocity/versions/3.4.0/builds",
                        testing_support::json_reply(paper_builds(std::string(64, '0')).dump()));
  EXPECT_EQ(error_of(install_core_jar(app.app, server("velocity", "3.4.0"))),
            "velocity 다운로드의 공식 SHA-256 체크섬 검증에 실패했습니다. 파일을 적용하지 않았습니다.");
  // Neither the JAR nor its description may appear, or core.json would describe a build that was
  // not applied.
  EXPECT_FALSE(fs::exists(folder() / "server.jar"));
  EXPECT_FALSE(fs::exists(folder() / "core.json"));

  services.server.route("GET", "/v3/projects/folia/versions/1.20.4/builds",
                        testing_support::json_reply(json::array({paper_build(3, "BETA", "3")}).dump()));
  EXPECT_EQ(error_of(install_core_jar(app.app, server("folia"))),
            "folia 1.20.4에는 안정(STABLE) 빌드가 없습니다. 실험 빌드는 자동 다운로드하지 않습니다.");
}

TEST_F(Install, PurpurDownloadsItsLatestBuildWithTheMd5) {
  // The service gives the build as a number here. It goes into the download path as 2400 and is
  // recorded as the text "2400", unlike a Paper build, which stays a number.
  services.server.route("GET", "/v2/purpur/1.20.4/latest",
                        testing_support::json_reply(json{{"build", 2400}, {"md5", common::digest_hex(common::DigestKind::Md5, jar)}}.dump()));
  services.server.route("GET", "/v2/purpur/1.20.4/2400/download", testing_support::text_reply(jar, "application/java-archive"));
  auto installed = install_core_jar(app.app, server("purpur"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(storage_test::read_text(folder() / "server.jar"), jar);
  expect_managed_core_json("purpur", "Purpur", "\"2400\"", "latest");

  // As the service answers today: the build as a text, and no MD5 for an old build.
  services.server.route("GET", "/v2/purpur/1.20.4/latest", testing_support::json_reply(R"({"build":"2401","md5":null})"));
  services.server.route("GET", "/v2/purpur/1.20.4/2401/download", testing_support::text_reply(jar, "application/java-archive"));
  // With a null MD5 the download is accepted without a checksum, and the installation replaces the
  // JAR left by the first one.
  ASSERT_TRUE(install_core_jar(app.app, server("purpur")).has_value());
  expect_managed_core_json("purpur", "Purpur", "\"2401\"", "latest");

  // A build text that would change the download path is refused before the download.
  services.server.route("GET", "/v2/purpur/1.20.4/latest", testing_support::json_reply(R"({"build":"../../x"})"));
  const auto before = paths().size();
  EXPECT_EQ(error_of(install_core_jar(app.app, server("purpur"))), "Minecraft 버전 형식이 올바르지 않습니다.");
  // The one added request is the question for the latest build, so the refusal came before any
  // download was asked for.
  EXPECT_EQ(paths().size(), before + 1);

  services.server.route("GET", "/v2/purpur/1.20.4/latest", testing_support::status_reply(404));
  // The failure text names the core, the HTTP status and the full address that was asked.
  EXPECT_EQ(error_of(install_core_jar(app.app, server("purpur"))),
            fmt::format("purpur 다운로드 요청에 실패했습니다. 인터넷 연결, Minecraft 버전, 공식 API 상태를 확인하세요. "
                        "(HTTP status client error (404 Not Found) for url ({}))",
                        services.server.url("/v2/purpur/1.20.4/latest")));
}

TEST_F(Install, FabricLauncherForTheStableOrTheRequiredLoader) {
  services.server.route("GET", "/v2/versions/loader/1.20.4",
                        testing_support::json_reply(json::array({loader("0.17.0", false), loader("0.16.9", true)}).dump()));
  services.server.route("GET", "/v2/versions/installer",
                        testing_support::json_reply(R"([{"version":"1.1.0","stable":false},{"version":"1.0.1","stable":true}])"));
  services.server.route("GET", "/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar",
                        testing_support::text_reply(jar, "application/java-archive"));
  // Both launchers are served, so a wrong choice of loader would show in the recorded build and
  // not as a failed download. The installer part of the path is 1.0.1 in both, the stable one.
  services.server.route("GET", "/v2/versions/loader/1.20.4/0.17.0/1.0.1/server/jar",
                        testing_support::text_reply(jar, "application/java-archive"));

  auto installed = install_core_jar(app.app, server("fabric"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(storage_test::read_text(folder() / "server.jar"), jar);
  EXPECT_TRUE(fs::is_directory(folder() / "mods"));
  expect_managed_core_json("fabric", "Fabric", "\"0.16.9\"", "loader");

  // Asking for a loader directly overrides the stable choice, and core.json then records 0.17.0
  // over the earlier 0.16.9.
  ASSERT_TRUE(resolve_fabric_server_jar(app.app, server("fabric"), "0.17.0"));
  expect_managed_core_json("fabric", "Fabric", "\"0.17.0\"", "loader");
  EXPECT_EQ(error_of(resolve_fabric_server_jar(app.app, server("fabric"), "0.18.0")),
            "Minecraft 1.20.4에서 모드팩이 요구한 Fabric Loader 0.18.0을 찾지 못했습니다.");
}

TEST_F(Install, AVersionThatWouldChangeThePathIsRefusedBeforeAnyRequest) {
  for (const char* core : {"paper", "purpur", "fabric"}) {
    SCOPED_TRACE(core);
    EXPECT_EQ(error_of(install_core_jar(app.app, server(core, "1.20.4/../../evil"))),
              "Minecraft 버전 형식이 올바르지 않습니다.");
  }
  // The same check is reached below install_core_jar, by calling the Paper lookup itself with a
  // version that would start a query string.
  auto client = core_http_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(error_of(latest_paper_build(*client, "paper", "1.20?x=1")), "Minecraft 버전 형식이 올바르지 않습니다.");
  // This covers the loop and the direct call together: none of the four versions led to a request.
  EXPECT_TRUE(paths().empty());
}

}  // namespace
}  // namespace core
