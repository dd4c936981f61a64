/*
 * Checks the three ways a user's own JAR becomes a server's "server.jar": uploaded bytes, a path
 * on disk, and a path named by an environment variable. Tests look at the same places after a
 * call: the JAR itself, the old ones under "backups/jars", and "core.json". Together they pin the
 * order of an install: name and contents are checked first, then the old JAR is backed up, the new
 * one written, and "core.json" written last. Errors are compared by their full text.
 */
#include "commands/core/external_jar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_files.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::ScopedEnv;
using storage_test::write_text;

constexpr const char* kUnsafeName = "JAR 파일 이름이 안전하지 않습니다.";
constexpr const char* kNotJar = "JAR 파일만 사용할 수 있습니다.";
constexpr const char* kNotFound = "선택한 JAR 파일을 찾을 수 없습니다.";
constexpr const char* kNoJavaMarker = "ZIP 파일은 열리지만 Java JAR 구성 요소를 찾지 못했습니다.";
constexpr const char* kNoVariable =
    "외부 JAR 경로가 없습니다. 서버 생성 화면에서 JAR 경로를 입력하세요.";

// The braces choose the vector's range constructor, since the iterators can't turn into byte
// values themselves.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Success gives an empty text, so comparing with an expected message also fails when an install
// succeeds unexpectedly.
std::string error_of(const std::expected<void, std::string>& result) { return result ? "" : result.error(); }

// With the error code passed in, a missing backup folder yields no entries instead of an
// exception, so "no backups" and "no folder" look alike. Directory order is unspecified, so tests
// require a count of one before they read entry 0.
std::vector<fs::path> jar_backups(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "backups" / "jars", ec)) found.push_back(entry.path());
  return found;
}

class ExternalJar : public core_test::TempFolderTest {
 protected:
  // Only names the path. Tests that need the folder create it themselves, which lets the others
  // check whether an install made it.
  fs::path folder() const { return root_ / "server"; }
  ServerInstance server(std::string core = "custom") const { return core_test::server_in(folder(), std::move(core)); }
};

TEST_F(ExternalJar, UploadedBytesBecomeServerJarWhateverTheirName) {
  const std::string jar = core_test::valid_jar();
  ASSERT_TRUE(install_external_jar_bytes(server(), "Server.JAR", bytes_of(jar)));
  EXPECT_EQ(read_text(folder() / "server.jar"), jar);
  // Holds only on a file system that tells upper and lower case apart; elsewhere "Server.JAR"
  // would find the "server.jar" just written.
  EXPECT_FALSE(fs::exists(folder() / "Server.JAR"));
  EXPECT_TRUE(jar_backups(folder()).empty());
  core_test::expect_unmanaged_core_json(folder(), "custom", "Custom Jar", "1.20.1", "custom_jar");
}

TEST_F(ExternalJar, EachUserSuppliedCoreIsDescribedByItsOwnKey) {
  struct Case {
    const char* core;
    const char* display_name;
    const char* install_mode;
  };
  // The last row pins exact matching: "Arclight" with a capital misses the display name of
  // "arclight" and falls back to "Custom Jar", yet its mode stays "external_jar", because only the
  // exact key "custom" gives "custom_jar".
  const Case cases[] = {
      {"arclight", "Arclight", "external_jar"},   {"mohist", "Mohist", "external_jar"},
      {"youer", "Youer", "external_jar"},         {"spongevanilla", "SpongeVanilla", "external_jar"},
      {"custom", "Custom Jar", "custom_jar"},     {"Arclight", "Custom Jar", "external_jar"},
  };
  // The rows share one folder, so from the second row on each install must also replace the JAR
  // and "core.json" of the row before.
  for (const Case& c : cases) {
    ASSERT_TRUE(install_external_jar_bytes(server(c.core), "core.jar", bytes_of(core_test::valid_jar()))) << c.core;
    core_test::expect_unmanaged_core_json(folder(), c.core, c.display_name, "1.20.1", c.install_mode);
  }
}

