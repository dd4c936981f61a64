#include "commands/modpacks/modpack_index.h"

#include <gtest/gtest.h>

#include <functional>

#include "commands/storage/data_home.h"
#include "commands/storage/zip_reader.h"
#include "modpack_fixtures.h"

namespace {

namespace fs = std::filesystem;
using modpack_test::index_json;
using modpack_test::pack_with_index;
using testing_support::ZipBuilder;

constexpr const char* kExactlyOne = "모드팩 루트에 modrinth.index.json이 정확히 하나 있어야 합니다.";
constexpr const char* kFormat = "Quellorin이 지원하는 Modrinth 모드팩 형식(formatVersion 1, minecraft)이 아닙니다.";

class ModpackIndexTest : public storage_test::DataHomeTest {
 protected:
  fs::path write(const std::string& bytes) {
    fs::path path = root_ / "pack.mrpack";
    storage_test::write_text(path, bytes);
    return path;
  }
  std::expected<MrpackIndex, std::string> read(const ZipBuilder& pack) { return modpacks::read_modpack_index(write(pack.bytes())); }
};

ZipBuilder with_entries(std::size_t count) {
  ZipBuilder pack = pack_with_index();
  for (std::size_t i = pack.size(); i < count; ++i) pack.folder("overrides/d" + std::to_string(i) + "/");
  return pack;
}

TEST_F(ModpackIndexTest, ArchivesThatDoNotHoldOneValidIndexAreRefusedWithTheirTexts) {
  nlohmann::json v2 = index_json();
  v2["formatVersion"] = 2;
  nlohmann::json capital = index_json();
  capital["game"] = "Minecraft";
  nlohmann::json blank = index_json();
  blank["name"] = "  \t ";
  nlohmann::json no_deps = index_json();
  no_deps.erase("dependencies");

  struct Case {
    const char* what;
    std::function<ZipBuilder()> pack;
    std::string error;  // "" = the index reads
  };
  const Case cases[] = {
      {"10000 entries", [] { return with_entries(10000); }, ""},
      {"10001 entries", [] { return with_entries(10001); }, "모드팩 압축 항목이 안전 한도(10000개)를 초과합니다."},
      {"index in a folder", [] { return ZipBuilder().file("overrides/modrinth.index.json", index_json().dump()); }, kExactlyOne},
      {"index in other letters", [] { return ZipBuilder().file("Modrinth.Index.json", index_json().dump()); }, kExactlyOne},
      {"index twice", [] { return pack_with_index().file("modrinth.index.json", index_json().dump()); }, kExactlyOne},
      {"formatVersion 2", [&] { return pack_with_index(v2); }, kFormat},
      {"game Minecraft", [&] { return pack_with_index(capital); }, kFormat},
      {"blank name", [&] { return pack_with_index(blank); }, "모드팩 이름 또는 버전 정보가 비어 있습니다."},
      {"no dependencies", [&] { return pack_with_index(no_deps); },
       "모드팩 인덱스 형식이 올바르지 않습니다: missing field `dependencies` at line 1 column "},
      {"not JSON", [] { return ZipBuilder().file("modrinth.index.json", "{"); }, "모드팩 인덱스 형식이 올바르지 않습니다: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto index = read(c.pack());
    if (c.error.empty()) {
      ASSERT_TRUE(index.has_value()) << index.error();
      EXPECT_EQ(index->name, "Test Pack");
      EXPECT_EQ(index->dependencies.at("fabric-loader"), "0.15.11");
    } else {
      ASSERT_FALSE(index.has_value());
      EXPECT_EQ(index.error().substr(0, c.error.size()), c.error);
    }
  }
}

TEST_F(ModpackIndexTest, TheIndexMayDeclareSixteenMebibytesAndNotOneByteMore) {
  std::string text = index_json().dump();
  text.resize(modpacks::kModpackIndexLimit, ' ');
  EXPECT_TRUE(read(ZipBuilder().file("modrinth.index.json", text)).has_value());
  text.push_back(' ');
  EXPECT_EQ(read(ZipBuilder().file("modrinth.index.json", text)).error(), "모드팩 인덱스가 안전 크기(16MB)를 초과합니다.");
}

TEST_F(ModpackIndexTest, AnIndexThatUnpacksToMoreThanItDeclaresFailsWhileItIsRead) {
  const std::string text = index_json().dump();
  ZipBuilder pack;
  pack.entry({.name = "modrinth.index.json", .data = text, .declared_size = text.size() - 10});
  EXPECT_EQ(read(pack).error(), "모드팩 인덱스를 읽지 못했습니다: " + storage::zip_inconsistent_text());
}

TEST_F(ModpackIndexTest, MissingFilesAndNonArchivesGetTheOpenAndFormatTexts) {
  EXPECT_TRUE(modpacks::read_modpack_index(root_ / "absent.mrpack").error().starts_with(".mrpack 파일을 열지 못했습니다: "));
  EXPECT_TRUE(modpacks::read_modpack_index(write("")).error().starts_with(".mrpack 압축 형식이 올바르지 않습니다: "));
  EXPECT_TRUE(modpacks::read_modpack_index(write("not a zip at all")).error().starts_with(".mrpack 압축 형식이 올바르지 않습니다: "));
}

// The end record alone decides: an archive whose end record claims 10001 entries is refused
// although its central directory holds one entry and would not even load.
TEST_F(ModpackIndexTest, TheEntryLimitIsReadFromTheEndRecordBeforeTheDirectoryIsLoaded) {
  std::string bytes = pack_with_index().bytes();
  const std::size_t end = bytes.size() - 22;
  for (std::size_t field : {end + 8, end + 10}) {
    bytes[field] = static_cast<char>(10001 & 0xff);
    bytes[field + 1] = static_cast<char>(10001 >> 8);
  }
  EXPECT_EQ(storage::ZipArchive::declared_entry_count_at(write(bytes)), 10001u);
  EXPECT_EQ(modpacks::read_modpack_index(write(bytes)).error(), "모드팩 압축 항목이 안전 한도(10000개)를 초과합니다.");

  // ZIP64 end records carry counts beyond 65535.
  EXPECT_EQ(storage::ZipArchive::declared_entry_count_at(write(with_entries(70000).bytes())), 70000u);
}

TEST(ModpackLoaderTest, ExactlyOneKnownLoaderWithASaneVersionIsTaken) {
  using Deps = std::map<std::string, std::string>;
  constexpr const char* kAmbiguous = "모드팩에서 사용할 로더를 하나로 확정할 수 없습니다.";
  constexpr const char* kBadVersion = "모드팩 로더 버전 정보가 올바르지 않습니다.";
  struct Case {
    Deps deps;
    std::string loader, version, error;
  };
  const Case cases[] = {
      {{{"fabric-loader", "0.15.11"}, {"minecraft", "1.20.1"}}, "fabric", "0.15.11", ""},
      {{{"quilt-loader", "0.26.0"}}, "quilt", "0.26.0", ""},
      {{{"forge", "47.2.0"}}, "forge", "47.2.0", ""},
      {{{"neoforge", "20.4.1"}}, "neoforge", "20.4.1", ""},
      {{{"fabric-loader", " 0.15 "}}, "fabric", " 0.15 ", ""},
      {{{"fabric-loader", std::string(64, '1')}}, "fabric", std::string(64, '1'), ""},
      {{{"fabric-loader", std::string(65, '1')}}, "", "", kBadVersion},
      {{{"fabric-loader", "   "}}, "", "", kBadVersion},
      {{{"fabric-loader", "1"}, {"quilt-loader", "2"}}, "", "", kAmbiguous},
      {{{"minecraft", "1.20.1"}}, "", "", kAmbiguous},
      {{{"Fabric-Loader", "1"}}, "", "", kAmbiguous},
  };
  for (const Case& c : cases) {
    auto loader = modpacks::resolve_modpack_loader(c.deps);
    if (c.error.empty()) {
      ASSERT_TRUE(loader.has_value()) << loader.error();
      EXPECT_EQ(loader->name, c.loader);
      EXPECT_EQ(loader->version, c.version);
    } else {
      EXPECT_EQ(loader.error(), c.error);
    }
  }
}

TEST(ModpackSidesTest, EachFileGetsItsServerSideAndAnUnknownOneStopsAll) {
  auto file = [](std::string path, std::optional<std::optional<std::string>> server) {
    MrpackFile f;
    f.path = std::move(path);
    if (server) f.env = MrpackEnvironment{*server};
    return f;
  };
  using modpacks::ModpackFileSide;
  std::vector<MrpackFile> files = {file("a.jar", std::nullopt), file("b.jar", std::optional<std::string>()),
                                   file("c.jar", "Optional "), file("d.jar", " UNSUPPORTED"), file("e.jar", "required")};
  EXPECT_EQ(modpacks::collect_mrpack_env_sides(files).value(),
            (std::vector<ModpackFileSide>{ModpackFileSide::required, ModpackFileSide::required, ModpackFileSide::optional,
                                          ModpackFileSide::unsupported, ModpackFileSide::required}));

  files.push_back(file("mods/x.jar", " Client"));
  EXPECT_EQ(modpacks::collect_mrpack_env_sides(files).error(),
            "mods/x.jar 파일의 서버 환경 값(client)을 이해할 수 없어 설치를 중단했습니다.");
  files.back() = file("mods/y.jar", "");
  EXPECT_EQ(modpacks::collect_mrpack_env_sides(files).error(),
            "mods/y.jar 파일의 서버 환경 값()을 이해할 수 없어 설치를 중단했습니다.");
}

}  // namespace
