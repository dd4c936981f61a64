#include "commands/modpacks/modpack_finishing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/storage/data_home.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/registry.h"
#include "commands/storage/zip_reader.h"
#include "modpack_fixtures.h"
#include "platform/folder_handle.h"
#include "support/local_http.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::sample_server;
using storage_test::write_text;
using testing_support::ZipBuilder;

TEST(ModpackRequestTest, MemoryAndPortLimitsAndEulaAreCheckedAndABlankNamePasses) {
  auto request = [](std::uint32_t ram, std::uint16_t port, bool eula = true, std::string name = "Pack") {
    CreateModpackServerRequest r;
    r.name = std::move(name);
    r.ramMb = ram;
    r.port = port;
    r.eulaAccepted = eula;
    return modpacks::check_modpack_request(r);
  };
  constexpr const char* kRam = "RAM은 1024MB에서 131072MB 사이로 설정하세요.";
  EXPECT_TRUE(request(1024, 25565).has_value());
  EXPECT_TRUE(request(131072, 65535).has_value());
  EXPECT_TRUE(request(4096, 1, true, "   ").has_value());
  EXPECT_EQ(request(1023, 25565).error(), kRam);
  EXPECT_EQ(request(131073, 25565).error(), kRam);
  EXPECT_EQ(request(4096, 0).error(), "서버 포트는 1에서 65535 사이여야 합니다.");
  EXPECT_EQ(request(1, 0, false).error(), "Minecraft EULA 동의가 필요합니다.");
}

TEST(ModpackPathTest, PackPathsStayInsideTheFolderAndOffTheProgramsFiles) {
  for (auto [text, expected] : std::initializer_list<std::pair<std::string, std::string>>{
           {"mods/a.jar", "mods/a.jar"}, {"a/./b", "a/b"}, {"a//b/", "a/b"}, {"config/run.bat", "config/run.bat"}}) {
    EXPECT_EQ(modpacks::safe_modpack_path(text).value().generic_string(), expected) << text;
  }
  const std::string long_path(501, 'a');
  const std::string long_component = std::string(181, 'b') + "/x";
  EXPECT_EQ(modpacks::safe_modpack_path(long_path).error(), "안전하지 않은 모드팩 경로입니다: " + long_path);
  EXPECT_EQ(modpacks::safe_modpack_path("mods\\a.jar").error(), "안전하지 않은 모드팩 경로입니다: mods\\a.jar");
  EXPECT_TRUE(modpacks::safe_modpack_path(std::string("a\0b", 3)).error().starts_with("안전하지 않은 모드팩 경로입니다: "));
  for (std::string escaping : {"/etc/x", "C:/x", "../x", "a/../../x", "./a", "a/..", long_component.c_str()}) {
    EXPECT_EQ(modpacks::safe_modpack_path(escaping).error(), "서버 폴더 밖으로 나가는 모드팩 경로입니다: " + escaping);
  }

  for (const char* guarded : {"EULA.TXT", "Backups/old.zip", ".quellorin-cache/x", "run.bat", "start.sh", "Run.sh",
                              "server.jar", "user_jvm_args.txt", "quellorin-modpack.json", ".quellorinx"}) {
    EXPECT_EQ(modpacks::check_modpack_path(guarded).error(),
              std::string("모드팩이 Quellorin 관리 파일을 덮어쓰려고 해 설치를 중단했습니다: ") + guarded);
  }
  for (const char* allowed : {"backups", "logs/quellorin-console.log", "config/run.bat", "mods/start.sh"}) {
    EXPECT_TRUE(modpacks::check_modpack_path(allowed).has_value()) << allowed;
  }
}

// The pack's files go into the fixture's empty server folder.
class ModpackFolderTest : public storage_test::ServerFolderTest {
 protected:
  std::expected<void, std::string> extract(const ZipBuilder& pack) {
    installed_.clear();
    return modpacks::extract_modpack_overrides(pack.write(root_ / "pack.mrpack"), held(), installed_);
  }
  platform::FolderHandle held() const { return platform::FolderHandle::open(server_).value(); }
  std::vector<std::string> installed_;
};

