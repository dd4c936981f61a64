/*
 * Checks how a core key becomes a list of versions, first through the list_core_versions command
 * and then through the parsing rules on their own. The fixture's tests put answers on a local
 * server, invoke the command and compare the reply or the error with its exact text, so wording
 * and field order are part of what is held fixed. The server's request log is the second thing
 * observed: it shows which service was asked, how often and with what headers and body. The
 * CoreVersionRules tests need no server and feed hand-made lists, XML and JSON straight to the
 * functions in core.
 */
#include "commands/core/core_versions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/core/core_http.h"
#include "common/regex.h"
#include "commands/storage/web_settings.h"
#include "support/core_services.h"
#include "support/test_shell.h"

namespace {

using testing_support::CoreServices;
using testing_support::json_reply;
using testing_support::text_reply;
using Strings = std::vector<std::string>;

// As the service answers: newest first but not strictly ordered, pre-releases included, promoted
// builds in RECOMMENDED (a version may have no STABLE build left).
constexpr const char* kPaperReply = R"({"data":{"project":{"versions":{"edges":[
  {"node":{"key":"1.21.5-pre1","builds":{"edges":[{"node":{"channel":"ALPHA"}}]}}},
  {"node":{"key":"1.21.5","builds":{"edges":[{"node":{"channel":"ALPHA"}},{"node":{"channel":"stable"}},{"node":{"channel":"recommended"}}]}}},
  {"node":{"key":"1.20.6","builds":{"edges":[{"node":{"channel":"BETA"}},{"node":{"channel":"STABLE"}}]}}},
  {"node":{"key":"1.21.3","builds":{"edges":[{"node":{"channel":"BETA"}},{"node":{"channel":"RECOMMENDED"}}]}}},
  {"node":{"key":"1.21.4","builds":{"edges":[{"node":{"channel":"STABLE"}}]}}},
  {"node":{"key":"1.17.1","builds":{"edges":[{"node":{"channel":"STABLE"}}]}}},
  {"node":{"key":42,"builds":{"edges":[{"node":{"channel":"STABLE"}}]}}},
  {"node":{"key":"1.19.4"}}
]}}}})";

// Versions come grouped in an object, so the arrays have to be joined and sorted; the group
// holding the text "odd" is passed over. 3.4.0-SNAPSHOT drops out, while 1.1.9 stays, because the
// lower bound of 1.18 that the Minecraft lists keep does not apply to proxy versions.
constexpr const char* kVelocityReply = R"({"project":{"id":"velocity","name":"Velocity"},
  "versions":{"3.0.0":["3.4.0-SNAPSHOT","3.3.0","3.1.1","3.2.0"],"1.1.0":["1.1.9"],"1.0.0":"odd"}})";

// Two entries survive. "stable" must be the boolean true, so 1.20.1 with the text "true" is left
// out, and 1.17.1 is stable but lies below 1.18, the oldest version kept.
constexpr const char* kFabricReply = R"([
  {"version":"1.21.5-pre1","stable":false},{"version":"24w14a","stable":false},
  {"version":"1.21.4","stable":true},{"version":"1.20.1","stable":"true"},
  {"version":"1.17.1","stable":true},{"version":"1.18","stable":true}])";

// The part before the first hyphen is the Minecraft version. Three builds of 1.20.1 collapse into
// one entry, the two-part 1.20 is accepted as it is, and 1.16.5 and 1.7.10 fall below the lower
// bound.
constexpr const char* kForgeMetadata = R"(<?xml version="1.0" encoding="UTF-8"?>
<metadata><groupId>net.minecraftforge</groupId><artifactId>forge</artifactId><versioning><versions>
<version>1.21.1-52.0.1</version><version>1.20.1-47.2.0</version><version>1.20.1-47.1.0</version>
<version>1.20.1-47.0.3</version><version>1.16.5-36.2.39</version><version>1.20-46.0.14</version>
<version>1.7.10-10.13.4.1614-1.7.10</version></versions></versioning></metadata>)";

