// The updater against a local HTTPS feed: a good update (both signature forms) replaces a program
// copy; every kind of bad feed, package or signature is refused with a clear text and nothing is
// replaced.

#include "commands/app_update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "commands/models/app_state.h"
#include "support/run_program.h"
#include "support/update_feed.h"
#include "support/web_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::WebReply;
using testing_support::WebServer;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
// Both programs are runnable shell scripts, so a test can run the installed file and read which
// one it is. This one is 33 bytes long, and the feed's size, the progress sums and the tampered
// package all build on that length.
constexpr std::string_view kNewProgram = "#!/bin/sh\necho new version 2.3.0\n";

// Each test gets its own folder, keys, HTTPS server and application state. Members are initialised
// in the order they are declared, so `folder` has to stay above `program` and `package`, whose
// paths are built from it. The keys are made in the constructor body.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    keys = testing_support::make_minisign_keys(folder / "keys");
    fs::create_directories(folder / "app");
    testing_support::write_file(program, kOldProgram);
    // This file is only what gets signed. The server sends `kNewProgram` from memory, so the file
    // and that reply must hold the same bytes or a good signature would not match.
    testing_support::write_file(package, kNewProgram);
  }
  ~UpdaterTest() override {
    // The error_code form keeps a failed clean-up from throwing, since an exception leaving a
    // destructor ends the whole test run.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Each call builds a fresh copy, so a test can change one field, such as the key or the size
  // cap, and leave the rest valid. Offered versions are compared with 2.2.2.
  app_update::UpdaterSettings settings() const {
    app_update::UpdaterSettings s;
    s.feed_url = server.url("/updates/stable/latest.json");
    s.public_key = keys.public_base64();
    s.program_file = program;
    s.current_version = "2.2.2";
    s.user_agent = "Quellorin/2.2.2 (test)";
    s.ca_file = WebServer::ca_file();
    return s;
  }
  // Serves the package and a feed offering it, signed with `trusted` (and with `signer`'s key).
  void offer(const std::string& version = "2.3.0", std::optional<std::string> trusted = std::nullopt,
             bool legacy = false, const testing_support::MinisignKeys* signer = nullptr) {
    // Without `trusted` the signed comment names the offered version, as in "version:2.3.0".
    // Passing "version:2.2.9" gives a signature that fits the bytes and the key but names another
    // release.
    std::string signature = testing_support::sign_package(signer ? *signer : keys, package,
                                                          trusted.value_or("version:" + version), legacy);
    serve_feed(testing_support::update_feed_json(version, server.url("/package"), signature, kNewProgram.size()));
    server.route("GET", "/package", testing_support::text_reply(std::string(kNewProgram), "application/octet-stream"));
  }
  void serve_feed(const std::string& feed) {
    server.route("GET", "/updates/stable/latest.json", testing_support::json_reply(feed));
  }
  AppState& ready_state() {
    // The phase is held as a plain byte, hence the cast. It stays Ready in `state` until a test
    // stores another value, so a test of another phase must pass `state` itself to install().
    state.update_phase.store(static_cast<std::uint8_t>(UpdatePhase::Ready));
    return state;
  }
  // The whole road: check, download, install; the first failure's text, or "" when it all went.
  std::string update(app_update::Updater& updater) {
    auto offered = updater.check(10s);
    if (!offered) return offered.error();
    // A check has three outcomes: an error, success with nothing newer, and an offer. The second
    // gets a text of its own, because "" would read as a finished update.
    if (!*offered) return "<nothing offered>";
    // Events are added to those already in `events`, so a test that updates more than once has to
    // clear the list between rounds.
    if (auto got = updater.download([this](const std::string& e) { events.push_back(nlohmann::json::parse(e)); }, 10s); !got) {
      return got.error();
    }
    if (auto installed = updater.install(ready_state()); !installed) return installed.error();
    return "";
  }
  void expect_program_unchanged() {
    EXPECT_EQ(testing_support::read_file(program), kOldProgram);
    // The new program is first written under this name beside the old one, so a refusal must not
    // leave it behind either.
    EXPECT_FALSE(fs::exists(folder / "app" / ".quellorin.quellorin-update"));
  }

  fs::path folder = testing_support::make_temp_dir("quellorin-updater");
  fs::path program = folder / "app" / "quellorin";
  fs::path package = folder / "app" / "package.bin";
  testing_support::MinisignKeys keys;
  WebServer server;
  AppState state;
  std::vector<nlohmann::json> events;
};