TEST_F(ModpackFolderTest, OverridesAreExtractedServerOverridesWinAndEachPathIsListedOnce) {
  ZipBuilder pack = modpack_test::pack_with_index();
  pack.folder("overrides/")
      .folder("overrides/config/")
      .file("overrides/config/a.toml", "common")
      .file("overrides/mods/b.jar", "jar-bytes", testing_support::ZipMethod::stored)
      .file("overrides\\win.txt", "backslash")
      .file("other/x.txt", "not an override")
      .file("server-overrides/config/a.toml", "server")
      .folder("server-overrides/empty/");
  ASSERT_TRUE(extract(pack).has_value());
  EXPECT_TRUE(testing_support::same_tree(testing_support::tree_of_files({{"config/a.toml", "server"},
                                                                          {"mods/b.jar", "jar-bytes"},
                                                                          {"win.txt", "backslash"}}),
                                         [&] {
                                           auto tree = testing_support::snapshot_tree(server_);
                                           tree.erase("empty");
                                           return tree;
                                         }()));
  EXPECT_TRUE(fs::is_directory(server_ / "empty"));
  EXPECT_EQ(installed_, (std::vector<std::string>{"config/a.toml", "mods/b.jar", "win.txt"}));
}

TEST_F(ModpackFolderTest, UnsafeOrOversizedOverridesStopTheExtractionWithTheirTexts) {
  auto pack_with = [](testing_support::ZipEntry entry) {
    ZipBuilder pack = modpack_test::pack_with_index();
    pack.entry(std::move(entry));
    return pack;
  };
  struct Case {
    const char* what;
    ZipBuilder pack;
    std::string error;
  };
  const std::string lie = "0123456789abcdef";
  Case cases[] = {
      {"link", pack_with({.name = "overrides/mods/link.jar", .data = "/etc/passwd", .unix_mode = 0120777}),
       "심볼릭 링크 압축 항목은 설치할 수 없습니다: overrides/mods/link.jar"},
      {"escape", pack_with({.name = "overrides/../x", .data = "x"}), "서버 폴더 밖으로 나가는 모드팩 경로입니다: ../x"},
      {"protected", pack_with({.name = "server-overrides/eula.txt", .data = "eula=false"}),
       "모드팩이 Quellorin 관리 파일을 덮어쓰려고 해 설치를 중단했습니다: eula.txt"},
      {"one file too big", pack_with({.name = "overrides/big", .data = "x", .declared_size = 268435457}),
       "overrides/big 압축 항목이 안전 한도(256MB)를 초과합니다."},
      {"lying size", pack_with({.name = "overrides/lie.txt", .data = lie, .declared_size = 4}),
       "overrides/lie.txt 압축 해제에 실패했습니다: " + storage::zip_inconsistent_text()},
      {"type conflict", [] {
         ZipBuilder p = modpack_test::pack_with_index();
         p.file("overrides/a", "file").file("server-overrides/a/b", "x");
         return p;
       }(), "server-overrides/a/b 폴더를 만들지 못했습니다: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto extracted = extract(c.pack);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().substr(0, c.error.size()), c.error);
  }

  // 256 MiB each is allowed; the third brings the total past 512 MiB before anything is read.
  ZipBuilder total = modpack_test::pack_with_index();
  total.entry({.name = "server-overrides/a", .data = "a", .declared_size = 268435456});
  total.entry({.name = "server-overrides/b", .data = "b", .declared_size = 268435456});
  total.entry({.name = "overrides/c", .data = "c", .declared_size = 1});
  // The overrides tree comes first: c passes, then a and b reach exactly 512 MiB + 1.
  auto refused = extract(total);
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "모드팩 override 압축 해제 크기가 안전 한도(512MB)를 초과합니다.");

  ZipBuilder many = modpack_test::pack_with_index();
  for (int i = 0; i < 10000; ++i) many.folder("overrides/" + std::to_string(i) + "/");
  EXPECT_EQ(extract(many).error(), "모드팩 압축 항목이 안전 한도(10000개)를 초과합니다.");
  write_text(root_ / "bad.mrpack", "not a zip");
  EXPECT_TRUE(modpacks::extract_modpack_overrides(root_ / "bad.mrpack", held(), installed_)
                  .error()
                  .starts_with("모드팩 압축 파일을 다시 열지 못했습니다: "));
}