// Both numbering schemes: 1.x (20.4.237 is Minecraft 1.20.4, 21.0.x is "1.21") and year-style
// (year, drop, hotfix, build: 26.1.0.19 is 26.1, 26.1.1.4 is 26.1.1), betas, an April-fools build
// and builds for game snapshots.
constexpr const char* kNeoForgeMetadata = R"(<metadata><versioning><versions>
<version>20.2.3-beta</version><version>20.4.237</version><version>21.0.167</version>
<version>21.1.77</version><version>26.1.0.1</version><version>19.0.1</version><version>21.0.10-beta</version>
<version>0.25w14craftmine.3-beta</version><version>26.1.0.19</version><version>26.1.1.4</version>
<version>26.2.0.0-alpha.2+snapshot-2</version><version>26.1.2.0-beta+snapshot-1</version>
</versions></versioning></metadata>)";

// The Minecraft version is read from the asset's file name, not from the tag:
// arclight-forge-1.20.1-1.0.5.jar gives 1.20.1. A release marked as a prerelease is dropped with
// its 1.21.4, one without that field counts as a normal release, and notes.txt and the numeric
// name give nothing.
constexpr const char* kArclightReply = R"([
  {"tag_name":"1.0.5","prerelease":false,"assets":[{"name":"arclight-forge-1.20.1-1.0.5.jar"},{"name":"notes.txt"}]},
  {"tag_name":"1.0.0-beta","prerelease":true,"assets":[{"name":"arclight-neoforge-1.21.4-1.0.0.jar"}]},
  {"tag_name":"1.0.1","assets":[{"name":"arclight-neoforge-1.21.1-1.0.1.jar"},{"name":7}]},
  {"tag_name":"old","prerelease":false,"assets":[{"name":"arclight-forge-1.16.5-1.0.0.jar"}]}])";

// The number 5 and the beta are skipped while collecting; 1.7.10 and 1.12.2 are then removed by
// the lower bound.
constexpr const char* kMohistReply = R"({"project":"mohist","versions":["1.7.10","1.12.2","1.20.1","1.20.2-beta","1.21.1",5]})";

// "latest" deliberately differs from the newest entry: the expected reply lists 1.21.4 first but
// reports 1.21.3, which shows that the service's own latest.release is used and not the head of
// the sorted list.
constexpr const char* kMojangReply = R"({"latest":{"release":"1.21.3","snapshot":"25w02a"},"versions":[
  {"id":"25w02a","type":"snapshot"},{"id":"1.21.4","type":"release"},{"id":"1.21.3","type":"release"},
  {"id":"1.17.1","type":"release"},{"id":"b1.7.3","type":"old_beta"}]})";

// The PaperMC query as the service receives it, written out independently of the code.
std::string expected_paper_body(const std::string& project) {
  // In these raw strings \n and \" stay as two characters each, which makes the result the escaped
  // JSON text as sent, not the query itself. The comparison is byte for byte, so even a change of
  // indentation in the query fails the test.
  return R"({"query":"query {\n          project(key: \")" + project +
         R"(\") {\n            versions(first: 100, orderBy: { direction: DESC }) {\n              edges {\n                node {\n                  key\n                  builds(first: 100, orderBy: { direction: DESC }) {\n                    edges { node { channel } }\n                  }\n                }\n              }\n            }\n          }\n        }"})";
}

// Each test gets a fresh object of this class, so routes and logged requests do not carry over
// from one test to the next. A test that needs an answer has to route it before it calls list().
class CoreVersionsTest : public ::testing::Test {
 protected:
  // Gives every service a well-formed answer that also holds entries to be rejected, so one run
  // covers both the parsing and the filtering of each core.
  void route_real_services() {
    auto& s = services.server;
    // Paper and Folia share this answer and differ in the request body alone. It yields 1.21.4,
    // 1.21.3 and 1.20.6: channel names are matched in upper case, so 1.21.5 has no good build;
    // 1.17.1 is too old; the key 42 is no text; and 1.19.4 has no builds. The reply has 1.20.6
    // ahead of 1.21.3, so the order comes from sorting.
    s.route("POST", "/graphql", json_reply(kPaperReply));
    s.route("GET", "/v3/projects/velocity", json_reply(kVelocityReply));
    s.route("GET", "/v2/purpur", json_reply(R"({"project":"purpur","versions":["1.14.1","1.20.4","1.21.4","1.21.5-rc1"]})"));
    s.route("GET", "/v2/versions/game", json_reply(kFabricReply));
    s.route("GET", "/net/minecraftforge/forge/maven-metadata.xml", text_reply(kForgeMetadata, "application/xml"));
    s.route("GET", "/releases/net/neoforged/neoforge/maven-metadata.xml",
            text_reply(kNeoForgeMetadata, "application/xml"));
    s.route("GET", "/repos/test-owner/Arclight/releases", json_reply(kArclightReply));
    s.route("GET", "/api/v2/projects/mohist", json_reply(kMohistReply));
    s.route("GET", "/mc/game/version_manifest_v2.json", json_reply(kMojangReply));
  }

