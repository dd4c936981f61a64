/*
 * Checks how the Java for a server is worked out: which major version a server needs, what a
 * `-version` reply says, how installations are ranked and sorted, and which ones a search of the
 * machine finds. The parsing and ordering functions are run on plain tables of input and expected
 * result. The search tests instead build a temporary tree of shell scripts that act as Java
 * programs, and point PATH into it because the search also tries the bare name "java". The last
 * test runs the real `java` from PATH and needs an OpenJDK 17 there.
 */
#include "commands/server/java.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/record.h"
#include "support/fake_server.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

// The step from 17 to 21 lies between two patch releases, 1.20.4 and 1.20.5. A part with a suffix
// does not count as its leading number: "1.20.5-pre1" gives 17 as "1.20" does, and "1.21-rc1"
// gives 8 as "abc" does. A part too large for the number type also ends in 8, while a leading plus
// sign is accepted.
TEST(RequiredJavaMajor, MinecraftVersions) {
  std::pair<const char*, std::uint32_t> cases[] = {
      {"1.21.4", 21}, {"1.21", 21},  {"1.20.5", 21}, {"1.20.4", 17}, {"1.20", 17},         {"1.18", 17},
      {"1.17.1", 16}, {"1.16.5", 8}, {"26.1", 25},   {"30", 25},     {"25.0", 8},          {"2.0", 8},
      {"", 8},        {"abc", 8},    {"+1.+21", 21}, {"1.20.5-pre1", 17}, {"1.21-rc1", 8}, {"1.99999999999.1", 8},
  };
  for (auto [version, major] : cases) EXPECT_EQ(server::required_java_major(version), major) << version;
}

// A game server's Java follows its Minecraft version, with the launch check's newer bound; a
// proxy's follows the proxy's own version (which reads like no Minecraft version it names), with none.
TEST(ServerJavaRequirement, ByCoreAndItsOwnVersion) {
  using R = server::JavaRequirement;
  // `need` holds the lowest major version and then the newest one allowed, with nullopt for no
  // upper bound: paper 1.20.4 takes 17 up to 21. The velocity rows sit on both sides of its steps,
  // 3.2.0 with 11 against 3.3.0 with 17, and 3.4.0-SNAPSHOT with 17 against 3.5.0 with 21.
  struct Case {
    const char* core;
    const char* version;
    R need;
  } cases[] = {
      {"paper", "1.20.4", {17, 21}},
      {"fabric", "1.16.5", {8, 17}},
      {"purpur", "26.1", {25, std::nullopt}},
      {"", "1.21.4", {21, 25}},            // an unknown core is a game server's
      {"velocity", "3.3.0", {17, std::nullopt}},  // not "Minecraft 3.3.0", which needed 8 and refused 21
      {"velocity", "3.4.0-SNAPSHOT", {17, std::nullopt}},
      {"velocity", "3.2.0", {11, std::nullopt}},
      {"velocity", "3.0.0", {11, std::nullopt}},
      {"velocity", "3.5.0", {21, std::nullopt}},
      {"velocity", "4.3.0", {21, std::nullopt}},
      {"velocity", "1.1.9", {8, std::nullopt}},
      {"velocity", "", {8, std::nullopt}},
      {"waterfall", "1.20.4", {8, std::nullopt}},  // its own version reads like Minecraft's; it runs on 8
      {"waterfall", "1.21", {8, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.core) + " " + c.version);
    const R found = server::server_java_requirement(c.core, c.version);
    EXPECT_EQ(found.major, c.need.major);
    EXPECT_EQ(found.newest, c.need.newest);
  }
}

// The version is the first non-empty quoted text, taken from `err` and from `out` only when `err`
// has none. A leading "1." makes the second part the major version, so "1.8.0_392" gives 8. Vendor
// names match by case, and Temurin wins over OpenJDK when the text has both.
TEST(ParseJavaVersionOutput, VersionMajorVendor) {
  struct Case {
    std::string err, out;
    std::optional<std::string> version;
    // Zero stands for a version whose major part cannot be read, such as "21-ea"; the installation
    // is still returned.
    std::uint32_t major = 0;
    std::optional<std::string> vendor;
  } cases[] = {
      {"openjdk version \"1.8.0_392\"\nOpenJDK Runtime Environment (Temurin)(build 1.8.0_392-b08)", "", "1.8.0_392", 8,
       "Temurin"},
      {"java version \"21.0.2\" 2024-01-16 LTS\nJava(TM) SE Runtime Environment Oracle", "", "21.0.2", 21, "Oracle"},
      {"openjdk version \"21-ea\"", "", "21-ea", 0},
      {"openjdk version \"1.\" OpenJDK", "", "1.", 8, "OpenJDK"},
      {"no quotes at all", "also none", std::nullopt},
      {"\"\" x \"17\"", "", " x ", 0},  // a match needs one character inside, so it starts at the second quote
      {"nothing quoted here", "Zulu21.32+17-CA \"17.0.9\"", "17.0.9", 17, "Zulu"},
      {"temurin \"11.0.2\" lower-case names", "", "11.0.2", 11, std::nullopt},
      {"bad \xff bytes \"17\"", "", "17", 17},
  };
  for (const auto& c : cases) {
    auto java = server::parse_java_version_output("/x/bin/java", c.err, c.out);
    ASSERT_EQ(java.has_value(), c.version.has_value()) << c.err;
    // Without a version there is no installation to compare, and dereferencing either optional
    // below would be undefined.
    if (!java) continue;
    EXPECT_EQ(java->path, "/x/bin/java");
    EXPECT_EQ(java->version, *c.version) << c.err;
    EXPECT_EQ(java->majorVersion, c.major) << c.err;
    EXPECT_EQ(java->vendor, c.vendor) << c.err;
    // The bound is 21 itself, so 17 is not recommended, and neither is an unreadable version with
    // major 0.
    EXPECT_EQ(java->recommended, c.major >= 21) << c.err;
  }
}