// The pack's file under the editor's rules: only the port's lines change, in the file's own line
// ends (CR LF for a file that has none), and nothing before the port line can take it in.
TEST_F(ModpackFolderTest, ThePortLineIsReplacedOrAppendedAndOtherBytesAreKept) {
  const fs::path properties = server_ / "server.properties";
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {"motd=x\n  server-port=25565\nlevel=y\n", "motd=x\nserver-port=25570\nlevel=y\n"},
      {"motd=x\r\nmax-players=5", "motd=x\r\nmax-players=5\r\nserver-port=25570\r\n"},
      {std::nullopt, "server-port=25570\r\n"},
      {"motd=\xff\xfe caf\xe9\nserver-port=1\n", "motd=\xff\xfe caf\xe9\nserver-port=25570\n"},
      {"\t server-port=1\r\nmotd=a", "server-port=25570\r\nmotd=a"},
      // An ideographic space is no blank to Java: that line's key is another one.
      {"\u3000server-port=1", "\u3000server-port=1\r\nserver-port=25570\r\n"},
      {"#server-port=1\n", "#server-port=1\nserver-port=25570\n"},
      {"server-port=1\nserver-port=2", "server-port=25570\nserver-port=25570"},
      {"server-port=25570 \r\n", "server-port=25570\r\n"},
      {"server-port=25570\r\n", "server-port=25570\r\n"},
      {"motd=pack\\", "motd=pack\\\r\n\r\nserver-port=25570\r\n"},
      {"motd=pack\\\n", "motd=pack\\\n\nserver-port=25570\n"},
      // A last CR line end: the line feed appended to it makes CR LF, one line end, not an empty line.
      {"a=1\nmotd=pack\\\r", "a=1\nmotd=pack\\\r\n\nserver-port=25570\n"},
  };
  for (const Case& c : cases) {
    fs::remove(properties);
    if (c.before) write_text(properties, *c.before);
    ASSERT_TRUE(modpacks::set_modpack_server_port(platform::FolderHandle::open(properties.parent_path()).value(), 25570).has_value());
    EXPECT_EQ(read_text(properties), c.after);
  }
  fs::remove(properties);
  fs::create_directories(properties);
  EXPECT_TRUE(modpacks::set_modpack_server_port(platform::FolderHandle::open(properties.parent_path()).value(), 1).error().starts_with("server.properties의 포트를 저장하지 못했습니다: "));
}

TEST_F(ModpackFolderTest, TheInfoFileHoldsItsSixteenKeysInOrderAndNoTemporaryFileStays) {
  ModpackInfo info;
  info.projectId = "pack";
  info.projectTitle = "Pack";
  info.versionId = "v1";
  info.versionNumber = "1.0";
  info.packVersionId = "1.0.0";
  info.packName = "Test Pack";
  info.minecraftVersion = "1.20.1";
  info.loader = "fabric";
  info.loaderVersion = "0.15.11";
  info.installedFiles = {"mods/a.jar", "config/b.toml"};
  info.skippedClientFiles = 2;
  info.skippedOptionalFiles = 1;
  info.installedAt = "2024-05-01T12:00:00+09:00";
  const fs::path path = server_ / "quellorin-modpack.json";
  write_text(path, "old");
  ASSERT_TRUE(modpacks::write_modpack_info(held(), info).has_value());
  EXPECT_EQ(read_text(path), R"({
  "formatVersion": 1,
  "projectId": "pack",
  "projectTitle": "Pack",
  "versionId": "v1",
  "versionNumber": "1.0",
  "packVersionId": "1.0.0",
  "packName": "Test Pack",
  "packSummary": null,
  "minecraftVersion": "1.20.1",
  "loader": "fabric",
  "loaderVersion": "0.15.11",
  "installedFiles": [
    "mods/a.jar",
    "config/b.toml"
  ],
  "skippedClientFiles": 2,
  "skippedOptionalFiles": 1,
  "installedAt": "2024-05-01T12:00:00+09:00",
  "source": "Modrinth"
})");
  EXPECT_FALSE(fs::exists(server_ / "quellorin-modpack.json.tmp"));
}