  // Goes through the command's own argument parsing instead of calling core directly. The result
  // holds either the reply's JSON text or the error text.
  dispatch::Reply list(const std::string& core) {
    return app.invoke("list_core_versions", nlohmann::json{{"core", core}}.dump());
  }

  // Declared before app, so the server is up when the app is built and is still there while the
  // app is torn down.
  CoreServices services;
  testing_support::TestApp app;
};

// An empty path marks a core whose list is built in. Keys are case-sensitive: "Paper" is not
// "paper" and gets the Mojang list, just as "custom" does.
TEST_F(CoreVersionsTest, EveryCoreKeyAnswersFromItsSource) {
  route_real_services();
  struct Case {
    std::string core, method, path, reply;
  } cases[] = {
      {"paper", "POST", "/graphql",
       R"({"versions":["1.21.4","1.21.3","1.20.6"],"latest":"1.21.4","source":"PaperMC Downloads Service API v3","message":"해당 코어가 공식 API에서 제공하는 릴리스만 표시합니다."})"},
      {"folia", "POST", "/graphql",
       R"({"versions":["1.21.4","1.21.3","1.20.6"],"latest":"1.21.4","source":"PaperMC Downloads Service API v3","message":"해당 코어가 공식 API에서 제공하는 릴리스만 표시합니다."})"},
      {"velocity", "GET", "/v3/projects/velocity",
       R"({"versions":["3.3.0","3.2.0","3.1.1","1.1.9"],"latest":"3.3.0","source":"PaperMC Downloads Service API v3","message":"프록시 코어는 Minecraft 버전이 아니라 Velocity 제품 버전을 표시합니다."})"},
      {"purpur", "GET", "/v2/purpur",
       R"({"versions":["1.21.4","1.20.4"],"latest":"1.21.4","source":"Purpur Downloads API","message":"Purpur가 제공하는 최신 릴리스를 우선 표시합니다."})"},
      {"fabric", "GET", "/v2/versions/game",
       R"({"versions":["1.21.4","1.18"],"latest":"1.21.4","source":"Fabric Meta API","message":"Fabric Loader가 제공하는 안정 릴리스만 표시합니다."})"},
      {"forge", "GET", "/net/minecraftforge/forge/maven-metadata.xml",
       R"({"versions":["1.21.1","1.20.1","1.20"],"latest":"1.21.1","source":"Forge Maven Metadata","message":"Forge installer가 실제로 제공하는 Minecraft 버전만 표시합니다."})"},
      {"neoforge", "GET", "/releases/net/neoforged/neoforge/maven-metadata.xml",
       R"({"versions":["26.1.1","26.1","1.21.1","1.21","1.20.4","1.20.2"],"latest":"26.1.1","source":"NeoForge Maven Metadata","message":"NeoForge installer가 실제로 제공하는 Minecraft 버전만 표시합니다."})"},
      {"arclight", "GET", "/repos/test-owner/Arclight/releases",
       R"({"versions":["1.21.1","1.20.1"],"latest":"1.21.1","source":"Arclight GitHub Releases","message":"Arclight 릴리스 JAR 파일명에서 확인된 Minecraft 버전만 표시합니다."})"},
      {"mohist", "GET", "/api/v2/projects/mohist",
       R"({"versions":["1.21.1","1.20.1"],"latest":"1.21.1","source":"Mohist API","message":"Mohist 공식 API에서 제공하는 버전만 표시합니다."})"},
      {"custom", "GET", "/mc/game/version_manifest_v2.json",
       R"({"versions":["1.21.4","1.21.3"],"latest":"1.21.3","source":"Mojang 공식 릴리스 목록","message":"공식 Minecraft 릴리스 목록을 표시합니다."})"},
      {"Paper", "GET", "/mc/game/version_manifest_v2.json",
       R"({"versions":["1.21.4","1.21.3"],"latest":"1.21.3","source":"Mojang 공식 릴리스 목록","message":"공식 Minecraft 릴리스 목록을 표시합니다."})"},
      {"youer", "", "",
       R"({"versions":["1.21.1"],"latest":"1.21.1","source":"Youer 공식 릴리스","message":"Quellorin에서 확인된 안정 릴리스만 표시합니다."})"},
      {"waterfall", "", "",
       R"({"versions":["1.20.4","1.20.2","1.20.1","1.19.4","1.19.3","1.19.2","1.18.2","1.18.1","1.18"],"latest":"1.20.4","source":"Waterfall 수동 관리","message":"구버전 프록시 용도로만 보수적으로 표시합니다."})"},
      {"spongevanilla", "", "",
       R"({"versions":["1.21.8","1.21.4","1.21.3","1.21","1.20.6","1.20.4","1.20.2","1.19.4","1.19.3","1.19.2","1.18.2"],"latest":"1.21.8","source":"SpongeVanilla 확인 목록","message":"공식 다운로드/문서에서 확인된 범위만 표시합니다."})"},
  };
  for (const auto& c : cases) {
    // The log grows over the whole loop, so each case is judged by what it adds. Exactly one more
    // request means there is no retry and no reuse of an earlier answer, even though folia follows
    // paper on the same path and "Paper" follows "custom".
    std::size_t before = services.server.requests().size();
    auto reply = list(c.core);
    ASSERT_TRUE(reply.has_value()) << c.core << ": " << reply.error();
    EXPECT_EQ(*reply, c.reply) << c.core;
    // A copy of the log, which keeps the request reference below valid for the rest of the pass.
    auto seen = services.server.requests();
    if (c.path.empty()) {
      EXPECT_EQ(seen.size(), before) << c.core << " asked a service";
      continue;
    }
    ASSERT_EQ(seen.size(), before + 1) << c.core;
    const auto& request = seen.back();
    EXPECT_EQ(request.method, c.method) << c.core;
    EXPECT_EQ(request.path, c.path) << c.core;
    // GitHub lists 30 releases unless asked for more.
    EXPECT_EQ(request.query, c.core == "arclight" ? "per_page=100" : "") << c.core;
    EXPECT_EQ(request.header("user-agent"), storage::program_user_agent());
    EXPECT_EQ(request.header("accept"), "*/*");
    if (c.method == "POST") {
      EXPECT_EQ(request.body, expected_paper_body(c.core)) << c.core;
      EXPECT_EQ(request.header("content-type"), "application/json");
    } else {
      // A GET carries no body, so the header must be absent and not merely empty.
      EXPECT_EQ(request.header_count("content-type"), 0u) << c.core;
    }
  }
  // The loop compares the header with this same function, which would pass for any value; here the
  // text itself is pinned.
  EXPECT_EQ(storage::program_user_agent(), std::string("Quellorin/") + QUELLORIN_VERSION + " (https://quellorin.app)");
}

