/*
 * Runs the core JAR download against a local test service and checks three things after each run:
 * the files in the server's folder, the exact error text and the progress events. A download goes
 * to a temporary name beside the JAR, is checked there, and then takes the JAR's place while the
 * old one waits under a third name. The fixture gives each test its own folder, server record,
 * valid JAR, web service and app. Tests register a route first, then call the download, then read
 * files and events. The last test calls the swap step directly, without a download.
 */
#include "commands/core/core_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "commands/core/core_http.h"
#include "commands/models/server_instance.h"
#include "common/digest.h"
#include "support/core_services.h"
#include "support/run_program.h"
#include "support/test_shell.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using core::OfficialChecksum;
using testing_support::WebReply;

// A file that can't be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held, and needs its folder to exist already. The temporary stream closes
// at the end of the statement, so the bytes can be read back on the next line.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Takes the expected text as it is, so a test can publish a digest that is wrong, empty or not
// hexadecimal at all.
OfficialChecksum published(OfficialChecksum::Kind kind, std::string expected) {
  OfficialChecksum c;
  c.kind = kind;
  c.expected = std::move(expected);
  return c;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The app is declared after the services, so it is destroyed before the web service its downloads
// talk to.
class CoreDownloadTest : public ::testing::Test {
 protected:
  // Only the outer folder is created here. The server's own folder does not exist until a test
  // makes it, which lets a first installation start with nothing on disk.
  CoreDownloadTest() {
    // /dev/shm where it exists: one test streams more than 512 MiB.
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "quellorin-core-download-XXXXXX").string();
    // mkdtemp writes the unique name over the six X's in place, so it needs the string's own
    // writable buffer.
    folder = mkdtemp(tmpl.data());
    server.id = "srv-1";
    server.path = (folder / "server").string();
    // The class entry is stored uncompressed so that its 40,004 bytes stay that long in the JAR.
    // Sent in pieces of 4096 bytes, the body then takes at least ten pieces, enough for progress
    // between 0 and 100.
    jar = testing_support::ZipBuilder()
              .file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: io.papermc.Main\n")
              .file("io/papermc/Main.class", std::string("\xca\xfe\xba\xbe", 4) + std::string(40000, 'x'),
                    testing_support::ZipMethod::stored)
              .bytes();
  }
  // The error code overload keeps a failed clean-up from throwing out of the destructor.
  ~CoreDownloadTest() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void put_old_jar() {
    fs::create_directories(server.path);
    write_file(target(), "old jar");
  }

  fs::path target() const { return fs::path(server.path) / "server.jar"; }
  // This name and the next must equal the ones the download code uses. If they drifted apart, the
  // checks that nothing is left there would pass without proving anything; the tests that expect
  // content or a blockage at these names would then fail.
  fs::path temp() const { return fs::path(server.path) / ".server.jar.quellorin-download"; }
  fs::path previous() const { return fs::path(server.path) / "server.quellorin-previous"; }
  // The folder must exist before this call, since value() throws when opening it failed.
  platform::FolderHandle held() const { return platform::FolderHandle::open(server.path).value(); }

  std::expected<void, std::string> download(const std::string& url, const OfficialChecksum& checksum = {},
                                            std::string_view label = "paper") {
    auto client = core::core_http_client();
    EXPECT_TRUE(client.has_value());
    return core::download_core_jar(app.app, *client, server, url, "server.jar", label, checksum);
  }

  // The progress values emitted so far, once the loop has delivered them.
  std::vector<int> progress() {
    app.shell.run_on_loop([] {});
    std::vector<int> out;
    for (const auto& e : app.shell.events()) {
      // Other events are passed over, but each progress event must carry this server's id and the
      // label "paper", so a test that reads progress has to keep the default label.
      if (e.name != "download-progress") continue;
      auto payload = nlohmann::json::parse(e.payload);
      EXPECT_EQ(payload["serverId"], "srv-1");
      EXPECT_EQ(payload["label"], "paper");
      out.push_back(payload["progress"].get<int>());
    }
    return out;
  }

  fs::path folder;
  ServerInstance server;
  std::string jar;
  testing_support::CoreServices services;
  testing_support::TestApp app;
};

