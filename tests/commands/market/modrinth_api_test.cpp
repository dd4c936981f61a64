// The cached Modrinth GET against the local Modrinth stand-in: freshness, cache faults, and the
// failure texts of every kind of bad answer.

#include "commands/market/modrinth_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/market/modrinth_service.h"
#include "commands/storage/data_home.h"
#include "common/clock.h"
#include "support/modrinth_services.h"

namespace {

using nlohmann::json;
using namespace testing_support;
namespace fs = std::filesystem;

class ModrinthApiTest : public storage_test::DataHomeTest {
 protected:
  // The two query values hold a space and an ampersand so that encoding shows in what is sent: "a
  // b" goes out as a+b and "1&2" as 1%262. A client that cannot be made is returned as an error
  // like a failed fetch, so a test comparing texts shows it.
  std::expected<json, std::string> fetch(std::string key = "k1", std::string path = "/v2/thing") {
    auto client = market::market_http_client();
    if (!client) return std::unexpected(client.error());
    return market::fetch_modrinth_json(*client, market::modrinth_api_url() + path, {{"q", "a b"}, {"x", "1&2"}}, key);
  }
  // The key is used unchanged as the file name. Tests write, age and read this file directly, so
  // the path must stay the one the fetch itself uses.
  fs::path entry(std::string key = "k1") { return data_dir() / ".quellorin-cache" / "market" / (key + ".json"); }
  std::size_t sent() { return modrinth.api.requests().size(); }
  // The age is taken off now, so a negative age puts the file's time in the future. The conversion
  // is needed because last_write_time takes file clock times, not system clock times.
  void set_age(const fs::path& path, common::clock::time_point now, common::clock::duration age) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
  }

  ModrinthServices modrinth;
};

TEST_F(ModrinthApiTest, AnswerIsCachedAndARepeatWithinTheFreshnessSendsNothing) {
  modrinth.api.route("GET", "/v2/thing", json_reply(R"({"a":1})"));
  ASSERT_EQ(fetch().value(), json({{"a", 1}}));
  ASSERT_EQ(sent(), 1u);
  EXPECT_EQ(modrinth.api.requests()[0].query, "q=a+b&x=1%262");
  EXPECT_EQ(modrinth.api.requests()[0].header("user-agent"), "Quellorin/" QUELLORIN_VERSION " (" QUELLORIN_PRODUCT_URL ")");
  EXPECT_EQ(storage_test::read_text(entry()), R"({"a":1})");
  modrinth.api.route("GET", "/v2/thing", json_reply(R"({"a":2})"));
  EXPECT_EQ(fetch().value(), json({{"a", 1}}));
  EXPECT_EQ(sent(), 1u);
}