// Higher major versions come first; equal ones are ordered by path, comparing characters by code,
// so upper case sorts before lower case.
TEST(JavaOrder, JavaInstallationsNewestMajorThenPath) {
  auto java = [](std::uint32_t major, std::string path) {
    JavaInstallation j;
    j.majorVersion = major;
    j.path = std::move(path);
    return j;
  };
  std::vector<JavaInstallation> v{java(17, "C:\\Zulu\\bin\\java.exe"), java(21, "/opt/jdk21/bin/java"),
                                  java(17, "C:\\jdk\\bin\\java.exe")};
  server::sort_java_installations(v);
  EXPECT_EQ(v[0].majorVersion, 21u);
  EXPECT_EQ(v[1].path, "C:\\Zulu\\bin\\java.exe");  // 'Z' is smaller than 'j'
  EXPECT_EQ(v[2].path, "C:\\jdk\\bin\\java.exe");
}

// A smaller rank is preferred. The bare name and a `java` directly in /bin or /usr/bin count as
// shims, and the comparison minds case, so /usr/bin/Java does not.
TEST(JavaCandidateRank, ShimsLast) {
  // The braces fill the first field of JavaInstallation, so this relies on `path` being declared
  // first.
  auto rank = [](std::string path) { return server::java_candidate_rank(JavaInstallation{std::move(path)}); };
  EXPECT_TRUE(rank("java").shim);
  EXPECT_TRUE(rank("/usr/bin/java").shim);
  EXPECT_TRUE(rank("/bin/java").shim);
  EXPECT_FALSE(rank("/usr/bin/Java").shim);
  EXPECT_FALSE(rank("/usr/lib/jvm/java-21/bin/java").shim);
  EXPECT_LT(rank("/usr/lib/jvm/java-21/bin/java"), rank("java"));
  EXPECT_LT(rank("/opt/jdk/bin/java"), rank("/usr/lib/jvm/jdk/bin/java"));
}

// Fake Java programs that answer "-version" with the text they are given.
class JavaSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected paths are built from root_ and compared as text, so links in the temporary folder's
    // own path are resolved up front.
    root_ = fs::canonical(testing_support::make_temp_dir("quellorin-java-"));
    // The folder "empty" is not created, so the bare name "java" finds nothing until a test sets
    // PATH itself.
    path_.emplace("PATH", (root_ / "empty").string());
  }
  void TearDown() override {
    // The PATH override ends before the folder it points into is removed.
    path_.reset();
    fs::remove_all(root_);
  }
  // Writes a script that prints the version line to stderr and "OpenJDK" to stdout, so the vendor
  // in the results comes from the second stream. The version lands inside single quotes in the
  // shell and must not contain one. Without the execute permission the script could not be run.
  std::string java_at(const fs::path& file, const std::string& version) {
    testing_support::write_file(file, "#!/bin/sh\necho 'openjdk version \"" + version + "\"' >&2\necho OpenJDK\n");
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  fs::path root_;
  std::optional<testing_support::ScopedEnv> path_;
};