TEST_F(CoreDownloadTest, ADeclaredLengthReportsProgressAndTheJarIsSwappedIn) {
  put_old_jar();
  // Files already lying at both working names must neither stop the download nor survive it.
  write_file(temp(), "left over from an interrupted download");
  write_file(previous(), "left over from an earlier failure");
  WebReply reply = testing_support::text_reply(jar, "application/java-archive");
  reply.piece_size = 4096;
  reply.declared_length = jar.size();  // sent as a stream of pieces, with its length declared
  services.server.route("GET", "/v3/projects/paper/versions/1.21.4/builds/100/downloads/server:default", reply);
  // Upper-case hexadecimal matches the computed lower-case digest.
  OfficialChecksum sha{OfficialChecksum::Kind::Sha256, upper(common::digest_hex(common::DigestKind::Sha256, jar))};
  auto done = download(services.server.url("/v3/projects/paper/versions/1.21.4/builds/100/downloads/server:default"), sha);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(read_file(target()), jar);
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(previous()));
  auto values = progress();
  // At least two values must lie between the opening 0 and the closing 100, or the loop below
  // would have next to nothing to compare.
  ASSERT_GE(values.size(), 4u);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 100);
  // Leaves out the first and last values. Those between may not fall and stop at 99, so 100 is
  // seen only once the download has finished.
  for (std::size_t i = 1; i + 1 < values.size(); ++i) {
    EXPECT_LE(values[i], 99);
    EXPECT_GE(values[i], values[i - 1]);
  }
}

// Leftovers that are links, at the temporary name and the previous JAR's, and "server.jar" itself a
// link: each goes as the link, and the files they lead to stay as they were.
TEST_F(CoreDownloadTest, LinksBesideTheJarAreMovedOrRemovedNeverWrittenThrough) {
  fs::create_directories(server.path);
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  // Each file holds its own name as content, so the loop at the end can tell whether any was
  // overwritten or deleted.
  for (const char* name : {"key", "old.jar", "notes"}) write_file(outside / name, name);
  fs::create_symlink(outside / "key", temp());
  fs::create_symlink(outside / "notes", previous());
  fs::create_symlink(outside / "old.jar", target());
  services.server.route("GET", "/jar", testing_support::text_reply(jar, "application/java-archive"));
  auto done = download(services.server.url("/jar"));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_FALSE(fs::is_symlink(target()));
  EXPECT_EQ(read_file(target()), jar);
  // symlink_status looks at the link itself. A plain exists would follow it and report a link left
  // behind with no target as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(previous())));
  for (const char* name : {"key", "old.jar", "notes"}) EXPECT_EQ(read_file(outside / name), name) << name;
}

