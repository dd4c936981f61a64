#include "commands/server/port_check.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>

#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/local_http.h"
#include "support/test_shell.h"

namespace {

using storage_test::ScopedEnv;
using testing_support::HeldPort;

constexpr const char* kBusy = "{} 포트가 이미 사용 중입니다. 다른 서버나 프로그램을 종료하거나 포트를 변경하세요.";

std::string busy_text(std::uint16_t port) { return fmt::format(fmt::runtime(kBusy), port); }

// A port that a listener on 0.0.0.0 could take a moment ago.
std::uint16_t free_port() {
  HeldPort any("0.0.0.0", 0);
  return any.port();
}

TEST(LanAddress, IsTheLocalAddressOfTheRouteAndLoopbackOtherwise) {
  {
    ScopedEnv probe(server::kLanProbeVariable, "127.0.0.1");
    EXPECT_EQ(server::get_lan_ip(), "127.0.0.1");
  }
  // Towards one of this machine's own interface addresses the route starts at that address.
  for (const auto& own : testing_support::local_ipv4_addresses()) {
    ScopedEnv probe(server::kLanProbeVariable, own + ":80");
    EXPECT_EQ(server::get_lan_ip(), own);
  }
  // A probe setting that names no IPv4 address probes nothing.
  for (const char* setting : {"not-an-address", "127.0.0.1:http", "127.0.0.1:70000", "::1", "127.0.0.1:"}) {
    ScopedEnv probe(server::kLanProbeVariable, setting);
    EXPECT_EQ(server::get_lan_ip(), "127.0.0.1") << setting;
  }
}

TEST(PortCheck, FreePortIsAvailableWithoutSuggestion) {
  ScopedEnv probe(server::kLanProbeVariable, "127.0.0.1");
  for (std::uint16_t port : {free_port(), std::uint16_t{0}}) {
    PortCheckResult result = server::check_port(port);
    EXPECT_TRUE(result.available) << port;
    EXPECT_EQ(result.message, fmt::format("{} 포트를 사용할 수 있습니다.", port));
    EXPECT_FALSE(result.suggestedPort);
    EXPECT_EQ(result.lanIp, "127.0.0.1");
    EXPECT_EQ(result.address, fmt::format("127.0.0.1:{}", port));
  }
}

// Everything that depends on which ports of the suggestion range are free stays in this one
// test, so that no other test of this program holds or probes the range meanwhile.
TEST(PortCheck, BusyPortSuggestsTheLowestFreePortOfTheRange) {
  ScopedEnv probe(server::kLanProbeVariable, "127.0.0.1");
  HeldPort asked("0.0.0.0", 0);
  ASSERT_TRUE(asked.ok());

  std::deque<HeldPort> range;  // every port of the range that this test could take
  for (unsigned p = server::kFirstSuggestedPort; p <= server::kLastSuggestedPort; ++p) {
    HeldPort held("0.0.0.0", static_cast<std::uint16_t>(p));
    if (held.ok()) range.push_back(std::move(held));
  }
  ASSERT_GE(range.size(), 2u) << "the suggestion range is taken on this machine";

  // Every port of the range busy: no suggestion, and the reply writes null in its place.
  PortCheckResult none = server::check_port(asked.port());
  EXPECT_FALSE(none.available);
  EXPECT_FALSE(none.suggestedPort);
  EXPECT_EQ(json::to_compact(none),
            fmt::format(R"({{"port":{0},"available":false,"message":"{1}","suggestedPort":null,"lanIp":"127.0.0.1",)"
                        R"("address":"127.0.0.1:{0}"}})",
                        asked.port(), busy_text(asked.port())));

  // Free the two lowest ports this test held, then hold the lowest again: the next one is the
  // suggestion, and the address keeps the asked port.
  const std::uint16_t lowest = range[0].port(), next = range[1].port();
  range.pop_front();
  range.pop_front();
  HeldPort again("0.0.0.0", lowest);
  ASSERT_TRUE(again.ok());
  PortCheckResult busy = server::check_port(asked.port());
  EXPECT_FALSE(busy.available);
  EXPECT_EQ(busy.message, busy_text(asked.port()));
  EXPECT_EQ(busy.suggestedPort, next);
  EXPECT_EQ(json::to_compact(busy),
            fmt::format(R"({{"port":{0},"available":false,"message":"{1}","suggestedPort":{2},"lanIp":"127.0.0.1",)"
                        R"("address":"127.0.0.1:{0}"}})",
                        asked.port(), busy_text(asked.port()), next));

  // A port passed over (another server of the program is set to it) is never the suggestion,
  // however free it is.
  const std::uint16_t passed_over[] = {next};
  PortCheckResult passed = server::check_port(asked.port(), passed_over);
  EXPECT_FALSE(passed.available);
  EXPECT_FALSE(passed.suggestedPort);
  // Nor is a port taken (another server of the program runs on it), and a taken port asked about
  // is busy though no listener holds it.
  PortCheckResult beside = server::check_port(asked.port(), {}, passed_over);
  EXPECT_FALSE(beside.suggestedPort);
  PortCheckResult taken = server::check_port(next, {}, passed_over);
  EXPECT_FALSE(taken.available);
  EXPECT_EQ(taken.message, busy_text(next));

  // The asked port inside the range: the scan still starts at the range's start and passes it.
  PortCheckResult inside = server::check_port(lowest);
  EXPECT_FALSE(inside.available);
  EXPECT_EQ(inside.suggestedPort, next);
  EXPECT_EQ(inside.address, fmt::format("127.0.0.1:{}", lowest));

  // A listener on the loopback address alone also keeps the any-address listener out.
  HeldPort loopback_only("127.0.0.1", 0);
  ASSERT_TRUE(loopback_only.ok());
  EXPECT_FALSE(server::check_port(loopback_only.port()).available);
}

TEST(PortCheck, CommandsAnswerThroughTheDispatcher) {
  ScopedEnv probe(server::kLanProbeVariable, "127.0.0.1");
  testing_support::TestApp app;
  EXPECT_EQ(app.invoke("get_lan_ip"), std::string("\"127.0.0.1\""));

  std::uint16_t port = free_port();
  EXPECT_EQ(app.invoke("check_port", fmt::format(R"({{"port":{}}})", port)),
            fmt::format(R"({{"port":{0},"available":true,"message":"{0} 포트를 사용할 수 있습니다.","suggestedPort":null,)"
                        R"("lanIp":"127.0.0.1","address":"127.0.0.1:{0}"}})",
                        port));
  for (const char* bad : {R"({"port":70000})", R"({"port":-1})", R"({"port":25565.5})", "{}"}) {
    EXPECT_FALSE(app.invoke("check_port", bad)) << bad;
  }
}

}  // namespace
