/*
 * Checks which address a map plugin's state document is asked from and what the reader makes of
 * the replies. The fixture writes a registry and a server folder whose config names the port of
 * its own local listener, so a test can go from the folder through read_dynmap_status to
 * read_map_state. The table test skips the folder and hands the reader a status made by hand, with
 * a new listener for each reply. What was sent is read back from the requests the listener
 * recorded.
 */
#include "commands/online/map_state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/files/map_plugin.h"
#include "commands/server/port_check.h"
#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/local_http.h"

namespace online_test {
namespace {

using namespace storage_test;
using testing_support::http_reply;
using testing_support::LocalHttpServer;

TEST(MapStateUrl, DropsTrailingSlashes) {
  EXPECT_EQ(online::map_state_url("http://127.0.0.1:8124/"), "http://127.0.0.1:8124/api/state");
  EXPECT_EQ(online::map_state_url("http://127.0.0.1:8124///"), "http://127.0.0.1:8124/api/state");
  EXPECT_EQ(online::map_state_url("http://127.0.0.1:8124"), "http://127.0.0.1:8124/api/state");
}

// Both flags have to be true, since a status with either one off gets no request at all. The slash
// at the end of the address must be dropped before the path is added, or the request would go to
// //api/state.
MapPluginStatus status_on(std::uint16_t port) {
  MapPluginStatus status;
  status.installed = true;
  status.enabled = true;
  status.localUrl = fmt::format("http://127.0.0.1:{}/", port);
  return status;
}

// From a server folder with the plugin, through its status, to the plugin's state document.
class MapStateTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
    fs::path server = root_ / "srv";
    write_text(registry(), json::to_pretty(std::vector<ServerInstance>{sample_server("srv", "Survival", server.string())}));
    // An empty file is enough here: the plugin counts as installed by the JAR's name, not by its
    // content.
    write_text(server / "plugins/QuellorinMap.jar", "");
    // The listener is a member, so it exists before SetUp runs and its port can be written into
    // the config.
    write_text(server / "plugins/QuellorinMap/config.yml",
               fmt::format("web-enabled: true\nweb-port: {}\nbind-address: 127.0.0.1\n", plugin_.port()));
  }
  LocalHttpServer plugin_{testing_support::map_plugin_handler(testing_support::map_state_json(
      {{"Steve", "8667ba71-b85a-4004-af54-457a9734eed7", "world", 12.5, 64, -3}}, 30))};
  ScopedEnv probe_{server::kLanProbeVariable, "127.0.0.1"};
};

TEST_F(MapStateTest, ReadsThePluginsStateWithoutUserAgent) {
  auto status = files::read_dynmap_status("srv");
  ASSERT_TRUE(status) << status.error();
  auto state = online::read_map_state(*status);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->get().at("online"), 1);
  EXPECT_EQ(state->get().at("maxPlayers"), 30);
  EXPECT_EQ(state->get().at("players").at(0).at("name"), "Steve");

  // Exactly one request, so the reader neither probes first nor asks twice. The Host header has to
  // carry the port as well as the address.
  auto requests = plugin_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/state");
  EXPECT_EQ(requests[0].headers.at("host"), fmt::format("127.0.0.1:{}", plugin_.port()));
  EXPECT_FALSE(requests[0].headers.contains("user-agent"));
  EXPECT_FALSE(requests[0].headers.contains("authorization"));
}

TEST_F(MapStateTest, NothingIsAskedOfAPluginThatIsMissingOrSwitchedOff) {
  // Each copy changes one flag of a status that otherwise works, so either flag alone is enough to
  // stop the reader.
  MapPluginStatus status = files::read_dynmap_status("srv").value();
  MapPluginStatus off = status;
  off.enabled = false;
  MapPluginStatus missing = status;
  missing.installed = false;
  EXPECT_FALSE(online::read_map_state(off));
  EXPECT_FALSE(online::read_map_state(missing));
  // An empty list shows that the refusal comes before any request, not from a reply that was
  // turned down.
  EXPECT_TRUE(plugin_.requests().empty());
}

TEST(MapState, RepliesThatAreNoStateGiveNothing) {
  const std::string state = R"({"online":2,"players":[]})";
  struct Case {
    const char* what;
    std::optional<std::string> reply;
    bool state;
  };
  // Chunk sizes are hexadecimal: 5 covers {"onl and 14 is 20 bytes for the rest, with ;x=1 an
  // extension to pass over. The 500 and 302 replies carry a good state, so the status code alone
  // must rule them out. The cut one promises 100 bytes and sends 9.
  const Case cases[] = {
      {"length-delimited", http_reply(200, state), true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"onl\r\n14;x=1\r\nine\":2,\"players\":[]}\r\n0\r\n\r\n",
       true},
      {"ended by closing", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + state, true},
      {"after an interim reply", "HTTP/1.1 100 Continue\r\n\r\n" + http_reply(200, state), true},
      {"not found", http_reply(404, R"({"error":"API를 찾을 수 없습니다."})"), false},
      {"server error", http_reply(500, state), false},
      {"redirect", http_reply(302, state, "application/json", "Location: http://192.0.2.1/api/state\r\n"), false},
      {"not JSON", http_reply(200, "<html></html>", "text/html"), false},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"online\"", false},
      {"garbage", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false},
      {"empty head", "\r\n\r\n{}", false},
      {"nothing at all", "", false},
      {"never answering", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LocalHttpServer service([&](const testing_support::HttpRequest&) { return c.reply; });
    auto got = online::read_map_state(status_on(service.port()));
    EXPECT_EQ(got.has_value(), c.state);
    if (got && c.state) {
      EXPECT_EQ(got->get().at("online"), 2);
    }
  }
  // Nobody listening.
  std::uint16_t closed;
  {
    // The inner scope ends the listener, which leaves a port number that was just in use and has
    // nobody behind it.
    LocalHttpServer gone([](const testing_support::HttpRequest&) { return std::optional<std::string>(); });
    closed = gone.port();
  }
  EXPECT_FALSE(online::read_map_state(status_on(closed)));
}

}  // namespace
}  // namespace online_test