TEST_F(ExternalJar, RefusedUploadsWriteNothingNotEvenTheFolder) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const std::string jar = core_test::valid_jar();
  // The rows with a bad name carry a valid JAR, so only the name can cause the refusal; the last
  // two have a good name and bad contents. The empty name and ".." lack the extension too but
  // expect the unsafe-name text, so that check has to come before the one for ".jar".
  const Case cases[] = {
      {"core.zip", jar, kNotJar},
      {"core.jar.txt", jar, kNotJar},
      {"", jar, kUnsafeName},
      {"mods\\core.jar", jar, kUnsafeName},
      {"mods/core.jar", jar, kUnsafeName},
      {"../core.jar", jar, kUnsafeName},
      {"..", jar, kUnsafeName},
      {"C:core.jar", jar, kUnsafeName},
      {"core.jar", testing_support::ZipBuilder().file("readme.txt", "no Java here").bytes(), kNoJavaMarker},
      {"core.jar", "not an archive at all", "JAR ZIP 구조를 읽지 못했습니다: Not a zip archive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(install_external_jar_bytes(server(), c.name, bytes_of(c.bytes))), c.error) << c.name;
    // No row creates the folder, so this one check covers the JAR, the backups and "core.json"
    // together.
    EXPECT_FALSE(fs::exists(folder())) << c.name;
  }
}

TEST_F(ExternalJar, AReplacedServerJarIsKeptInTheBackups) {
  ASSERT_TRUE(install_external_jar_bytes(server(), "first.jar", bytes_of(core_test::valid_jar("first"))));
  ASSERT_TRUE(install_external_jar_bytes(server(), "second.jar", bytes_of(core_test::valid_jar("second"))));
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("second"));
  const auto backups = jar_backups(folder());
  ASSERT_EQ(backups.size(), 1u);
  // Checks only the shape of the name: eight digits, a dash, six digits, then "-server.jar".
  EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(\d{8}-\d{6}-server\.jar)")))
      << backups[0];
  EXPECT_EQ(read_text(backups[0]), core_test::valid_jar("first"));
}

TEST_F(ExternalJar, AJarOnDiskIsCopiedIntoAnExistingFolder) {
  const fs::path source = root_ / "downloads" / "mohist-1.20.1.jar";
  write_text(source, core_test::valid_jar("disk"));

  // The folder is not made here.
  EXPECT_EQ(error_of(install_external_jar_path(server("mohist"), source.string())), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(folder()));

  fs::create_directories(folder());
  write_text(folder() / "server.jar", core_test::valid_jar("old"));
  ASSERT_TRUE(install_external_jar_path(server("mohist"), source.string()));
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("disk"));
  // The source must still be there with its contents: it is copied, not moved.
  EXPECT_EQ(read_text(source), core_test::valid_jar("disk"));
  ASSERT_EQ(jar_backups(folder()).size(), 1u);
  EXPECT_EQ(read_text(jar_backups(folder())[0]), core_test::valid_jar("old"));
  core_test::expect_unmanaged_core_json(folder(), "mohist", "Mohist", "1.20.1", "external_jar");
}

TEST_F(ExternalJar, AJarOnDiskIsCheckedBeforeAnythingIsTouched) {
  fs::create_directories(folder());
  write_text(folder() / "server.jar", core_test::valid_jar("old"));
  write_text(root_ / "plain.jar", testing_support::ZipBuilder().file("a.txt", "a").bytes());
  fs::create_directories(root_ / "folder.jar");
  // "folder.jar" exists and has the right ending but is a directory, so existence alone isn't
  // enough. "plain.jar" is a readable ZIP without Java parts, and gets the same text as such an
  // upload.
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {(root_ / "missing.jar").string(), kNotFound},
      {(root_ / "folder.jar").string(), kNotFound},
      {"", kNotFound},
      {(root_ / "plain.jar").string(), kNoJavaMarker},
      // Used exactly as sent: blanks around a real path are part of the name.
      {" " + (root_ / "plain.jar").string(), kNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(install_external_jar_path(server(), c.path)), c.error) << c.path;
    EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("old")) << c.path;
    EXPECT_TRUE(jar_backups(folder()).empty()) << c.path;
    EXPECT_FALSE(fs::exists(folder() / "core.json")) << c.path;
  }
}

TEST_F(ExternalJar, TheServersOwnJarGivenAsThePathStaysWhole) {
  fs::create_directories(folder());
  write_text(folder() / "server.jar", core_test::valid_jar("own"));
  // Source and target are one file here. Moving the old JAR to the backups before its bytes are
  // secured, or emptying the target first, would lose the only copy.
  ASSERT_TRUE(install_external_jar_path(server(), (folder() / "server.jar").string()));
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("own"));
  ASSERT_EQ(jar_backups(folder()).size(), 1u);
  core_test::expect_unmanaged_core_json(folder(), "custom", "Custom Jar", "1.20.1", "custom_jar");
}