TEST_F(UpdaterTest, AGoodUpdateReplacesTheProgramInBothSignatureForms) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    testing_support::write_file(program, kOldProgram);
    // The old program starts without any execute bit. The 0755 found after the install therefore
    // has to come from the updater and cannot be carried over from the file it replaced.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    events.clear();
    offer("2.3.0", std::nullopt, legacy);
    app_update::Updater updater(settings());
    auto offered = updater.check(10s);
    ASSERT_TRUE(offered) << offered.error();
    ASSERT_TRUE(*offered);
    auto reply = nlohmann::json::parse((*offered)->reply_json());
    EXPECT_EQ(reply["version"], "2.3.0");
    EXPECT_EQ(reply["currentVersion"], "2.2.2");
    EXPECT_EQ(reply["body"], "변경사항");
    EXPECT_EQ(reply["date"], "2026-12-01T00:00:00Z");
    EXPECT_EQ(reply["rawJson"]["platforms"]["linux-x86_64"]["size"], kNewProgram.size());

    // update() checks again on the same updater, so this also covers a second check before the
    // download.
    EXPECT_EQ(update(updater), "");
    EXPECT_EQ(testing_support::read_file(program), kNewProgram);
    EXPECT_TRUE(fs::status(program).permissions() == (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec));
    EXPECT_FALSE(fs::exists(folder / "app" / ".quellorin.quellorin-update"));
    // Three is the least a good download can give: Started, one Progress and Finished. How many
    // chunks arrive is left open, so only their sum is compared with the 33 bytes.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", kNewProgram.size()}}}}));
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    for (const auto& e : events) {
      if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, kNewProgram.size());
    auto run = testing_support::run_program({program.string()});
    EXPECT_EQ(run.out, "new version 2.3.0\n");
  }
}

TEST_F(UpdaterTest, AVersionNotNewerGivesNothing) {
  // The last one is a pre-release of the installed 2.2.2 and so ranks below it. In all four cases
  // the check itself must succeed and give an empty offer, not an error.
  for (const char* version : {"2.2.2", "2.2.1", "1.9.9", "2.2.2-rc.1"}) {
    offer(version);
    app_update::Updater updater(settings());
    auto offered = updater.check(10s);
    ASSERT_TRUE(offered) << version << ": " << offered.error();
    EXPECT_FALSE(*offered) << version;
  }
}

TEST_F(UpdaterTest, BadPackagesAndSignaturesAreRefusedAndNothingIsReplaced) {
  auto other = testing_support::make_minisign_keys(folder / "other-keys");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* text;
  };
  // The cases share one server, and a route stays until it is replaced. offer() sets both the feed
  // and the package again, while the unreadable signature case changes only the feed and keeps the
  // good package of the case before it.
  const Case cases[] = {
      {"tampered package",
       [&] {
         offer();
         // "bad" stands where "new" was, so the body is still 33 bytes and agrees with the feed's
         // size. Only the signature can tell the two apart.
         server.route("GET", "/package", testing_support::text_reply("#!/bin/sh\necho bad version 2.3.0\n"));
       },
       "signature check failed: the signature does not match the file"},
      {"another key", [&] { offer("2.3.0", std::nullopt, false, &other); }, "signature was made by another minisign key"},
      {"trusted comment for another version", [&] { offer("2.3.0", "version:2.2.9"); },
       "trusted comment does not name the offered version 2.3.0"},
      {"signature that is no signature",
       [&] { serve_feed(testing_support::update_feed_json("2.3.0", server.url("/package"), "bm90IGEgc2lnbmF0dXJl", std::nullopt)); },
       "the update signature is unreadable"},
      {"size unlike the feed's",
       [&] {
         offer();
         std::string signature = testing_support::sign_package(keys, package, "version:2.3.0");
         // The signature is good and the feed says 34 bytes where 33 are served, so the size alone
         // must cause the refusal.
         serve_feed(testing_support::update_feed_json("2.3.0", server.url("/package"), signature, kNewProgram.size() + 1));
       },
       "differs from the size"},
      {"package above the cap",
       [&] {
         offer();
         std::string signature = testing_support::sign_package(keys, package, "version:2.3.0");
         // The feed names no size here, so the cap of 1024 cannot be applied from the feed and has
         // to stop the 4096 byte package during the download.
         serve_feed(testing_support::update_feed_json("2.3.0", server.url("/package"), signature, std::nullopt));
         WebReply big = testing_support::text_reply("", "application/octet-stream");
         big.filler_bytes = 4096;
         server.route("GET", "/package", big);
       },
       "larger than the limit of 1024 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto s = settings();
    s.size_cap = 1024;
    app_update::Updater updater(s);
    std::string text = update(updater);
    EXPECT_THAT(text, HasSubstr(c.text));
    expect_program_unchanged();
  }
}