// There are two kinds of failure. A bad status or a failed redirect gives the core's name, a
// common sentence and the URL; an answer that arrives but is not JSON gives the bare decoding
// text, with neither name nor URL.
TEST_F(CoreVersionsTest, ServiceFailuresGiveTheirTextsWithTheUrl) {
  auto& s = services.server;
  s.route("GET", "/v2/purpur", testing_support::status_reply(404, "Not Found"));
  s.route("GET", "/v2/versions/game", text_reply("<!DOCTYPE html><html><body>Bad gateway</body></html>", "text/html"));
  // 204 counts as a success status, so it gets past the status check and fails later, when the
  // empty body is decoded.
  s.route("GET", "/api/v2/projects/mohist", testing_support::status_reply(204));
  s.route("GET", "/v3/projects/velocity", testing_support::status_reply(502, "upstream"));
  s.route("GET", "/repos/test-owner/Arclight/releases",
          testing_support::status_reply(403, R"({"message":"API rate limit exceeded for 127.0.0.1.","documentation_url":"https://docs.github.com/rest"})",
                                        "application/json; charset=utf-8"));
  // The expected text names the address first asked, not the redirect's target.
  s.route("GET", "/releases/net/neoforged/neoforge/maven-metadata.xml",
          testing_support::redirect_reply("http://127.0.0.1:1/maven-metadata.xml"));
  // The sentence ends with an opening parenthesis, which is why each expected text closes with
  // two: one for the URL and one for this.
  std::string prefix = " 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. (";
  struct Case {
    std::string core, text;
  } cases[] = {
      {"purpur", "Purpur" + prefix + "HTTP status client error (404 Not Found) for url (" + s.url("/v2/purpur") + "))"},
      {"velocity", "Velocity" + prefix + "HTTP status server error (502 Bad Gateway) for url (" +
                       s.url("/v3/projects/velocity") + "))"},
      {"neoforge", "NeoForge" + prefix + "error following redirect for url (" +
                       s.url("/releases/net/neoforged/neoforge/maven-metadata.xml") + "))"},
      // Unrouted: the stand-in answers 404, as a service does for a path it lacks.
      {"custom", "Minecraft" + prefix + "HTTP status client error (404 Not Found) for url (" +
                     s.url("/mc/game/version_manifest_v2.json") + "))"},
      {"fabric", "error decoding response body"},
      {"mohist", "error decoding response body"},
      // GitHub over its rate limit: 403 (or 429) with a JSON message; the text is the request failure's.
      {"arclight", "Arclight" + prefix + "HTTP status client error (403 Forbidden) for url (" +
                       s.url("/repos/test-owner/Arclight/releases?per_page=100") + "))"},
  };
  for (const auto& c : cases) {
    auto reply = list(c.core);
    ASSERT_FALSE(reply.has_value()) << c.core;
    EXPECT_EQ(reply.error(), c.text) << c.core;
  }
}

