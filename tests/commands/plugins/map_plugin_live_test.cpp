// The built QuellorinMap plugin on the plugin host's JVM: its configuration, its HTTP API on
// 127.0.0.1 and its Folia refusal; and through start_server on the fake server, the map-plugin
// status and the online players that the program reads from it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/files/map_plugin.h"
#include "common/text.h"
#include "support/fake_server.h"
#include "support/plugin_host.h"
#include "support/run_program.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using testing_support::http_call;
using testing_support::http_exchange;
using testing_support::PluginHostProcess;
using testing_support::read_file;

// Runs the map plugin in two settings and compares what it writes, logs and answers. The
// MapPluginLive fixture puts a configuration into a temporary plugins folder, starts a
// PluginHostProcess on it and then talks to the plugin over HTTP on a port from free_port. The two
// tests outside the fixture build a server with RuntimeHome, so that files::read_dynmap_status and
// the program's commands can find the plugin by server id. The configuration has to be in place
// before the host starts, and the host is released before its folder is removed. Texts meant for
// users are compared byte for byte.
constexpr std::string_view kDefaultConfig =
    "# Quellorin 프로그램은 이 컴퓨터에서 보내는 요청으로 언제나 지도 상태를 읽을 수 있습니다.\n"
    "# public-access를 켰는데 access-token이 비어 있으면 안전한 토큰이 자동으로 만들어져 여기에 저장됩니다.\n"
    "web-enabled: true\n"
    "web-port: 8124\n"
    "bind-address: 127.0.0.1\n"
    "public-access: false\n"
    "access-token: ''\n"
    "expose-player-coordinates: false\n"
    "chunks-per-tick: 2\n"
    "sample-step-blocks: 4\n"
    "cache-save-interval-seconds: 30\n"
    "max-pending-chunks: 2048\n"
    "requests-per-minute: 120\n";

std::string error_of(const testing_support::HttpAnswer& answer) {
  // With exceptions switched off, a body that is not JSON parses to a discarded value, for which
  // is_object is false. The raw answer in angle brackets is returned then, so a failed comparison
  // prints what the server really sent.
  auto body = nlohmann::json::parse(answer.body, nullptr, false);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "<" + answer.raw + ">";
}