TEST_F(UpdaterTest, BadFeedsAreRefusedWithTheWordsThePageMaps) {
  std::string signature = testing_support::sign_package(keys, package, "version:2.3.0");
  server.route("GET", "/elsewhere", testing_support::redirect_reply("http://127.0.0.1:9/updates/stable/latest.json"));
  struct Case {
    const char* name;
    std::string feed;
    const char* text;
  };
  // No /package route exists in this test, so every refusal has to come from the feed itself. The
  // last case claims 1u << 30, or 1,073,741,824 bytes, against the default cap.
  const Case cases[] = {
      {"http address", testing_support::update_feed_json("2.3.0", "http://127.0.0.1/package", signature, std::nullopt),
       "not HTTPS"},
      {"no linux-x86_64 entry",
       testing_support::update_feed_json("2.3.0", server.url("/package"), signature, std::nullopt, "x", "windows-x86_64"),
       "no package for the target platform linux-x86_64"},
      {"not JSON", "<html>maintenance</html>", "not valid json"},
      {"no version", R"({"notes":"x"})", "json has no version"},
      {"size above the cap", testing_support::update_feed_json("2.3.0", server.url("/package"), signature, 1u << 30),
       "larger than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_feed(c.feed);
    app_update::Updater updater(settings());
    EXPECT_THAT(update(updater), HasSubstr(c.text));
    expect_program_unchanged();
  }
  // A redirect of the feed to plain HTTP is not followed.
  auto s = settings();
  s.feed_url = server.url("/elsewhere");
  app_update::Updater redirected(s);
  EXPECT_THAT(update(redirected), HasSubstr("failed to connect to the update server"));
  // Nothing listening: the page's "connect".
  s.feed_url = "https://127.0.0.1:9/updates/stable/latest.json";
  app_update::Updater unreachable(s);
  EXPECT_THAT(update(unreachable), HasSubstr("connect"));
}

TEST_F(UpdaterTest, AFolderWhereTheTemporaryFileGoesStopsTheInstall) {
  offer();
  // A folder holding the temporary file's name makes writing there fail.
  // expect_program_unchanged() cannot be used below, because it demands that nothing has this
  // name, while here the folder must survive.
  fs::create_directories(folder / "app" / ".quellorin.quellorin-update");
  app_update::Updater updater(settings());
  EXPECT_THAT(update(updater), HasSubstr("the update cannot be written beside the program"));
  EXPECT_EQ(testing_support::read_file(program), kOldProgram);
  EXPECT_TRUE(fs::is_directory(folder / "app" / ".quellorin.quellorin-update"));
}

TEST_F(UpdaterTest, InstallWaitsForTheReadyPhaseAndAVerifiedPackage) {
  offer();
  app_update::Updater updater(settings());
  // The phase is already Ready, so only the absent package can cause this refusal. Further down
  // the package is verified and the phase is Idle, which tests the other condition alone.
  EXPECT_THAT(updater.install(ready_state()).error(), HasSubstr("no verified update package"));
  ASSERT_TRUE(updater.check(10s));
  ASSERT_TRUE(updater.download({}, 10s));
  state.update_phase.store(static_cast<std::uint8_t>(UpdatePhase::Idle));
  EXPECT_THAT(updater.install(state).error(), HasSubstr("update phase is not ready"));
  EXPECT_EQ(testing_support::read_file(program), kOldProgram);
  // Closed, the package is gone.
  updater.close();
  // close() drops the offer along with the package: install() has nothing to install, and
  // download() asks for a new check.
  EXPECT_THAT(updater.install(ready_state()).error(), HasSubstr("no verified update package"));
  EXPECT_THAT(updater.download({}, 10s).error(), HasSubstr("check for updates first"));
}

TEST_F(UpdaterTest, WithoutAKeyNothingIsDownloaded) {
  offer();
  auto s = settings();
  // A key of nothing but blanks counts as no key. The check still works without one, and the
  // download is refused before the package is requested.
  s.public_key = "  ";
  app_update::Updater updater(s);
  ASSERT_TRUE(updater.check(10s));
  EXPECT_THAT(updater.download({}, 10s).error(), HasSubstr("public key is not configured"));
  EXPECT_EQ(server.requests().size(), 1u);  // the feed only
}

TEST(UpdateVersions, SemanticVersionsCompare) {
  // Numbers compare by value, so 2.2.10 is above 2.2.9 and beta.2 below beta.11. Build text after
  // "+" does not count and outer blanks are ignored. A missing third number or a leading zero, as
  // in 2.03.0, makes the version invalid and gives no result.
  const std::tuple<const char*, const char*, std::optional<int>> cases[] = {
      {"2.2.10", "2.2.9", 1},   {"2.3.0", "2.2.2", 1},      {"2.2.2", "2.2.2", 0},         {"2.2.1", "2.2.2", -1},
      {"2.3.0-beta", "2.3.0", -1}, {"2.3.0-beta", "2.2.2", 1}, {"2.3.0-beta.2", "2.3.0-beta.11", -1},
      {"2.3.0-alpha", "2.3.0-beta", -1}, {"2.3.0+build.5", "2.3.0", 0}, {" 2.3.0 ", "2.2.2", 1},
      {"2.3", "2.2.2", std::nullopt}, {"2.03.0", "2.2.2", std::nullopt}, {"x.y.z", "2.2.2", std::nullopt},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(app_update::compare_versions(a, b), expected) << a << " vs " << b;
}

}  // namespace