// These answers are valid JSON with a success status, so they get as far as the shape check. For
// PaperMC an "errors" array is a failure even when it is empty, and its contents are printed with
// the type of each value, such as Number(7). Velocity needs an object under "versions" and Purpur
// an array, so each is given the other's shape.
TEST_F(CoreVersionsTest, RepliesOfTheWrongShapeGiveEachCoresText) {
  auto& s = services.server;
  struct Case {
    std::string core, method, path, body, text;
  } cases[] = {
      {"paper", "POST", "/graphql", R"({"errors":[],"data":null})", "PaperMC 버전 조회에 실패했습니다: []"},
      {"folia", "POST", "/graphql", R"({"errors":[{"message":"boom","path":["project"]},7,null,true]})",
       R"(PaperMC 버전 조회에 실패했습니다: [Object {"message": String("boom"), "path": Array [String("project")]}, Number(7), Null, Bool(true)])"},
      {"paper", "POST", "/graphql", R"({"data":{"project":null}})", "PaperMC 안정 버전 목록을 읽지 못했습니다."},
      {"velocity", "GET", "/v3/projects/velocity", R"({"versions":["3.3.0"]})", "PaperMC 버전 목록을 읽지 못했습니다."},
      {"purpur", "GET", "/v2/purpur", R"({"versions":{}})", "Purpur 버전 목록을 읽지 못했습니다."},
      {"fabric", "GET", "/v2/versions/game", R"({"versions":[]})", "Fabric 게임 버전 목록을 읽지 못했습니다."},
      {"mohist", "GET", "/api/v2/projects/mohist", R"([])", "Mohist 버전 목록을 읽지 못했습니다."},
      {"unknown", "GET", "/mc/game/version_manifest_v2.json", R"({"latest":{"release":"1.21.4"}})",
       "Minecraft 공식 버전 목록을 읽지 못했습니다."},
  };
  for (const auto& c : cases) {
    // Routing the same method and path again must replace the earlier answer, since /graphql is
    // used by three cases with different bodies.
    s.route(c.method, c.path, json_reply(c.body));
    auto reply = list(c.core);
    ASSERT_FALSE(reply.has_value()) << c.core << " " << c.body;
    EXPECT_EQ(reply.error(), c.text) << c.core;
  }
}