TEST_F(ModrinthApiTest, FreshnessEndsAtNineHundredSecondsAndAFutureTimeIsStale) {
  modrinth.api.route("GET", "/v2/thing", json_reply(R"("first")"));
  ASSERT_TRUE(fetch());
  modrinth.api.route("GET", "/v2/thing", json_reply(R"("again")"));
  const auto now = std::chrono::time_point_cast<common::clock::duration>(std::chrono::system_clock::now());
  // With the clock held still, the entry does not grow older between setting its time and reading
  // it. Otherwise the 899.9 second case could slip past 900 seconds on a slow run.
  common::clock::ScopedFixed fixed(now);
  struct Case {
    common::clock::duration age;
    bool fresh;
  };
  // The limit itself is already stale: 899.9 seconds is served from the file, exactly 900 is
  // fetched again. An age of -5 means a file time five seconds ahead of now, which is fetched
  // again too.
  for (auto [age, fresh] : {Case{std::chrono::milliseconds(899'900), true}, Case{std::chrono::seconds(900), false},
                            Case{std::chrono::seconds(-5), false}}) {
    // A stale round replaces the entry with "again", so each round writes it anew. The write also
    // renews the file time and therefore has to come before set_age.
    storage_test::write_text(entry(), R"("first")");
    set_age(entry(), now, age);
    std::size_t before = sent();
    EXPECT_EQ(fetch().value(), fresh ? json("first") : json("again")) << age.count();
    EXPECT_EQ(sent(), before + (fresh ? 0 : 1)) << age.count();
  }
}

TEST_F(ModrinthApiTest, CacheFaults) {
  modrinth.api.route("GET", "/v2/thing", json_reply(R"([1])"));
  // A folder stands where the entry file belongs. This read error ends the fetch and is not taken
  // as a missing entry, so no request goes out.
  fs::create_directories(entry());
  EXPECT_EQ(fetch().error(), "마켓 캐시를 읽지 못했습니다: Is a directory (os error 21)");
  EXPECT_EQ(sent(), 0u);

  // An entry that can be read but not parsed counts as a miss: the answer is fetched and written
  // over it.
  storage_test::write_text(entry("k2"), "not json");
  EXPECT_EQ(fetch("k2").value(), json::array({1}));
  EXPECT_EQ(storage_test::read_text(entry("k2")), "[1]");
  EXPECT_EQ(sent(), 1u);

  // A failed answer leaves an old entry as it was.
  storage_test::write_text(entry("k3"), "{\"old\":true}");
  // One hour is beyond the 900 seconds, so the fetch has to ask the service. A fresh entry would
  // be returned at once and the 500 would never be seen.
  fs::last_write_time(entry("k3"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  modrinth.api.route("GET", "/v2/thing", status_reply(500, "boom"));
  EXPECT_EQ(fetch("k3").error(), "Modrinth API 요청에 실패했습니다: HTTP 500 Internal Server Error");
  EXPECT_EQ(storage_test::read_text(entry("k3")), "{\"old\":true}");

  // The cache folder itself cannot be made: nothing is sent.
  fs::remove_all(data_dir() / ".quellorin-cache");
  // A plain file now has the cache folder's name, so no market folder can be made beneath it. The
  // old folder had to be removed first to free the name.
  storage_test::write_text(data_dir() / ".quellorin-cache", "");
  std::size_t before = sent();
  EXPECT_EQ(fetch().error(), "마켓 캐시 폴더를 만들지 못했습니다: Not a directory (os error 20)");
  EXPECT_EQ(sent(), before);
}

TEST_F(ModrinthApiTest, EachBadAnswerHasItsText) {
  const std::string too_large = "Modrinth API 응답이 안전 크기(16MB)를 초과합니다.";
  const std::uint64_t cap = market::kModrinthBodyLimit;
  WebReply chunked_over;
  chunked_over.chunked = true;
  chunked_over.body = "[";
  chunked_over.filler_bytes = cap;  // one byte over, never declared
  WebReply declared_over;
  declared_over.body = "[";
  declared_over.filler_bytes = cap;
  WebReply cut = json_reply(R"({"a":1})");
  // The body is 7 bytes but 100 are declared, so the transfer ends early. The 7 bytes would parse
  // as JSON, yet the fetch reports a read error.
  cut.declared_length = 100;
  struct Case {
    std::string name;
    WebReply reply;
    std::string error;
  };
  // Any status here outside success is reported by its number and reason, with a placeholder for
  // 599, which has no standard reason. The byte 0xFF cannot occur in UTF-8 and gets the encoding
  // text, not the parser's.
  std::vector<Case> cases = {
      {"301", redirect_reply(modrinth.api.url("/elsewhere"), 301), "Modrinth API 요청에 실패했습니다: HTTP 301 Moved Permanently"},
      {"302", redirect_reply(modrinth.api.url("/elsewhere"), 302), "Modrinth API 요청에 실패했습니다: HTTP 302 Found"},
      {"404", status_reply(404, "gone"), "Modrinth API 요청에 실패했습니다: HTTP 404 Not Found"},
      {"unknown", status_reply(599, "?"), "Modrinth API 요청에 실패했습니다: HTTP 599 <unknown status code>"},
      {"declared over", declared_over, too_large},
      {"undeclared over", chunked_over, too_large},
      {"cut", cut, "Modrinth 응답을 읽지 못했습니다: request or response body error"},
      {"utf8", json_reply("\"\xff\""), "Modrinth API 응답의 문자 인코딩이 올바르지 않습니다."},
      {"html", text_reply("<html></html>", "text/html"),
       "Modrinth 응답 형식이 올바르지 않습니다: expected value at line 1 column 1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    modrinth.api.route("GET", "/v2/thing", cases[i].reply);
    // A key of its own keeps each case from being answered by an earlier one and makes the file
    // check below speak for this case alone.
    std::string key = "bad" + std::to_string(i);
    EXPECT_EQ(fetch(key).error(), cases[i].error) << cases[i].name;
    EXPECT_FALSE(fs::exists(entry(key))) << cases[i].name;
  }
  EXPECT_EQ(modrinth.api_requests("/elsewhere").size(), 0u);  // redirects are not followed
}

TEST_F(ModrinthApiTest, SixteenMebibytesExactlyPassDeclaredOrNot) {
  // The two quotes take the remaining 2 bytes, so the whole body is exactly the limit and still
  // valid JSON.
  std::string body = "\"" + std::string(market::kModrinthBodyLimit - 2, 'a') + "\"";
  WebReply declared = json_reply(body);
  WebReply chunked = json_reply(body);
  chunked.chunked = true;
  modrinth.api.route("GET", "/v2/thing", declared);
  EXPECT_TRUE(fetch("d"));
  // The second fetch uses another key, because the first answer is now cached and would be
  // returned without touching the chunked reply.
  modrinth.api.route("GET", "/v2/thing", chunked);
  EXPECT_TRUE(fetch("c"));
}

TEST_F(ModrinthApiTest, AnythingJsonIsReturnedAndAnUnreachableServiceHasTheSendingText) {
  modrinth.api.route("GET", "/v2/thing", json_reply("null"));
  EXPECT_EQ(fetch().value(), json());
  // The address is read again in each fetch, so changing the variable takes effect at once. The
  // new key matters: "k1" now holds a fresh null and would be answered from the file.
  ScopedEnv gone("QUELLORIN_MODRINTH_API_URL", "https://127.0.0.1:1");
  auto failed = fetch("other");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Modrinth API 요청에 실패했습니다: error sending request for url (https://127.0.0.1:1/v2/thing?q=a+b&x=1%262)");
}

}  // namespace