// The body is taken in pieces of about a hundredth of its declared length (at most 256 KiB), one
// event each, however small the pieces the server sends: about a hundred events, not one for each
// of the transfer's 1,500 pieces.
TEST_F(CoreDownloadTest, ALargeBodyReportsAboutOneEventAPercent) {
  // The fixed seed gives the same bytes on each run. With 6 MiB stored uncompressed, a hundredth
  // is about 62,900 bytes, below the 256 KiB cap, so the hundredth sets the piece size here.
  std::mt19937 random(3);
  std::string data(6 << 20, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string large = testing_support::ZipBuilder()
                                .file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
                                .file("lib/data.bin", std::move(data), testing_support::ZipMethod::stored)
                                .bytes();
  WebReply reply = testing_support::text_reply(large, "application/java-archive");
  reply.piece_size = 4096;
  reply.declared_length = large.size();
  services.server.route("GET", "/large", reply);
  auto done = download(services.server.url("/large"));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(read_file(target()), large);
  auto values = progress();
  // 0, one a piece (each at least a hundredth, the last one shorter), 100.
  EXPECT_GE(values.size(), 50u);
  // Dividing by 100 can leave a remainder, which makes 101 pieces at most; the opening 0 and
  // closing 100 add two more events.
  EXPECT_LE(values.size(), 101u + 2);
  for (std::size_t i = 1; i + 1 < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
  // With the whole body received the value is still held at 99; 100 comes as a separate, last
  // event.
  EXPECT_EQ(values[values.size() - 2], 99);
}

// A chunked reply announces no total, so no percentage can be worked out between the two ends.
TEST_F(CoreDownloadTest, WithoutADeclaredLengthOnlyZeroAndHundred) {
  WebReply reply = testing_support::text_reply(jar, "application/java-archive");
  reply.chunked = true;
  reply.piece_size = 4096;
  services.server.route("GET", "/jar", reply);
  OfficialChecksum md5{OfficialChecksum::Kind::Md5, common::digest_hex(common::DigestKind::Md5, jar)};
  auto done = download(services.server.url("/jar"), md5);
  ASSERT_TRUE(done.has_value()) << done.error();
  // A first installation: no old JAR, so no previous copy either.
  EXPECT_EQ(read_file(target()), jar);
  EXPECT_FALSE(fs::exists(previous()));
  EXPECT_EQ(progress(), (std::vector<int>{0, 100}));
}

TEST_F(CoreDownloadTest, RefusalsLeaveTheOldJarAndNoTemporaryFile) {
  auto& s = services.server;
  s.route("GET", "/jar", testing_support::text_reply(jar, "application/java-archive"));
  s.route("GET", "/not-a-jar", testing_support::text_reply("<html>maintenance</html>", "text/html"));
  s.route("GET", "/missing", testing_support::status_reply(404));
  s.route("GET", "/to-http", testing_support::redirect_reply("http://127.0.0.1:9/jar"));
  WebReply huge = testing_support::text_reply("PK");
  // The body is only two bytes long, so this refusal can come only from the declared length, one
  // byte over the limit, and not from counting what arrives.
  huge.declared_length = core::kCoreJarSizeLimit + 1;
  s.route("GET", "/huge", huge);
  std::string request_failed = " 다운로드 요청에 실패했습니다. 인터넷 연결, Minecraft 버전, 공식 API 상태를 확인하세요. (";
  std::string not_zip = "JAR ZIP 구조를 읽지 못했습니다: Not a zip archive";
  const OfficialChecksum none;
  struct Case {
    std::string url;
    OfficialChecksum checksum;
    std::string text;
    // Whether the address gets as far as a request. It decides both the expected request count and
    // whether a progress of 0 is due.
    bool requested;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9/jar", none, "paper 코어는 HTTPS가 아닌 주소에서 자동 다운로드할 수 없습니다.", false},
      {"HTTPS://" + s.url("/jar").substr(8), none, "paper 코어는 HTTPS가 아닌 주소에서 자동 다운로드할 수 없습니다.", false},
      {"https:/", none, "paper 코어는 HTTPS가 아닌 주소에서 자동 다운로드할 수 없습니다.", false},
      {s.url("/jar"), published(OfficialChecksum::Kind::Sha256, std::string(64, 'a')),
       "paper 다운로드의 공식 SHA-256 체크섬 검증에 실패했습니다. 파일을 적용하지 않았습니다.", true},
      {s.url("/jar"), published(OfficialChecksum::Kind::Md5, ""),
       "paper 다운로드의 공식 MD5 체크섬 검증에 실패했습니다. 파일을 적용하지 않았습니다.", true},
      {s.url("/not-a-jar"), none,
       "paper 다운로드의 공식 체크섬이 제공되지 않아 HTTPS 다운로드 후 JAR 전체 구조 검증에 실패했습니다: " + not_zip, true},
      {s.url("/not-a-jar"), published(OfficialChecksum::Kind::Md5, "x"),
       "paper 다운로드의 공식 체크섬과 JAR 전체 구조 검증에 실패했습니다: " + not_zip, true},
      {s.url("/missing"), none,
       "paper" + request_failed + "HTTP status client error (404 Not Found) for url (" + s.url("/missing") + "))", true},
      {s.url("/to-http"), none, "paper" + request_failed + "error following redirect for url (" + s.url("/to-http") + "))",
       true},
      {s.url("/huge"), none, "paper 다운로드 파일이 허용 크기(512MB)를 초과합니다.", true},
  };
  // Written once for all cases, so each refusal must leave the old JAR in place for the next one
  // too.
  put_old_jar();
  for (const auto& c : cases) {
    std::size_t before = s.requests().size();
    // Lets events still queued from the previous case arrive before the list is cleared; otherwise
    // they would be counted for this one.
    app.shell.run_on_loop([] {});
    app.shell.clear_events();
    auto done = download(c.url, c.checksum);
    ASSERT_FALSE(done.has_value()) << c.url;
    EXPECT_EQ(done.error(), c.text) << c.url;
    EXPECT_EQ(read_file(target()), "old jar") << c.url;
    EXPECT_FALSE(fs::exists(temp())) << c.url;
    // Exactly one more request also shows that a failed download is not tried again.
    EXPECT_EQ(s.requests().size(), before + (c.requested ? 1 : 0)) << c.url;
    auto values = progress();
    if (c.requested) {
      EXPECT_EQ(values.front(), 0) << c.url;
    } else {
      EXPECT_TRUE(values.empty()) << c.url;
    }
    EXPECT_TRUE(values.empty() || values.back() != 100) << c.url;
  }
}

TEST_F(CoreDownloadTest, ExactlyTheLimitMayBeDeclared) {
  // The body then breaks off early: that is a body failure, not the size refusal.
  WebReply limit = testing_support::text_reply("PK");
  // Together with the refusal of one byte more in the test above, this fixes the limit as
  // inclusive.
  limit.declared_length = core::kCoreJarSizeLimit;
  services.server.route("GET", "/limit", limit);
  put_old_jar();
  auto done = download(services.server.url("/limit"));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "request or response body error");
  // Nothing half-written stays beside the JAR.
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_EQ(read_file(target()), "old jar");
}

TEST_F(CoreDownloadTest, AStreamPastTheLimitIsStoppedAndItsFileDeleted) {
  put_old_jar();
  WebReply endless = testing_support::text_reply("");
  endless.chunked = true;
  endless.piece_size = 1 << 20;
  // No length is declared, so the excess can be noticed only by counting the bytes as they arrive.
  // One byte past the limit is the smallest stream that must be stopped.
  endless.filler_bytes = core::kCoreJarSizeLimit + 1;
  services.server.route("GET", "/endless", endless);
  auto done = download(services.server.url("/endless"));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "paper 다운로드 파일이 허용 크기(512MB)를 초과합니다.");
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_EQ(read_file(target()), "old jar");
}

