// The core services as they answer today, through the headless driver: PaperMC's promoted builds
// (RECOMMENDED) and its version order, NeoForge's two numbering schemes, GitHub's paging and
// Purpur's build texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/digest.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

// Builds the argument text for create_server, where all fields sit under one "request" key. The
// Minecraft version is fixed at 1.20.4, so a test that uses this has to route that version's build
// list and download for the core it names.
std::string creation(std::string_view core, std::string_view name) {
  return json{{"request",
               {{"name", name},
                {"minecraftVersion", "1.20.4"},
                {"core", core},
                {"ramMb", 1024},
                {"port", 25565},
                {"eulaAccepted", true},
                {"installRecommendedMods", false}}}}
      .dump();
}

TEST(CoreServicesThroughTheDriver, ListsAndBuildsFollowTheServicesCurrentNumbering) {
  RuntimeHome home;
  CoreServices services;
  auto& s = services.server;
  // One jar serves both cores: its SHA-256 goes into the Paper build list, and the installed
  // server.jar is compared with the same bytes.
  const std::string jar = ZipBuilder().file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n").bytes();

  // 1.20.4's only good build was promoted to RECOMMENDED; the newest version comes first.
  s.route("POST", "/graphql", json_reply(R"({"data":{"project":{"versions":{"edges":[
    {"node":{"key":"1.21.5-pre1","builds":{"edges":[{"node":{"channel":"ALPHA"}}]}}},
    {"node":{"key":"1.20.4","builds":{"edges":[{"node":{"channel":"BETA"}},{"node":{"channel":"RECOMMENDED"}}]}}},
    {"node":{"key":"1.21.1","builds":{"edges":[{"node":{"channel":"STABLE"}}]}}}]}}}})"));
  // The build to install, 497, is neither first nor last in the list, so choosing by position
  // would give the wrong one. Its checksum is computed from the served bytes, because a typed
  // digest would stop matching as soon as the jar changed.
  json builds = json::array(
      {json{{"id", 498}, {"channel", "BETA"}},
       json{{"id", 497},
            {"channel", "RECOMMENDED"},
            {"downloads",
             {{"server:default",
               {{"name", "paper-1.20.4-497.jar"},
                {"url", s.url("/files/paper-497.jar")},
                {"checksums", {{"sha256", common::digest_hex(common::DigestKind::Sha256, jar)}}}}}}}},
       json{{"id", 496}, {"channel", "ALPHA"}}});
  s.route("GET", "/v3/projects/paper/versions/1.20.4/builds", json_reply(builds.dump()));
  s.route("GET", "/files/paper-497.jar", text_reply(jar, "application/java-archive"));
  s.route("GET", "/releases/net/neoforged/neoforge/maven-metadata.xml",
          text_reply("<metadata><versioning><versions><version>21.0.167</version><version>21.0.10-beta</version>"
                     "<version>0.25w14craftmine.3-beta</version><version>26.1.0.19</version>"
                     "<version>26.1.1.4</version><version>26.2.0.0-alpha.2+snapshot-2</version>"
                     "</versions></versioning></metadata>",
                     "application/xml"));
  s.route("GET", "/repos/test-owner/Arclight/releases",
          json_reply(R"([{"tag_name":"1.0.5","assets":[{"name":"arclight-forge-1.20.1-1.0.5.jar"}]}])"));
  // The build is a text here, while Paper's are numbers. It has to reach the download path as a
  // bare 2176 and still be a text in core.json.
  s.route("GET", "/v2/purpur/1.20.4/latest", json_reply(R"({"project":"purpur","version":"1.20.4","build":"2176","md5":null})"));
  s.route("GET", "/v2/purpur/1.20.4/2176/download", text_reply(jar, "application/java-archive"));

  HeadlessSession driver;
  // A missing reply becomes an object with "error", so the contains("reply") checks stop the test
  // with something printable and no empty optional is read.
  auto call = [&](const std::string& command, const std::string& args) {
    auto line = driver.wait_for_reply(driver.call(command, args));
    return line ? json::parse(*line) : json{{"error", "no reply"}};
  };

  auto paper = call("list_core_versions", R"({"core":"paper"})");
  EXPECT_EQ(paper["reply"]["versions"], json::array({"1.21.1", "1.20.4"})) << paper;
  // Taken before the next call, because back() is whichever request came last.
  const auto graphql = s.requests().back();
  ASSERT_EQ(graphql.path, "/graphql");
  const std::string query = json::parse(graphql.body)["query"];
  std::vector<std::string> lines;
  // Cuts the query at its newlines and keeps the text after the last one: there find gives npos,
  // min turns that into query.size(), and the next start, size + 1, ends the loop.
  for (std::size_t at = 0, end; at <= query.size(); at = end + 1) {
    end = std::min(query.find('\n', at), query.size());
    lines.push_back(query.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[2], "            versions(first: 100, orderBy: { direction: DESC }) {");

  auto created = call("create_server", creation("paper", "Promoted"));
  ASSERT_TRUE(created.contains("reply")) << created;
  const fs::path paper_folder = created["reply"]["path"].get<std::string>();
  EXPECT_TRUE(read_file(paper_folder / "server.jar") == jar);
  json core = json::parse(read_file(paper_folder / "core.json"));
  EXPECT_EQ(core["build"], 497);
  EXPECT_EQ(core["channel"], "RECOMMENDED");

  auto neoforge = call("list_core_versions", R"({"core":"neoforge"})");
  EXPECT_EQ(neoforge["reply"]["versions"], json::array({"26.1.1", "26.1", "1.21"})) << neoforge;

  auto arclight = call("list_core_versions", R"({"core":"arclight"})");
  EXPECT_EQ(arclight["reply"]["versions"], json::array({"1.20.1"})) << arclight;
  EXPECT_EQ(s.requests().back().query, "per_page=100");

  auto purpur = call("create_server", creation("purpur", "Texts"));
  ASSERT_TRUE(purpur.contains("reply")) << purpur;
  const fs::path purpur_folder = purpur["reply"]["path"].get<std::string>();
  EXPECT_EQ(json::parse(read_file(purpur_folder / "core.json"))["build"], "2176");
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