// An answer past 16 MiB stops there, whether its head declares it or it never ends; one of 16 MiB
// is read (and here fails as what it is, not JSON).
TEST_F(CoreVersionsTest, AnAnswerPastSixteenMebibytesIsRefusedWithoutBeingHeld) {
  // 16 << 20 is 16,777,216 bytes, and the limit itself is still allowed.
  constexpr std::uint64_t kLimit = 16 << 20;
  const std::string too_large = "코어 서비스 응답이 안전 크기(16MB)를 초과합니다.";
  // The body is the one byte "[" plus the filler, so the count is off by one on purpose: kLimit
  // makes 16,777,217 bytes, one too many, and kLimit - 1 makes exactly the limit. With chunked set
  // no length is declared, so the excess can be noticed only while reading.
  auto filler = [](std::uint64_t bytes, bool chunked) {
    testing_support::WebReply reply = json_reply("[");
    reply.filler_bytes = bytes;
    reply.chunked = chunked;
    return reply;
  };
  // Both ways of sending are tried on both sides of the limit. The size check comes before
  // decoding: the same kind of body gives the size text above the limit and the decoding text at
  // it.
  struct Case {
    std::string core, method, path;
    testing_support::WebReply reply;
    std::string text;
  } cases[] = {
      // Endless for all the program can tell: a terabyte in chunks, no length declared.
      {"purpur", "GET", "/v2/purpur", filler(std::uint64_t{1} << 40, true), too_large},
      {"paper", "POST", "/graphql", filler(std::uint64_t{1} << 40, true), too_large},
      {"forge", "GET", "/net/minecraftforge/forge/maven-metadata.xml", filler(std::uint64_t{1} << 40, true), too_large},
      {"mohist", "GET", "/api/v2/projects/mohist", filler(kLimit, false), too_large},
      {"fabric", "GET", "/v2/versions/game", filler(kLimit - 1, false), "error decoding response body"},
      {"custom", "GET", "/mc/game/version_manifest_v2.json", filler(kLimit - 1, true), "error decoding response body"},
  };
  for (auto& c : cases) {
    services.server.route(c.method, c.path, c.reply);
    auto reply = list(c.core);
    ASSERT_FALSE(reply.has_value()) << c.core;
    EXPECT_EQ(reply.error(), c.text) << c.core;
  }
}

// An answer without usable versions is an empty list, not an error. Arclight is lenient here: an
// object in place of the release array is accepted, while the same mix-up is a failure for Fabric.
TEST_F(CoreVersionsTest, EmptyAnswersAreSuccesses) {
  auto& s = services.server;
  // A rate-limit message instead of the release list.
  s.route("GET", "/repos/test-owner/Arclight/releases", json_reply(R"({"message":"API rate limit exceeded"})", 200));
  s.route("GET", "/net/minecraftforge/forge/maven-metadata.xml", text_reply("<metadata/>"));
  // A "latest" that is a number is treated as absent and becomes null.
  s.route("GET", "/mc/game/version_manifest_v2.json", json_reply(R"({"latest":{"release":7},"versions":[]})"));
  auto arclight = list("arclight");
  ASSERT_TRUE(arclight.has_value()) << arclight.error();
  // The whole text is compared, to show that "latest" is written as null and not left out.
  EXPECT_EQ(*arclight,
            R"({"versions":[],"latest":null,"source":"Arclight GitHub Releases","message":"Arclight 릴리스 JAR 파일명에서 확인된 Minecraft 버전만 표시합니다."})");
  auto forge = list("forge");
  ASSERT_TRUE(forge.has_value());
  EXPECT_EQ(nlohmann::json::parse(*forge)["versions"], nlohmann::json::array());
  auto mojang = list("custom");
  ASSERT_TRUE(mojang.has_value());
  EXPECT_EQ(nlohmann::json::parse(*mojang)["latest"], nullptr);
}