TEST_F(ModpackFolderTest, AFailedReplacementOfTheInfoFileKeepsTheOldOne) {
  namespace faults = storage::file_faults;
  faults::Scope scope;
  const fs::path path = server_ / "quellorin-modpack.json";
  write_text(path, "old");
  ModpackInfo info;
  info.projectId = "pack";
  faults::fail_nth(faults::Step::rename, 1);
  EXPECT_EQ(modpacks::write_modpack_info(held(), info).error(), "모드팩 정보를 저장하지 못했습니다: Input/output error (os error 5)");
  EXPECT_EQ(read_text(path), "old");
  // Something that is no file in its place is removed first; a failure there names that step.
  fs::remove(path);
  fs::create_directories(path / "inner");
  faults::fail_nth(faults::Step::remove, 1);
  EXPECT_TRUE(modpacks::write_modpack_info(held(), info).error().starts_with("이전 모드팩 정보를 교체하지 못했습니다: "));
  ASSERT_TRUE(modpacks::write_modpack_info(held(), info).has_value());
  EXPECT_TRUE(read_text(path).starts_with("{\n  \"formatVersion\": 1,\n  \"projectId\": \"pack\""));
}

TEST_F(ModpackFolderTest, APortSetOnAnotherRecordIsRefusedAndABusyPortNamesASuggestion) {
  testing_support::HeldPort held("0.0.0.0", 0);
  ASSERT_TRUE(held.ok());
  ServerInstance other = sample_server("other");
  other.port = 25590;
  ASSERT_TRUE(storage::save_servers({other}).has_value());
  AppState state;
  EXPECT_EQ(modpacks::check_modpack_port(state, 25590).error(),
            "25590 포트는 Quellorin의 다른 서버가 사용하도록 설정되어 있습니다. 다른 포트를 선택하세요.");
  auto busy = modpacks::check_modpack_port(state, held.port());
  ASSERT_FALSE(busy.has_value());
  EXPECT_NE(busy.error().find(" 추천 포트: "), std::string::npos) << busy.error();
}

TEST_F(ModpackFolderTest, TheRollbackRemovesTheRecordAndOnlyAFolderInsideTheServersFolder) {
  const fs::path servers = servers_dir();
  const fs::path inside = servers / "pack-server";
  const fs::path outside = root_ / "elsewhere";
  const fs::path sibling = data_dir() / "servers2" / "x";
  const fs::path link = servers / "link-out";
  for (const fs::path& folder : {inside, outside, sibling}) {
    fs::create_directories(folder);
    write_text(folder / "server.properties", "x");
  }
  fs::create_directory_symlink(outside, link);

  struct Case {
    fs::path path;
    bool deleted;
  };
  const Case cases[] = {{inside, true}, {servers, false}, {outside, false}, {sibling, false}, {link, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ServerInstance server = sample_server("new", "Pack", c.path.string());
    ServerInstance kept = sample_server("kept");
    ASSERT_TRUE(storage::save_servers({kept, server}).has_value());
    modpacks::rollback_modpack_server(server);
    auto left = storage::load_servers().value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "kept");
    EXPECT_EQ(fs::exists(c.path), !c.deleted);
  }
  EXPECT_TRUE(fs::exists(servers / "servers.json"));
  EXPECT_TRUE(fs::exists(outside / "server.properties"));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
