#include "commands/storage/jar_inspection.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>

#include "commands/storage/zip_reader.h"
#include "platform/folder_handle.h"
#include "special_files.h"
#include "support/run_program.h"
#include "support/zip_builder.h"

namespace storage {
namespace {

using testing_support::ZipBuilder;
using testing_support::ZipEntry;
using testing_support::ZipMethod;

constexpr const char* kPass = "";
constexpr const char* kNoEntries = "JAR 압축 파일에 항목이 없습니다.";
constexpr const char* kTooMany = "JAR 압축 파일의 항목 수가 안전 한도를 초과합니다.";
constexpr const char* kNotJava = "ZIP 파일은 열리지만 Java JAR 구성 요소를 찾지 못했습니다.";
constexpr const char* kUnsafe = "JAR 안에 안전하지 않은 경로가 포함되어 있습니다.";
constexpr const char* kOverLimit = "JAR 압축 해제 크기가 안전 한도(2GB)를 초과합니다.";
constexpr const char* kBadCrc = "JAR 항목 데이터 검증에 실패했습니다: CRC error";
constexpr const char* kInconsistent = "JAR 항목 데이터 검증에 실패했습니다: Zip archive inconsistent";
constexpr const char* kNotZip = "JAR ZIP 구조를 읽지 못했습니다: Not a zip archive";

std::string text_of(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

// A deflate stream that unpacks to `gib` GiB of zeros in a few MB, made from one flushed block
// repeated, so the test never has to pack the zeros themselves.
std::string zeros_stream(int gib) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string block(deflateBound(&z, zeros.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_SYNC_FLUSH);
  block.resize(z.total_out);
  deflateEnd(&z);
  std::string stream;
  stream.reserve(block.size() * 1024 * gib + 2);
  for (int i = 0; i < 1024 * gib; ++i) stream += block;
  stream += std::string("\x03\x00", 2);  // a final, empty block
  return stream;
}

struct ArchiveCase {
  const char* label;
  std::function<ZipBuilder()> build;
  const char* expected;  // kPass or the exact error text
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.label; }

ZipBuilder one(std::string name, std::string data = "x") { return ZipBuilder().file(std::move(name), std::move(data)); }

const ArchiveCase kArchiveCases[] = {
    {"empty archive", [] { return ZipBuilder(); }, kNoEntries},
    {"folders only", [] { return ZipBuilder().folder("META-INF/").folder("com\\"); }, kNotJava},
    {"readme only", [] { return one("readme.txt"); }, kNotJava},
    {"class file in upper case", [] { return one("com/example/Main.CLASS"); }, kPass},
    {"class file at top", [] { return one(".class"); }, kPass},
    {"plugin.yml", [] { return one("plugin.yml"); }, kPass},
    {"paper-plugin.yml", [] { return one("paper-plugin.yml"); }, kPass},
    {"fabric.mod.json", [] { return one("fabric.mod.json"); }, kPass},
    {"velocity-plugin.json", [] { return one("Velocity-Plugin.JSON"); }, kPass},
    {"manifest", [] { return ZipBuilder().folder("META-INF/").file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"); }, kPass},
    {"manifest with backslash", [] { return one("META-INF\\MANIFEST.MF"); }, kPass},
    {"marker names only at the top", [] { return one("docs/plugin.yml").file("sub\\fabric.mod.json", "{}"); }, kNotJava},
    {"stored entries", [] { return ZipBuilder().file("plugin.yml", "name: x\n", ZipMethod::stored).file("empty.txt", "", ZipMethod::stored); }, kPass},
    {"climb after marker", [] { return one("plugin.yml").file("../evil.class", "x"); }, kUnsafe},
    {"climb before marker", [] { return one("../evil.class").file("plugin.yml", "x"); }, kUnsafe},
    {"climb that comes back", [] { return one("a/../Main.class"); }, kPass},
    {"climb past the top inside", [] { return one("a/../../b.class"); }, kUnsafe},
    {"dot components", [] { return one("./a/././/Main.class"); }, kPass},
    {"drive prefix", [] { return one("C:evil.class"); }, kUnsafe},
    {"drive with separator", [] { return one("c:/evil.class"); }, kUnsafe},
    {"root", [] { return one("/a.class"); }, kUnsafe},
    {"backslash root", [] { return one("\\a.class"); }, kUnsafe},
    {"UNC prefix", [] { return one("\\\\server\\share\\a.class"); }, kUnsafe},
    {"backslash climb", [] { return one("a\\..\\..\\a.class"); }, kUnsafe},
    {"colon later in name", [] { return one("ab:c.class"); }, kPass},
    {"bad CRC", [] {
       return one("plugin.yml").entry({.name = "Main.class", .data = "class data", .crc = 0x12345678});
     }, kBadCrc},
    {"bad CRC on a stored entry", [] {
       return one("plugin.yml").entry({.name = "Main.class", .data = "class data", .method = ZipMethod::stored, .crc = 1});
     }, kBadCrc},
    {"bzip2 entry", [] { return ZipBuilder().entry({.name = "Main.class", .method = ZipMethod::bzip2, .packed = "BZh9"}); },
     "JAR 항목 #0을 읽지 못했습니다: Compression method not supported"},
    {"xz entry", [] { return ZipBuilder().entry({.name = "Main.class", .method = ZipMethod::xz, .packed = ""}); },
     "JAR 항목 #0을 읽지 못했습니다: Compression method not supported"},
    {"zstd entry", [] { return ZipBuilder().entry({.name = "Main.class", .method = ZipMethod::zstd, .packed = ""}); },
     "JAR 항목 #0을 읽지 못했습니다: Compression method not supported"},
    {"lzma entry", [] { return ZipBuilder().entry({.name = "Main.class", .method = ZipMethod::lzma, .packed = ""}); },
     "JAR 항목 #0을 읽지 못했습니다: Compression method not supported"},
    {"encrypted entry", [] { return ZipBuilder().entry({.name = "Main.class", .data = "x", .encrypted = true}); },
     "JAR 항목 #0을 읽지 못했습니다: No password provided"},
    {"third entry refused", [] {
       return one("plugin.yml").folder("a/").entry({.name = "a/b.class", .method = ZipMethod::bzip2, .packed = ""});
     }, "JAR 항목 #2을 읽지 못했습니다: Compression method not supported"},
    {"unsafe path after a refused entry", [] {
       return ZipBuilder().entry({.name = "../a.class", .method = ZipMethod::bzip2, .packed = ""});
     }, "JAR 항목 #0을 읽지 못했습니다: Compression method not supported"},
    // Declared sizes are checked before the entry's data is read, so false sizes show the limit: a
    // total of exactly 2 GiB passes (an entry shorter than declared passes its CRC), one byte more
    // is refused.
    {"declared total at the limit", [] {
       return one("plugin.yml", "0123456789").entry({.name = "big.bin", .data = "x", .declared_size = kJarSizeLimit - 10});
     }, kPass},
    {"declared total over the limit", [] {
       return one("plugin.yml", "0123456789").entry({.name = "big.bin", .data = "x", .declared_size = kJarSizeLimit - 9});
     }, kOverLimit},
    {"declared total over the limit in ZIP64 sizes", [] {
       return one("plugin.yml").entry({.name = "big.bin", .data = "x", .declared_size = 5ull << 32});
     }, kOverLimit},
    {"declared total overflows", [] {
       return one("plugin.yml").entry({.name = "big.bin", .data = "x", .declared_size = ~0ull});
     }, "JAR 압축 해제 크기가 안전 한도를 초과합니다."},
    {"stored entry longer than declared", [] {
       return one("plugin.yml").entry({.name = "Main.class", .data = std::string(100, 'x'), .method = ZipMethod::stored, .declared_size = 10});
     }, kInconsistent},
    // Unpacks to 3 GiB while declaring 1 KiB: refused as soon as it passes its declared size
    // (libzip alone would unpack all of it and then report the CRC).
    {"deflate entry far longer than declared", [] {
       return one("plugin.yml").entry({.name = "Main.class", .method = ZipMethod::deflate, .crc = 0, .declared_size = 1024, .packed = zeros_stream(3)});
     }, kInconsistent},
};

// Each test writes into a temporary folder of its own, removed after it.
class InTempFolder : public testing::Test {
 protected:
  void SetUp() override { folder_ = testing_support::make_temp_dir("quellorin-jar-test"); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path folder_;
};

class JarInspection : public InTempFolder, public testing::WithParamInterface<ArchiveCase> {};

TEST_P(JarInspection, BytesAndFileGiveTheSameVerdict) {
  const std::string archive = GetParam().build().bytes();
  EXPECT_EQ(text_of(inspect_jar_bytes(archive)), GetParam().expected);

  const auto path = folder_ / "case.jar";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  }
  EXPECT_EQ(text_of(inspect_picked_jar(path)), GetParam().expected);
  // Opened below the held folder, read at offsets (libzip through the same reads).
  const auto folder = platform::FolderHandle::open(folder_).value();
  EXPECT_EQ(text_of(inspect_jar_file(folder, "case.jar")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Archives, JarInspection, testing::ValuesIn(kArchiveCases),
                         [](const testing::TestParamInfo<ArchiveCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

TEST(JarInspectionBytes, RefusesWhatIsNoZip) {
  EXPECT_EQ(text_of(inspect_jar_bytes(std::string_view("plain text, not an archive"))), kNotZip);
  EXPECT_EQ(text_of(inspect_jar_bytes(std::string_view())), kNotZip);
}

// libzip takes from a local header only the lengths that lead to the data: damaged lengths show
// up when the data is read, a header outside the archive when the entry is opened.
TEST(JarInspectionBytes, DamagedLocalHeader) {
  const std::string archive = one("plugin.yml").file("Main.class", "class data").bytes();
  const std::size_t local = archive.find("PK\x03\x04", 4);
  const std::size_t central = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 4);
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);

  std::string damaged = archive;
  damaged[local + 26] = 40;  // name length
  EXPECT_EQ(text_of(inspect_jar_bytes(damaged)), "JAR 항목 데이터 검증에 실패했습니다: Zlib error: data error");

  damaged = archive;
  damaged[central + 45] = 0x7f;  // local header offset
  const std::string text = text_of(inspect_jar_bytes(damaged));
  EXPECT_TRUE(text.starts_with("JAR 항목 #1을 읽지 못했습니다: ")) << text;
}

TEST(JarInspectionBytes, EntryCountLimit) {
  ZipBuilder at_limit;
  at_limit.file("plugin.yml", "x", ZipMethod::stored);
  while (at_limit.size() < kJarEntryLimit) at_limit.folder("d/");
  EXPECT_EQ(text_of(inspect_jar_bytes(at_limit.bytes())), kPass);
  at_limit.folder("d/");
  EXPECT_EQ(text_of(inspect_jar_bytes(at_limit.bytes())), kTooMany);
}

using JarInspectionFile = InTempFolder;

TEST_F(JarInspectionFile, WhatIsNoFileIsNotFound) {
  const auto jar = one("plugin.yml").write(folder_ / "real.jar");
  std::filesystem::create_directory(folder_ / "folder.jar");
  std::filesystem::create_symlink(jar, folder_ / "link.jar");
  std::filesystem::create_symlink(folder_ / "folder.jar", folder_ / "folder-link.jar");
  std::filesystem::create_symlink(folder_ / "gone.jar", folder_ / "dangling.jar");

  EXPECT_EQ(text_of(inspect_picked_jar(jar)), kPass);
  EXPECT_EQ(text_of(inspect_picked_jar(folder_ / "link.jar")), kPass);
  for (const char* name : {"folder.jar", "folder-link.jar", "dangling.jar", "gone.jar"}) {
    EXPECT_EQ(text_of(inspect_picked_jar(folder_ / name)), "선택한 JAR 파일을 찾을 수 없습니다.") << name;
  }
}

// A server's JAR below its held folder: a link is refused and so is a FIFO (before anything could
// wait on it), each named; no file there is not found.
TEST_F(JarInspectionFile, AHeldFoldersJarIsReadAsNoLinkOrSpecialFile) {
  const auto jar = one("plugin.yml").write(folder_ / "real.jar");
  std::filesystem::create_symlink(jar, folder_ / "link.jar");
  ASSERT_TRUE(storage_test::make_special_file(storage_test::SpecialFile::fifo, folder_ / "fifo.jar"));
  const auto folder = platform::FolderHandle::open(folder_).value();
  EXPECT_EQ(text_of(inspect_jar_file(folder, "real.jar")), kPass);
  EXPECT_EQ(text_of(inspect_jar_file(folder, "link.jar")), "링크는 따라가지 않습니다: " + (folder_ / "link.jar").string());
  EXPECT_EQ(text_of(inspect_jar_file(folder, "fifo.jar")),
            "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: " + (folder_ / "fifo.jar").string());
  EXPECT_EQ(text_of(inspect_jar_file(folder, "gone.jar")), "선택한 JAR 파일을 찾을 수 없습니다.");
  // The end record's count, read from the opened file as from the path.
  auto opened = folder.open_file("real.jar");
  ASSERT_TRUE(opened);
  const auto declared = ZipArchive::declared_entry_count(*opened);
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared, ZipArchive::declared_entry_count_at(jar));
}

TEST_F(JarInspectionFile, LeavesTheFileAsItWas) {
  const std::string archive = one("../evil.class").bytes();
  const auto path = folder_ / "evil.jar";
  one("../evil.class").write(path);
  EXPECT_EQ(text_of(inspect_picked_jar(path)), kUnsafe);
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, archive);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// A large archive is checked by several threads at once; the failure reported is still the one an
// entry-by-entry check meets first, whichever thread finds which.
TEST_F(JarInspectionFile, LargeArchiveReportsTheFirstFailure) {
  struct Fault {
    int index;
    ZipEntry entry;
  };
  auto large = [](std::vector<Fault> faults) {
    std::mt19937 random(7);
    ZipBuilder builder;
    builder.file("plugin.yml", "name: x\n");
    for (int i = 1; i < 400; ++i) {
      auto fault = std::find_if(faults.begin(), faults.end(), [&](const Fault& f) { return f.index == i; });
      if (fault != faults.end()) {
        builder.entry(fault->entry);
        continue;
      }
      std::string data(16 * 1024, '\0');
      for (char& c : data) c = static_cast<char>(random());
      builder.file("lib/part" + std::to_string(i) + ".bin", std::move(data), ZipMethod::stored);
    }
    return builder.bytes();
  };
  const ZipEntry bad_crc{.name = "late.class", .data = "class data", .crc = 0x12345678};
  const ZipEntry unsafe{.name = "../evil.class", .data = "x"};
  const ZipEntry bzip2{.name = "b.class", .method = ZipMethod::bzip2, .packed = "BZh9"};
  const struct {
    std::vector<Fault> faults;
    std::string expected;
  } cases[] = {
      {{}, kPass},
      {{{350, bad_crc}}, kBadCrc},
      {{{300, bad_crc}, {380, unsafe}}, kBadCrc},
      {{{200, unsafe}, {390, bad_crc}}, kUnsafe},
      {{{100, bad_crc}, {101, bzip2}}, kBadCrc},
      {{{120, bzip2}, {310, bad_crc}}, "JAR 항목 #120을 읽지 못했습니다: Compression method not supported"},
  };
  for (const auto& c : cases) {
    const std::string archive = large(c.faults);
    ASSERT_GT(archive.size(), 6u << 20);
    EXPECT_EQ(text_of(inspect_jar_bytes(archive)), c.expected);
    const auto path = folder_ / "large.jar";
    testing_support::write_file(path, archive);
    EXPECT_EQ(text_of(inspect_picked_jar(path)), c.expected);
    // Written piece by piece while a prescan follows, all of it or only its first half: the same
    // verdict, and the same first failure.
    // Both by path and as a file of a held folder.
    const auto folder = platform::FolderHandle::open(folder_).value();
    for (const bool held : {false, true}) {
      for (const std::size_t followed : {archive.size(), archive.size() / 2}) {
        std::filesystem::remove(path);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::optional<JarPrescan> prescan;
        if (held) prescan.emplace(folder, "large.jar");
        else prescan.emplace(path);
        for (std::size_t at = 0; at < archive.size(); at += 64 * 1024) {
          const std::size_t n = std::min<std::size_t>(64 * 1024, archive.size() - at);
          ASSERT_EQ(std::fwrite(archive.data() + at, 1, n, file), n);
          if (at + n <= followed) prescan->written(at + n);
        }
        std::fclose(file);
        const auto verdict = held ? inspect_jar_file(folder, "large.jar", &*prescan) : inspect_picked_jar(path, &*prescan);
        EXPECT_EQ(text_of(verdict), c.expected) << followed << (held ? " held" : " by path");
      }
    }
  }
}

// A large archive laid out the plain way is checked without libzip; changed so that libzip would
// read it otherwise (a name it converts, a flag, a second end record, a count that does not fit),
// it goes through libzip. Either way the verdict and its text are libzip's own, as a file too.
TEST_F(JarInspectionFile, APlainArchiveGetsTheVerdictLibzipGives) {
  auto large = [](std::vector<ZipEntry> last) {
    std::mt19937 random(11);
    ZipBuilder builder;
    builder.file("plugin.yml", "name: x\n");
    for (int i = 1; i < 400; ++i) {
      std::string data(16 * 1024, '\0');
      for (char& c : data) c = static_cast<char>(random());
      builder.file("lib/part" + std::to_string(i) + ".bin", std::move(data), ZipMethod::stored);
    }
    for (auto& entry : last) builder.entry(std::move(entry));
    return builder.bytes();
  };
  // Where the directory's record of `name` begins.
  auto central = [](const std::string& archive, const std::string& name) {
    const std::size_t at = archive.rfind(name);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(archive.compare(at - 46, 4, "PK\x01\x02"), 0);
    return at - 46;
  };
  // An end record of an empty archive, as the data of the last entry, in the file's last 64 KiB.
  const std::string empty_end("PK\x05\x06" + std::string(18, '\0'), 22);
  const struct {
    const char* label;
    std::function<std::string()> make;
    std::optional<std::string> expected;
  } cases[] = {
      {"as written", [&] { return large({}); }, kPass},
      {"a late bad CRC", [&] { return large({{.name = "late.class", .data = "class data", .crc = 0x12345678}}); }, kBadCrc},
      {"a late unsafe name", [&] { return large({{.name = "../late.class", .data = "x"}}); }, kUnsafe},
      {"a late bzip2 entry", [&] { return large({{.name = "b.class", .method = ZipMethod::bzip2, .packed = "BZh9"}}); },
       "JAR 항목 #400을 읽지 못했습니다: Compression method not supported"},
      // Marked as UTF-8, as the builder marks every name: libzip refuses the archive for it.
      {"a name past ASCII that is no UTF-8", [&] {
         std::string archive = large({});
         for (std::size_t at = archive.find("lib/part77.bin"); at != std::string::npos; at = archive.find("lib/part77.bin", at)) {
           archive[at + 8] = '\x80';
         }
         return archive;
       }, "JAR ZIP 구조를 읽지 못했습니다: Zip archive inconsistent"},
      // Without the mark libzip reads it as CP437 and hands it on as UTF-8.
      {"a name past ASCII in CP437", [&] {
         std::string archive = large({});
         const std::size_t local = archive.find("lib/part77.bin");
         const std::size_t record = central(archive, "lib/part77.bin");
         for (std::size_t flags : {local - 30 + 6, record + 8}) archive[flags + 1] &= ~0x08;
         archive[local + 8] = '\x80';
         archive[record + 46 + 8] = '\x80';
         return archive;
       }, kPass},
      {"a name holding a NUL", [&] { return large({{.name = std::string("late\0.class", 11), .data = "x"}}); }, std::nullopt},
      {"the encryption flag in the directory only", [&] {
         std::string archive = large({});
         archive[central(archive, "lib/part9.bin") + 8] |= 0x01;
         return archive;
       }, "JAR 항목 #9을 읽지 못했습니다: No password provided"},
      {"a second end record before the directory", [&] {
         return large({{.name = "end.bin", .data = empty_end, .method = ZipMethod::stored}});
       }, kPass},
      {"an end record that counts one entry less", [&] {
         std::string archive = large({});
         const std::size_t end = archive.rfind("PK\x05\x06");
         archive[end + 8] = static_cast<char>(archive[end + 8] - 1);
         archive[end + 10] = static_cast<char>(archive[end + 10] - 1);
         return archive;
       }, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string archive = c.make();
    ASSERT_GT(archive.size(), 6u << 20) << c.label;
    const std::string through_libzip =
        text_of(inspect_jar_bytes_through_libzip(std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size())));
    // None: whatever libzip says (how it reads a NUL in a name, its wording of an inconsistency).
    if (c.expected) {
      EXPECT_EQ(through_libzip, *c.expected) << c.label;
    }
    EXPECT_EQ(text_of(inspect_jar_bytes(archive)), through_libzip) << c.label;
    const auto path = folder_ / "large.jar";
    testing_support::write_file(path, archive);
    EXPECT_EQ(text_of(inspect_picked_jar(path)), through_libzip) << c.label;
  }
}

struct NameCase {
  const char* name;
  const char* expected;  // the name returned, or the error text
};

TEST(RequireJarFileName, Cases) {
  constexpr const char* kNameUnsafe = "JAR 파일 이름이 안전하지 않습니다.";
  constexpr const char* kNotJar = "JAR 파일만 사용할 수 있습니다.";
  const NameCase cases[] = {
      {"Server.JAR", "Server.JAR"},
      {"paper-1.21.jar", "paper-1.21.jar"},
      {"x.Jar", "x.Jar"},
      {" spaced .jar", " spaced .jar"},
      {"a.jar/", "a.jar"},
      {"a.jar\\.", "a.jar"},
      {".jar", ".jar"},
      {"server.zip", kNotJar},
      {"jar", kNotJar},
      {"a.jar ", kNotJar},
      {"plugins/x.jar", kNameUnsafe},
      {"..\\x.jar", kNameUnsafe},
      {"C:x.jar", kNameUnsafe},
      {"C:", kNameUnsafe},
      {"/x.jar", kNameUnsafe},
      {"\\\\server\\share\\x.jar", kNameUnsafe},
      {"./x.jar", kNameUnsafe},
      {".", kNameUnsafe},
      {"..", kNameUnsafe},
      {"", kNameUnsafe},
      {"\xff.jar", "JAR 파일 이름을 읽지 못했습니다."},
  };
  for (const NameCase& c : cases) {
    const auto result = require_jar_file_name(c.name);
    EXPECT_EQ(result ? *result : result.error(), c.expected) << '"' << c.name << '"';
  }
  // A NUL would cut the name short when the file is opened here.
  const auto nul = require_jar_file_name(std::string_view("server.properties\0.jar", 22));
  EXPECT_EQ(nul ? *nul : nul.error(), kNameUnsafe);
}

TEST(PlainFileName, UsesTheLabel) {
  EXPECT_EQ(plain_file_name("world", "월드").value_or(""), "world");
  EXPECT_EQ(plain_file_name("a/b", "월드").error(), "월드 이름이 안전하지 않습니다.");
  EXPECT_EQ(plain_file_name("\xc3", "월드").error(), "월드 이름을 읽지 못했습니다.");
  EXPECT_EQ(jar_size_limit_error(), "JAR 압축 해제 크기가 안전 한도를 초과합니다.");
}

}  // namespace
}  // namespace storage