TEST_F(CoreVersionsTest, NoServiceGivesTheSendingFailureWithTheUrl) {
  std::string url;
  {
    // The server lives only in this inner block. Once it is gone its address has nobody listening,
    // which gives a connection failure without guessing at a free port.
    testing_support::WebServer gone;
    url = gone.base_url();
  }
  ::setenv("QUELLORIN_FABRIC_META_URL", (url + "/").c_str(), 1);  // a trailing slash is dropped
  // The app was built before the variable was set, so the address has to be looked up no earlier
  // than this call. The expected URL has one slash before v2, although the variable ends in one.
  auto reply = list("fabric");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Fabric 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. "
                           "(error sending request for url (" + url + "/v2/versions/game))");
  // The fixed lists need no service.
  EXPECT_TRUE(list("waterfall").has_value());
}

// Only part of the message is compared, which leaves the wording around it free.
TEST_F(CoreVersionsTest, AMissingCoreArgumentIsTheHandlersText) {
  auto reply = app.invoke("list_core_versions", "{}");
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().find("missing required key core"), std::string::npos) << reply.error();
}

// 0.5, 2.0, 25.4, 1.17.1 and "abc" are filtered out: what stays is 1.x from 1.18 up and the
// year-style 26.1. Parts compare as numbers, so 1.20.10 ranks above 1.20.4. 1.21 and 1.21.0 rank
// equal and keep their input order, which leaves 1.21.0 between two copies of 1.21; since only
// neighbours are compared, both copies remain, while the adjacent 1.20.4 pair becomes one.
TEST(CoreVersionRules, BuildVersionListFiltersSortsStablyAndDropsRepeatedNeighbours) {
  auto list = core::build_version_list({"1.21", "1.17.1", "26.1", "1.21.0", "0.5", "2.0", "25.4", "1.18", "1.20.4",
                                        "1.20.4", "abc", "1.21", "1.20.10"},
                                       "S", "M");
  EXPECT_EQ(list.versions, (std::vector<std::string>{"26.1", "1.21", "1.21.0", "1.21", "1.20.10", "1.20.4", "1.18"}));
  EXPECT_EQ(list.latest, std::optional<std::string>("26.1"));
  // When the filter removes everything there is no first entry to report, so latest is empty.
  EXPECT_EQ(core::build_version_list({"1.16.5"}, "S", "M").latest, std::nullopt);
}

// The result is free of duplicates and runs oldest first; build_version_list turns the order round
// later. 21.0.167 and 21.0.3-beta give a single 1.21, and 99999999999, too large for a 32-bit
// integer, is skipped without an error. In the second list 26.1 comes from 26.1.x, whose third
// part is no number and so names no hotfix.
TEST(CoreVersionRules, NeoForgeVersionsMapToMinecraftVersions) {
  EXPECT_EQ(core::neoforge_maven_versions("<version>21.0.167</version><version>20.4.237</version>"
                                          "<version>26.1.0.1</version><version>19.0.1</version>"
                                          "<version>99999999999.1.0</version><version>21.0.3-beta</version>"),
            (std::vector<std::string>{"1.20.4", "1.21", "26.1"}));
  // Year-style: a hotfix above 0 is its own game version; snapshot builds name none.
  EXPECT_EQ(core::neoforge_maven_versions("<version>26.1.1.4</version><version>26.1.10.2-beta</version>"
                                          "<version>26.3.0.0-alpha.1+snapshot-3</version><version>26.1.x</version>"
                                          "<version>21.4.1+snapshot</version>"),
            (std::vector<std::string>{"26.1", "26.1.1", "26.1.10"}));
}

// Repeats are kept at this stage, one per build, and disappear when build_version_list drops equal
// neighbours.
TEST(CoreVersionRules, ForgeKeepsTheMinecraftPartOfEachBuild) {
  std::string metadata;
  for (int i = 0; i < 50; ++i) metadata += "<version>1.20.1-47.2." + std::to_string(i) + "</version>";
  EXPECT_EQ(core::forge_maven_versions(metadata).size(), 50u);
  auto list = core::build_version_list(core::forge_maven_versions(metadata), "S", "M");
  EXPECT_EQ(list.versions, std::vector<std::string>{"1.20.1"});
}