// The keys of the state document's top level in the order they were sent (nlohmann sorts them).
std::vector<std::string> top_level_keys(const std::string& text) {
  // A small scanner is enough here: it tracks nesting depth and whether it is inside a string. For
  // {"a":1,"b":{"c":2}} it returns a and b, because c is met at depth 2.
  std::vector<std::string> keys;
  int depth = 0;
  bool in_string = false;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // The escaped character is taken over as it stands, so an escaped quote does not end the
        // string. A backslash at the very end reads the terminating null of std::string, which is
        // allowed, and the loop then ends.
        current += text[++i];
      } else if (c == '"') {
        in_string = false;
        // A string directly followed by a colon is a key, while a string value is followed by a
        // comma or a bracket. This relies on compact JSON: with a space before the colon the key
        // would be missed.
        if (depth == 1 && i + 1 < text.size() && text[i + 1] == ':') keys.push_back(current);
      } else {
        current += c;
      }
    } else if (c == '"') {
      in_string = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

// A connection to 127.0.0.1:`port` that sends nothing; -1 when it cannot be made.
int silent_connection(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When socket itself fails, connect is skipped and the -1 in fd is returned below, so both
  // failures look the same to the caller.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closes the connection (its end of stream, or a reset) within `limit`.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  // A result of 0 means that the limit passed without an event and -1 that poll failed; both count
  // as not closed. Hang-up and error events are reported even though just POLLIN is asked for.
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte;
  // read gives 0 at the end of the stream and -1 after a reset. A byte of data gives 1, so a
  // server that answers before closing is not counted as having closed here.
  return ::read(fd, &byte, 1) <= 0;
}

class MapPluginLive : public ::testing::Test {
 protected:
  void SetUp() override { root = testing_support::make_temp_dir("map-plugin-live"); }
  // The host goes first because its process works with files under root. reset does nothing when a
  // test never called start.
  void TearDown() override {
    host.reset();
    fs::remove_all(root);
  }
  fs::path plugins() const { return root / "plugins"; }
  fs::path config_path() const { return plugins() / "QuellorinMap" / "config.yml"; }
  void start(std::string_view config, bool folia = false) {
    // The plugin reads its configuration while it is being enabled, so the file must be written
    // before the process is created.
    testing_support::put_map_plugin(plugins(), config);
    host = std::make_unique<PluginHostProcess>(plugins(), folia);
  }

  fs::path root;
  // Null until start is called, so a test has to call start before it uses host. The fixture owns
  // the process, and TearDown ends that ownership even after a failed ASSERT.
  std::unique_ptr<PluginHostProcess> host;
};

TEST(MapPluginFirstStart, WritesTheDefaultConfigurationOwnerOnlyThatTheStatusReads) {
  testing_support::RuntimeHome home;
  auto server = home.add_server("first", "done\n");
  const fs::path plugins = fs::path(server.path) / "plugins";
  const fs::path config_path = plugins / "QuellorinMap" / "config.yml";
  // No configuration is passed, so the file compared below is the one the plugin wrote itself. It
  // is read without waiting, which needs the PluginHostProcess constructor to return after the
  // plugin is enabled.
  testing_support::put_map_plugin(plugins);
  auto host = std::make_unique<PluginHostProcess>(plugins);
  EXPECT_EQ(read_file(config_path), kDefaultConfig);
  auto status = files::read_dynmap_status("first");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->kind, "quellorin");
  EXPECT_TRUE(status->enabled);
  EXPECT_EQ(status->port, 8124);
  EXPECT_EQ(status->configPath, config_path.string());
  struct stat info {};
  ASSERT_EQ(::stat(config_path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode: 0100600 & 0777 leaves 0600, which is read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(host->output().find("plugin-host: enabled QuellorinMap"), std::string::npos);
}

TEST_F(MapPluginLive, PublicAccessWithoutTokenStoresAGeneratedOneThatTheLogNeverShows) {
  const auto port = testing_support::free_port();
  // The limit of 4 is set low so that the fifth request below already goes over it.
  start("web-port: " + std::to_string(port) + "\npublic-access: true\naccess-token: ''\nrequests-per-minute: 4\n");
  const std::string text = read_file(config_path());
  std::vector<std::string> keys;
  std::string token;
  for (auto line : common::split_lines(text)) {
    if (line.starts_with("#") || line.empty()) continue;
    auto colon = line.find(':');
    keys.emplace_back(line.substr(0, colon));
    // The prefix up to and including the opening quote is 15 characters, and one more is the
    // closing quote. A line of 38 characters therefore yields a token of 38 - 16 = 22.
    if (line.starts_with("access-token: '")) token = std::string(line.substr(15, line.size() - 16));
  }
  // The test's configuration names four keys, yet the stored file has eleven: storing the token
  // also fills in the missing settings, in the order of the default file.
  EXPECT_EQ(keys, (std::vector<std::string>{"web-enabled", "web-port", "bind-address", "public-access", "access-token",
                                            "expose-player-coordinates", "chunks-per-tick", "sample-step-blocks",
                                            "cache-save-interval-seconds", "max-pending-chunks", "requests-per-minute"}));
  // Each base64 character carries 6 bits, so 22 characters hold 132 bits while 21 would hold 126.
  EXPECT_GE(token.size(), 22u) << text;  // 128 bits or more, URL-safe base64
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_NE(text.find("public-access: true"), std::string::npos);
  // An empty token would be found at position 0, so these two checks fail instead of passing
  // without having tested anything.
  EXPECT_EQ(host->output().find(token), std::string::npos);
  EXPECT_EQ(host->errors().find(token), std::string::npos);

  // The limit counts every request of an address, this machine's too.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(http_call(port, "GET", "/api/state").status, 200);
  // The loop has used up the four allowed requests, so this fifth one must be refused.
  auto limited = http_call(port, "GET", "/api/state");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.headers["retry-after"], "60");
  EXPECT_EQ(error_of(limited), "요청이 너무 많습니다. 잠시 후 다시 시도하세요.");
}

TEST_F(MapPluginLive, SilentConnectionsHoldNoWorkerAndAreLetGo) {
  const auto port = testing_support::free_port();
  start("web-port: " + std::to_string(port) + "\n");
  // Fewer than the connections kept open, and more: then the oldest silent ones make room.
  for (int silent : {40, 100}) {
    // Adds the number of silent connections to each failure message, since both rounds run the
    // same checks.
    SCOPED_TRACE(silent);
    std::vector<int> connections;
    // They are opened before the request and stay open during it, so the request has to be served
    // beside them.
    for (int i = 0; i < silent; ++i) connections.push_back(silent_connection(port));
    EXPECT_EQ(std::count(connections.begin(), connections.end(), -1), 0);
    const auto asked = std::chrono::steady_clock::now();
    auto state = http_call(port, "GET", "/api/state");
    // The answer has to come while the silent connections are still there. A server with a worker
    // blocked on each of them would answer only after they time out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(state.status, 200) << state.raw;
    // Every silent one is closed by the server in the end, none is kept for good.
    int kept = 0;
    for (int fd : connections) {
      // A failed connection was reported above. poll ignores a negative descriptor, so without
      // this line each one would wait the full 30 seconds and be counted as kept.
      if (fd < 0) continue;
      // The connections are waited for one after another while the server's own timing runs for
      // them together, so later ones have usually closed by the time they are polled.
      if (!closed_by_server(fd, std::chrono::seconds(30))) ++kept;
      ::close(fd);
    }
    EXPECT_EQ(kept, 0);
  }
}

TEST_F(MapPluginLive, WebSwitchedOffOpensNoPort) {
  const auto port = testing_support::free_port();
  start("web-enabled: false\nweb-port: " + std::to_string(port) + "\n");
  // Checked first, so that the closed port below cannot come from a plugin that failed to load.
  EXPECT_NE(host->output().find("plugin-host: enabled QuellorinMap"), std::string::npos);
  // HTTP has no status 0; http_call gives it here because nothing answers on the port.
  EXPECT_EQ(http_call(port, "GET", "/api/state").status, 0);
}

TEST_F(MapPluginLive, OnFoliaItLogsItsLineAndSwitchesItselfOff) {
  start("", true);
  const std::string out = host->output();
  EXPECT_NE(out.find("QuellorinMap 2.1.0은 Folia에서 아직 실제 검증되지 않아 안전을 위해 비활성화합니다."), std::string::npos) << out;
  EXPECT_NE(out.find("plugin-host: disabled QuellorinMap"), std::string::npos) << out;
  EXPECT_EQ(out.find("plugin-host: enabled QuellorinMap"), std::string::npos) << out;
  // The refusal comes before the plugin creates a configuration, so none is left behind.
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(MapPluginLive, ServesTheStateThePageAndTheMapApi) {
  // requests-per-minute is left at its default of 120, and the polling below counts towards it as
  // well as the single calls. Keep that in mind when adding requests to this test.
  const auto port = testing_support::free_port();
  // A multicast bind address is not taken: the plugin listens on 127.0.0.1.
  start("web-port: " + std::to_string(port) + "\nbind-address: 224.0.0.1\n");
  host->command("join Steve");
  // Wait until the 25 loaded chunks of "world" are sampled (2 a tick).
  nlohmann::json state;
  std::string state_text;
  // Both variables are replaced on each try, so the failure message shows the last state received.
  // The status is checked first because parse throws on a body that is not JSON. While worlds is
  // still empty, the non-const operator[] adds a null entry, the comparison is false and the next
  // try starts afresh.
  ASSERT_TRUE(testing_support::wait_until([&] {
    auto answer = http_call(port, "GET", "/api/state");
    if (answer.status != 200) return false;
    state_text = answer.body;
    state = nlohmann::json::parse(answer.body);
    return state["worlds"][0]["chunkCount"] == 25 && state["online"] == 1;
  })) << state_text << host->output();

  // Asked again because the lambda's answer is gone, and the headers and the raw key order are
  // needed here.
  auto answer = http_call(port, "GET", "/api/state");
  EXPECT_EQ(answer.headers["cache-control"], "no-store");
  EXPECT_EQ(answer.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(top_level_keys(answer.body),
            (std::vector<std::string>{"apiVersion", "pluginVersion", "serverName", "online", "maxPlayers", "players",
                                      "worlds", "cache", "generatedAt"}));
  EXPECT_EQ(state["apiVersion"], 2);
  EXPECT_EQ(state["pluginVersion"], "2.1.0");
  EXPECT_EQ(state["maxPlayers"], 20);
  // A local peer sees the positions.
  const auto& steve = state["players"][0];
  EXPECT_EQ(steve["name"], "Steve");
  EXPECT_EQ(steve["world"], "world");
  EXPECT_EQ(steve["x"], 20);
  EXPECT_EQ(steve["y"], 70);
  EXPECT_EQ(steve["z"], -13);
  const auto& world = state["worlds"][0];
  EXPECT_EQ(world["name"], "world");
  EXPECT_EQ(world["environment"], "NORMAL");
  // A chunk is 16 by 16 blocks and the default sample step is 4, so each chunk gives 4 * 4 = 16
  // samples and 25 chunks give 400.
  EXPECT_EQ(world["sampleCount"], 25 * 16);
  // The bounds include their last block: -32 to 47 is 80 blocks, or 5 chunks a side, which makes
  // the 25 chunks. The comparison ignores the order of the keys.
  EXPECT_EQ(world["bounds"], nlohmann::json::parse(R"({"maxX":47,"maxZ":47,"minX":-32,"minZ":-32})"));
  EXPECT_EQ(state["cache"]["droppedChunks"], 0);
  const std::string uuid = world["uuid"];

  auto page = http_call(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("Quellorin 지도"), std::string::npos);

  auto options = http_call(port, "OPTIONS", "/api/state");
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.headers["access-control-allow-methods"], "GET, POST, DELETE, OPTIONS");
  EXPECT_EQ(options.headers["access-control-allow-headers"], "Authorization, Content-Type, If-None-Match");

  // Viewport and tile: samples, then 304 for the same revision.
  auto viewport = http_call(port, "GET", "/api/viewport?world=" + uuid + "&minX=-32&maxX=48&minZ=-32&maxZ=48&step=4");
  ASSERT_EQ(viewport.status, 200) << viewport.raw;
  auto samples = nlohmann::json::parse(viewport.body);
  // The viewport's maximum is exclusive, unlike the bounds above: (48 - -32) / 4 = 20 samples a
  // side.
  EXPECT_EQ(samples["width"], 20);
  EXPECT_EQ(samples["height"], 20);
  // Kept beyond the next request: it is sent once more after the cache is cleared, to show that
  // the revision has moved on.
  const std::string etag = viewport.headers["etag"];
  ASSERT_FALSE(etag.empty());
  auto again = http_call(port, "GET", "/api/viewport?world=" + uuid + "&minX=-32&maxX=48&minZ=-32&maxZ=48&step=4",
                         "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());
  auto tile = http_call(port, "GET", "/api/tile?world=" + uuid + "&x=0&z=-1&size=32&step=2");
  ASSERT_EQ(tile.status, 200) << tile.raw;
  // Tile coordinates count in tiles, so z=-1 with size=32 begins at block -1 * 32 = -32.
  EXPECT_EQ(nlohmann::json::parse(tile.body)["minZ"], -32);
  EXPECT_EQ(http_call(port, "GET", "/api/tile?world=" + uuid + "&x=0&z=-1&size=32&step=2",
                      "If-None-Match: " + tile.headers["etag"] + "\r\n").status, 304);

  // Errors, each with its own text.
  struct Case {
    std::string method, target;
    int status;
    std::string error;
  };
  // A well-formed id that belongs to no world. It passes the input check and gets 404, while the
  // text nope is refused as input with 400.
  const std::string unknown = "00000000-0000-0000-0000-000000000000";
  for (const auto& c : std::vector<Case>{
           {"GET", "/nothing", 404, "찾을 수 없습니다."},
           {"GET", "/api", 404, "찾을 수 없습니다."},
           {"GET", "/api/nothing", 404, "API를 찾을 수 없습니다."},
           {"POST", "/api/state", 405, "허용되지 않은 요청 방식입니다."},
           {"GET", "/api/cache?world=" + uuid, 405, "허용되지 않은 요청 방식입니다."},
           {"GET", "/api/viewport?world=" + uuid + "&minX=0&maxX=0&minZ=0&maxZ=16&step=1", 400, "입력값이 올바르지 않습니다."},
           {"GET", "/api/viewport?world=nope&minX=0&maxX=16&minZ=0&maxZ=16&step=1", 400, "입력값이 올바르지 않습니다."},
           {"GET", "/api/viewport?world=" + uuid + "&minX=0&maxX=100000&minZ=0&maxZ=100000&step=1", 400, "입력값이 올바르지 않습니다."},
           {"GET", "/api/tile?world=" + uuid + "&x=0&z=0&size=48&step=1", 400, "입력값이 올바르지 않습니다."},
           {"GET", "/api/tile?world=" + uuid + "&world=" + uuid + "&x=0&z=0&size=32&step=1", 400, "입력값이 올바르지 않습니다."},
           {"GET", "/api/viewport?world=" + unknown + "&minX=0&maxX=16&minZ=0&maxZ=16&step=1", 404, "월드 캐시를 찾을 수 없습니다."},
           {"DELETE", "/api/cache?world=" + unknown, 404, "월드 캐시를 찾을 수 없습니다."},
       }) {
    // The 400 cases are a range of no width, a world that is not an id, an area too large for step
    // 1, a tile size of 48 and a world parameter given twice. The repeated parameter is refused
    // even though both values agree.
    auto reply = http_call(port, c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << "\n" << reply.raw;
    EXPECT_EQ(error_of(reply), c.error) << c.method << " " << c.target;
    if (c.status == 405) {
      EXPECT_FALSE(reply.headers["allow"].empty());
    }
  }
  EXPECT_EQ(http_call(port, "POST", "/api/state").headers["allow"], "GET, OPTIONS");

  // A foreign origin or a rebound name is refused, also from this machine.
  auto foreign = http_call(port, "GET", "/api/state", "Origin: http://evil.example\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(error_of(foreign), "허용되지 않은 출처입니다.");
  EXPECT_EQ(http_call(port, "DELETE", "/api/cache?world=" + uuid, "Origin: http://evil.example\r\n").status, 403);
  // http_exchange sends the request text as given, so the Host header can carry a foreign name
  // while the connection still goes to 127.0.0.1.
  auto rebound = http_exchange(port, "GET /api/state HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n");
  EXPECT_EQ(rebound.status, 403);
  EXPECT_EQ(error_of(rebound), "허용되지 않은 출처입니다.");
  // The plugin's own address with its port is an accepted origin, so its page can call the API.
  EXPECT_EQ(http_call(port, "GET", "/api/state", "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n").status, 200);
  EXPECT_EQ(http_exchange(port, "GET /api/state HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n").status, 200);

  // Requests that do not parse within the bounds.
  for (const std::string& bad : {std::string("NONSENSE\r\n\r\n"), std::string("GET /api/state HTTP/2.0\r\n\r\n"),
                                 "GET /api/state HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
                                 std::string("POST /api/cache/rebuild HTTP/1.1\r\nContent-Length: 999999\r\n\r\n"),
                                 std::string("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n")}) {
    // One case announces a body of 999999 bytes and sends none. It must be refused from the header
    // alone, since waiting for the body would never bring an answer of 400.
    auto reply = http_exchange(port, bad);
    // Cut to 60 characters so that the header of 20000 letters does not fill the failure message.
    EXPECT_EQ(reply.status, 400) << bad.substr(0, 60);
    EXPECT_EQ(error_of(reply), "잘못된 요청입니다.");
  }

  // Cache calls are accepted and change the world's revision.
  auto cleared = http_call(port, "DELETE", "/api/cache?world=" + uuid);
  EXPECT_EQ(cleared.status, 202);
  EXPECT_EQ(cleared.body, R"({"accepted":true})");
  // The old tag is sent straight after the 202 without waiting, so the revision must have changed
  // by the time the clearing is accepted.
  EXPECT_NE(http_call(port, "GET", "/api/viewport?world=" + uuid + "&minX=-32&maxX=48&minZ=-32&maxZ=48&step=4",
                      "If-None-Match: " + etag + "\r\n").status, 304);
  auto rebuilt = http_call(port, "POST", "/api/cache/rebuild?world=" + uuid);
  EXPECT_EQ(rebuilt.status, 202);
  EXPECT_EQ(rebuilt.body, R"({"accepted":true})");
  // The 202 says that the rebuild was accepted, not that it is done. At 2 chunks a tick, 25 chunks
  // take 13 ticks, hence the polling.
  EXPECT_TRUE(testing_support::wait_until([&] {
    auto reply = http_call(port, "GET", "/api/state");
    return reply.status == 200 && nlohmann::json::parse(reply.body)["worlds"][0]["chunkCount"] == 25;
  }));

  host->command("leave Steve");
  EXPECT_TRUE(testing_support::wait_until([&] {
    auto reply = http_call(port, "GET", "/api/state");
    return reply.status == 200 && nlohmann::json::parse(reply.body)["online"] == 0;
  }));
  host->stop();
  EXPECT_EQ(http_call(port, "GET", "/api/state").status, 0) << "the port closes with the plugin";
  // is_empty throws when the folder does not exist, so a missing cache folder fails the test as
  // well.
  EXPECT_FALSE(fs::is_empty(plugins() / "QuellorinMap" / "cache")) << "the map cache is saved when the plugin stops";
  // Read after the stop so that it also covers what the plugin does while shutting down.
  EXPECT_EQ(host->errors().find("off-main-thread"), std::string::npos) << host->errors();
}

// start_server runs the real plugin in the fake server; the program reads it as it reads a server's.
TEST(MapPluginInServer, StatusAndOnlinePlayersComeFromThePlugin) {
  testing_support::RuntimeHome home;
  testing_support::TestApp app;
  // The join line is what puts Steve into the log and the player list checked below.
  auto server = home.add_server("mapped", "plugins\ndone\njoin Steve\n");
  const auto port = testing_support::free_port();
  testing_support::put_map_plugin(fs::path(server.path) / "plugins", "web-port: " + std::to_string(port) + "\n");
  auto started = app.invoke("start_server", R"({"serverId":"mapped"})");
  ASSERT_TRUE(started) << started.error();
  const fs::path log = fs::path(server.path) / "logs" / "quellorin-console.log";
  // The log is read anew on each try because it grows while the server runs. Once the join is in
  // it, the enabled line can be checked without waiting.
  ASSERT_TRUE(testing_support::wait_until([&] { return read_file(log).find("Steve joined the game") != std::string::npos; }))
      << read_file(log);
  EXPECT_NE(read_file(log).find("plugin-host: enabled QuellorinMap"), std::string::npos);

  auto status = files::read_dynmap_status("mapped");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_TRUE(status->enabled);
  EXPECT_EQ(status->kind, "quellorin");
  // The port comes from this test's configuration, so the status cannot have fallen back to the
  // default 8124.
  EXPECT_EQ(status->port, port);

  nlohmann::json players;
  // The command may fail or name another source until the plugin answers, so the source is part of
  // the condition. The checks below use the document that met it.
  ASSERT_TRUE(testing_support::wait_until([&] {
    auto reply = app.invoke("get_online_players", R"({"serverId":"mapped"})");
    if (!reply) return false;
    players = nlohmann::json::parse(*reply);
    return players["source"] == "quellorin_map";
  })) << players.dump();
  EXPECT_EQ(players["online"], 1);
  EXPECT_EQ(players["players"][0]["name"], "Steve");
  EXPECT_EQ(players["players"][0]["world"], "world");
  EXPECT_EQ(players["players"][0]["x"], 20);

  ASSERT_TRUE(app.invoke("stop_server", R"({"serverId":"mapped"})"));
  // The line may reach the log after stop_server has returned, so it is waited for.
  EXPECT_TRUE(testing_support::wait_until([&] { return read_file(log).find("plugin-host: disabled QuellorinMap") != std::string::npos; }));
}

}  // namespace