TEST_F(JavaSearchTest, FindsProbesOnceAndSorts) {
  server::JavaSearchPlaces nothing;
  // An empty PATH entry and a missing vendor folder must give no result and no failure.
  nothing.path_entries = {(root_ / "empty").string(), ""};
  nothing.vendor_folders = {{root_ / "missing", ""}};
  EXPECT_TRUE(server::detect_java_versions(nothing).empty());

  java_at(root_ / "path-a" / "java", "17.0.2");
  java_at(root_ / "jvm" / "jdk-21" / "bin" / "java", "21.0.1");
  java_at(root_ / "jvm" / "b-jdk-21" / "bin" / "java", "21.0.3");
  java_at(root_ / "jvm" / "old" / "bin" / "java", "1.8.0_392");
  testing_support::write_file(root_ / "jvm" / "not-a-jdk", "");
  java_at(root_ / "opt" / "jdk-11" / "bin" / "java", "11.0.1");
  java_at(root_ / "opt" / "other" / "bin" / "java", "25");  // the name lacks "jdk"
  fs::create_directories(root_ / "jvm" / "dir-java" / "bin" / "java");  // a folder named java
  // This program runs but prints no quoted version, so it must be absent from the result.
  std::string silent = (root_ / "path-b" / "java").string();
  testing_support::write_file(silent, "#!/bin/sh\necho nothing\n");
  fs::permissions(silent, fs::perms::owner_all);
  ::setenv("PATH", (root_ / "path-a").c_str(), 1);

  server::JavaSearchPlaces places;
  places.java_home = (root_ / "jvm" / "jdk-21").string();
  // path-a is given twice, and the java_home folder also lies under the jvm vendor folder, so both
  // must be merged.
  places.path_entries = {(root_ / "path-a").string(), (root_ / "path-b").string(), (root_ / "path-a").string()};
  // The second part of each pair is text a subfolder's name must contain; an empty one accepts any
  // name.
  places.vendor_folders = {{root_ / "jvm", ""}, {root_ / "opt", "jdk"}};
  auto found = server::detect_java_versions(places);
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (const auto& java : found) got.emplace_back(java.path, java.majorVersion);
  auto p = [&](const char* rel) { return (root_ / rel).string(); };
  // "java" runs path-a's java: the one file is listed once, under the first path found for it.
  EXPECT_THAT(got, ::testing::ElementsAre(std::pair{p("jvm/b-jdk-21/bin/java"), 21u},
                                          std::pair{p("jvm/jdk-21/bin/java"), 21u},
                                          std::pair{std::string("java"), 17u},
                                          std::pair{p("opt/jdk-11/bin/java"), 11u},
                                          std::pair{p("jvm/old/bin/java"), 8u}));
  // Parsing the record and dumping it again sorts the keys, so the comparison does not depend on
  // the order in which the record writes its fields.
  auto reply = nlohmann::json::parse(json::to_compact(found.back()));
  EXPECT_EQ(reply.dump(), nlohmann::json({{"majorVersion", 8}, {"path", p("jvm/old/bin/java")},
                                          {"recommended", false}, {"vendor", "OpenJDK"}, {"version", "1.8.0_392"}})
                              .dump());
}

// Five routes lead to the one Java 17 file: the bare name, two PATH folders and two folder names
// under jvm. Only comparing the files they resolve to can merge them, since the paths all differ.
TEST_F(JavaSearchTest, LinksToOneJavaAreOneEntry) {
  // As on Debian: /bin -> /usr/bin, /usr/bin/java -> the alternatives link -> the JDK's file, and
  // a second name for the JDK's folder beside it in /usr/lib/jvm.
  java_at(root_ / "usr" / "lib" / "jvm" / "java-17-openjdk-amd64" / "bin" / "java", "17.0.15");
  java_at(root_ / "usr" / "lib" / "jvm" / "jdk-25" / "bin" / "java", "25.0.1");
  // A relative target is resolved from the folder that holds the link, so this names the sibling
  // JDK folder.
  fs::create_directory_symlink("java-17-openjdk-amd64", root_ / "usr" / "lib" / "jvm" / "java-1.17.0-openjdk-amd64");
  fs::create_directories(root_ / "etc" / "alternatives");
  fs::create_symlink(root_ / "usr" / "lib" / "jvm" / "java-17-openjdk-amd64" / "bin" / "java", root_ / "etc" / "alternatives" / "java");
  fs::create_directories(root_ / "usr" / "bin");
  fs::create_symlink(root_ / "etc" / "alternatives" / "java", root_ / "usr" / "bin" / "java");
  fs::create_directory_symlink(root_ / "usr" / "bin", root_ / "bin");
  ::setenv("PATH", (root_ / "usr" / "bin").c_str(), 1);

  server::JavaSearchPlaces places;
  places.path_entries = {(root_ / "usr" / "bin").string(), (root_ / "bin").string()};
  places.vendor_folders = {{root_ / "usr" / "lib" / "jvm", ""}};
  std::vector<std::pair<std::string, std::uint32_t>> got;
  for (const auto& java : server::detect_java_versions(places)) got.emplace_back(java.path, java.majorVersion);
  EXPECT_THAT(got, ::testing::ElementsAre(std::pair{(root_ / "usr" / "lib" / "jvm" / "jdk-25" / "bin" / "java").string(), 25u},
                                          std::pair{std::string("java"), 17u}));
}

// The major version and vendor are those of the installed JDK, so another one on PATH fails here.
// A path that does not exist gives an empty result.
TEST(ProbeJava, TheRealJdk) {
  auto java = server::probe_java("java");
  ASSERT_TRUE(java);
  EXPECT_EQ(java->majorVersion, 17u);
  EXPECT_EQ(java->vendor, "OpenJDK");
  EXPECT_FALSE(server::probe_java("/nonexistent/bin/java"));
}

}  // namespace