TEST_F(CoreDownloadTest, AServerStartedDuringTheDownloadKeepsItsJar) {
  put_old_jar();
  // The server enters the table of running servers while its download request is being answered:
  // too late for a check made before the request, but in time for one made just before the swap.
  services.server.route("GET", "/jar", [this](const testing_support::RecordedRequest&) {
    app.state->servers.lock()->emplace("srv-1", RunningServer{});
    return testing_support::text_reply(jar, "application/java-archive");
  });
  auto done = download(services.server.url("/jar"));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "코어 다운로드 중 서버가 시작되어 JAR 교체를 취소했습니다.");
  EXPECT_EQ(read_file(target()), "old jar");
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(previous()));
  EXPECT_NE(progress().back(), 100);
}

TEST_F(CoreDownloadTest, APoisonedTableKeepsTheVerifiedFile) {
  put_old_jar();
  services.server.route("GET", "/jar", testing_support::text_reply(jar, "application/java-archive"));
  // Unlike the refusals above, this failure leaves the complete download at the temporary name,
  // which shows that the table stopped the swap only after the body had been received.
  app.state->servers.poison_for_test();
  auto done = download(services.server.url("/jar"));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(read_file(target()), "old jar");
  EXPECT_EQ(read_file(temp()), jar);
}

// The three stages run in one folder, each starting from the files the one before left. The swap
// takes bare file names, resolved within the folder handle.
TEST_F(CoreDownloadTest, ApplyMovesTheOldJarAsideOnlyForTheSwap) {
  fs::create_directories(server.path);
  write_file(target(), "old jar");
  write_file(temp(), "new jar");
  ASSERT_TRUE(core::apply_downloaded_jar(*app.state, "srv-1", held(), temp().filename(), target().filename()).has_value());
  EXPECT_EQ(read_file(target()), "new jar");
  EXPECT_FALSE(fs::exists(previous()));

  // A previous copy that cannot be deleted (a folder with content): the JAR and the file stay.
  write_file(temp(), "newer jar");
  // A folder with content can't be deleted as a single entry, which gives error 39. The swap must
  // stop there, before it has moved the current JAR.
  fs::create_directories(previous() / "busy");
  auto blocked = core::apply_downloaded_jar(*app.state, "srv-1", held(), temp().filename(), target().filename());
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Directory not empty (os error 39)");
  EXPECT_EQ(read_file(target()), "new jar");
  EXPECT_EQ(read_file(temp()), "newer jar");
  // Clears the blockage so that the next stage gets past this step and reaches the final rename.
  fs::remove_all(previous());

  // The final rename fails (its source is gone): the old JAR is put back.
  fs::remove(temp());
  auto failed = core::apply_downloaded_jar(*app.state, "srv-1", held(), temp().filename(), target().filename());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "다운로드한 JAR 적용에 실패했습니다: No such file or directory (os error 2)");
  EXPECT_EQ(read_file(target()), "new jar");
  // The old JAR had been moved to this name before the rename failed, so its absence shows it was
  // moved back and not copied.
  EXPECT_FALSE(fs::exists(previous()));
}

}  // namespace