TEST(CoreVersionRules, ForgeStepTakesTheFirstGroup) {
  // The second alternative lets a match succeed without group 1 taking part, which the first
  // alternative cannot do.
  auto re = *common::Regex::compile(R"(<version>([0-9]+(?:\.[0-9]+){1,2})-[^<]+</version>|<skip>(x)?</skip>)");
  std::string metadata =
      "<version>1.20.1-47.2.0</version><skip></skip><version>1.7.10-10.13</version><version>bad</version>";
  // The walk has to step over the <skip> match and go on to 1.7.10; if a match without the group
  // ended it, the later versions would be lost. "bad" matches neither alternative.
  common::MatchSteps matches(re, metadata);
  Strings out;
  while (auto v = core::next_forge_version(matches)) out.push_back(*v);
  EXPECT_EQ(out, (Strings{"1.20.1", "1.7.10"}));
  // Asking again after the end still gives nothing.
  EXPECT_FALSE(core::next_forge_version(matches));
}

// Unusable entries are stepped over, not treated as the end: after the lower-case channel, the
// numeric key, the object in place of an array, the missing builds and the plain text, 1.17 is
// still reached. It is returned although it is older than 1.18, because the age filter belongs to
// build_version_list.
TEST(CoreVersionRules, PaperStepNeedsAStableBuild) {
  auto edges = nlohmann::json::parse(R"([
    {"node": {"key": "1.21", "builds": {"edges": [{"node": {"channel": "BETA"}}, {"node": {"channel": "STABLE"}}]}}},
    {"node": {"key": "1.20", "builds": {"edges": [{"node": {"channel": "stable"}}]}}},
    {"node": {"key": 5, "builds": {"edges": [{"node": {"channel": "STABLE"}}]}}},
    {"node": {"key": "1.19", "builds": {"edges": {}}}},
    {"node": {"key": "1.18"}},
    "junk",
    {"node": {"key": "1.17", "builds": {"edges": [{"node": {"channel": "STABLE"}}]}}}
  ])");
  core::PaperVersionSteps steps(edges.get_ref<const nlohmann::json::array_t&>());
  Strings out;
  while (auto v = core::next_paper_version_with_stable_build(steps)) out.push_back(*v);
  EXPECT_EQ(out, (Strings{"1.21", "1.17"}));
}

// The collectors check type and marking but not whether a text is a version, so an empty text
// passes through Fabric's and Mohist's. A hyphen excludes an entry even if it is marked stable, as
// 1.21-pre1 shows, and Mojang's "release" is matched with its exact case.
TEST(CoreVersionRules, ServiceCollectors) {
  auto fabric = nlohmann::json::parse(R"([
    {"version": "1.21", "stable": true}, {"version": "1.21-pre1", "stable": true},
    {"version": "1.20", "stable": "true"}, {"version": "", "stable": true}, {"version": 1, "stable": true},
    {"stable": true}, 7, {"version": "1.19", "stable": false}
  ])");
  EXPECT_EQ(core::collect_fabric_game_versions(fabric.get_ref<const nlohmann::json::array_t&>()), (Strings{"1.21", ""}));

  auto mohist = nlohmann::json::parse(R"(["1.20.1", "1.20-beta", "", 1.16, null, ["1.12"]])");
  EXPECT_EQ(core::collect_mohist_versions(mohist.get_ref<const nlohmann::json::array_t&>()), (Strings{"1.20.1", ""}));

  auto mojang = nlohmann::json::parse(R"([
    {"id": "1.21", "type": "release"}, {"id": "24w14a", "type": "snapshot"}, {"id": 120, "type": "release"},
    {"type": "release"}, {"id": "1.20.6", "type": "release"}, {"id": "x", "type": "Release"}
  ])");
  EXPECT_EQ(core::collect_release_version_ids(mojang.get_ref<const nlohmann::json::array_t&>()),
            (Strings{"1.21", "1.20.6"}));
}

// A text is returned without quotes or escapes, so a build number reads the same whether a service
// sends 1234 or "1234". Other values give their compact JSON, and null gives the word null.
TEST(CoreVersionRules, JsonValueText) {
  EXPECT_EQ(core::json_value_text(nlohmann::json(1234)), core::json_value_text(nlohmann::json("1234")));
  EXPECT_EQ(core::json_value_text(nlohmann::json("a\"b")), "a\"b");
  EXPECT_EQ(core::json_value_text(nlohmann::json()), "null");
  EXPECT_EQ(core::json_value_text(nlohmann::json::parse(R"({"b":[1,true]})")), R"({"b":[1,true]})");
}

}  // namespace