// An adopted folder whose "server.jar" is a link to a file of the user's: the link is kept as the
// link in the backup and replaced, never written through, by uploaded bytes and by a JAR on disk.
TEST_F(ExternalJar, ALinkedServerJarIsReplacedNotWrittenThrough) {
  const fs::path outside = root_ / "outside" / "tool.jar";
  const fs::path source = root_ / "downloads" / "picked.jar";
  write_text(source, core_test::valid_jar("disk"));
  for (const bool from_disk : {false, true}) {
    SCOPED_TRACE(from_disk ? "a JAR on disk" : "uploaded bytes");
    // Removes the link left by a failed pass or the JAR of the first one; remove_all deletes a
    // link itself and doesn't follow it.
    fs::remove_all(folder());
    fs::create_directories(folder());
    write_text(outside, "the user's own file");
    fs::create_symlink(outside, folder() / "server.jar");
    if (from_disk) {
      ASSERT_TRUE(install_external_jar_path(server(), source.string()));
    } else {
      ASSERT_TRUE(install_external_jar_bytes(server(), "a.jar", bytes_of(core_test::valid_jar("new"))));
    }
    EXPECT_EQ(read_text(outside), "the user's own file");
    // Needed beside the next check, since reading "server.jar" through a link would show the new
    // bytes as well.
    EXPECT_FALSE(fs::is_symlink(folder() / "server.jar"));
    EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar(from_disk ? "disk" : "new"));
    ASSERT_EQ(jar_backups(folder()).size(), 1u);
    // read_symlink throws if the backup is a regular file, so a backup that copied the target's
    // contents fails here.
    EXPECT_EQ(fs::read_symlink(jar_backups(folder())[0]), outside);
  }
}

TEST_F(ExternalJar, TheEnvironmentNamesTheJarOfAReinstall) {
  fs::create_directories(folder());
  const fs::path source = root_ / "arclight.jar";
  write_text(source, core_test::valid_jar("env"));
  {
    ScopedEnv unset(kExternalJarVariable, std::nullopt);
    EXPECT_EQ(error_of(use_external_core_jar(server("arclight"))), kNoVariable);
  }
  {
    // The byte 0xFF never occurs in valid UTF-8, and such a value is answered like an unset
    // variable.
    ScopedEnv not_unicode(kExternalJarVariable, (root_ / "\xFF.jar").string());
    EXPECT_EQ(error_of(use_external_core_jar(server("arclight"))), kNoVariable);
  }
  {
    // Set but empty counts as a path, one that leads to no file, so the error differs from that of
    // an unset variable.
    ScopedEnv empty(kExternalJarVariable, "");
    EXPECT_EQ(error_of(use_external_core_jar(server("arclight"))), kNotFound);
  }
  {
    // The trailing blank isn't trimmed, so the path names another file than the one that exists.
    ScopedEnv blanks(kExternalJarVariable, source.string() + " ");
    EXPECT_EQ(error_of(use_external_core_jar(server("arclight"))), kNotFound);
  }
  EXPECT_FALSE(fs::exists(folder() / "server.jar"));
  {
    ScopedEnv set(kExternalJarVariable, source.string());
    ASSERT_TRUE(use_external_core_jar(server("arclight")));
  }
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("env"));
  core_test::expect_unmanaged_core_json(folder(), "arclight", "Arclight", "1.20.1", "external_jar");
}

TEST_F(ExternalJar, FailuresAfterTheChecksAreTheFileSystemsAndUndoNothing) {
  // No backup can be made: the old JAR stays and no new one is written.
  fs::create_directories(folder());
  write_text(folder() / "server.jar", core_test::valid_jar("old"));
  // A plain file with this name makes it impossible to create "backups/jars" below it.
  write_text(folder() / "backups", "a file where the folder belongs");
  EXPECT_EQ(error_of(install_external_jar_bytes(server(), "a.jar", bytes_of(core_test::valid_jar("new")))),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("old"));
  // Clears the way for the second half, where the backup has to succeed and only "core.json"
  // fails.
  fs::remove(folder() / "backups");

  // "core.json" cannot be written: the new JAR and the backup stay.
  fs::create_directories(folder() / "core.json");
  EXPECT_EQ(error_of(install_external_jar_bytes(server(), "a.jar", bytes_of(core_test::valid_jar("new")))),
            "Is a directory (os error 21)");
  EXPECT_EQ(read_text(folder() / "server.jar"), core_test::valid_jar("new"));
  // Exactly one: the attempt above, which failed at its backup, added none.
  ASSERT_EQ(jar_backups(folder()).size(), 1u);
  EXPECT_EQ(read_text(jar_backups(folder())[0]), core_test::valid_jar("old"));
}

}  // namespace
}  // namespace core
