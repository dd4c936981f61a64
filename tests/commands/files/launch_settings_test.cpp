/*
 * Tests how a server's launch settings turn into runtime.json, start.bat and start.sh, at three
 * levels. The lowest calls the file writers directly in a bare temporary folder, compares the
 * exact text and lets /bin/sh run the script. The middle one saves and reads by server id, which
 * brings in the checks, the server's record in the registry and the setting aside of an unreadable
 * runtime.json. The highest saves through a separate driver program and then starts a fake server
 * with the script it wrote. One rule runs through them: runtime.json keeps the settings as sent,
 * while the record and the scripts get the Java path without its outer blanks.
 */
#include "commands/files/launch_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "commands/models/core_types.h"
#include "commands/server/launch_command.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/files/launch_configs.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_records.h"
#include "json/record.h"
#include "support/argument_printer.h"
#include "support/fake_server.h"
#include "support/run_program.h"

namespace files_test {
namespace {

using namespace storage_test;
using launch_test::new_server_config;

// The placeholder takes the trimmed Java path. The same text is expected for a program that does
// not exist and for one that runs but prints no version.
constexpr const char* kProbeFailed = "선택한 Java 실행 파일을 확인할 수 없습니다: {}\n설치된 Java 목록에서 다시 선택하세요.";

// The real JDK of the machine, by its full path.
std::string real_java() {
  // The path is made canonical, so links such as a /usr/bin/java alias are resolved before a test
  // compares it with the record or the script. Without either candidate the bare name is left to
  // the search path.
  for (const char* candidate : {"/usr/bin/java", "/usr/lib/jvm/java-17-openjdk-amd64/bin/java"}) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return fs::canonical(candidate).string();
  }
  return "java";
}

// Works on a folder without a registry or a server record, so the writers are tested apart from
// the checks a save makes. GoogleTest builds a new fixture object for each test, so no files carry
// over between tests.
class LaunchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = memory_temp_folder("quellorin-launch-"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Each case changes one fresh configuration and names the Java line expected in start.bat. The
// table fixes what is trimmed: the Java path, the encoding and the ends of the extra arguments
// lose their blanks, but the double blank inside the arguments and the blanks around the JAR name
// stay.
TEST_F(LaunchFilesTest, StartBatFollowsTheSettings) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(RuntimeConfig&);
    const char* java_line;
  };
  const Case cases[] = {
      {"a new server", [](RuntimeConfig&) {},
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -jar \"server.jar\" nogui"},
      {"a Java path of blanks only", [](RuntimeConfig& c) { c.javaPath = " \t "; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -jar \"server.jar\" nogui"},
      {"a Java path with blanks around it",
       [](RuntimeConfig& c) { c.javaPath = "  C:\\Program Files\\Java\\jdk-21\\bin\\java.exe "; },
       "\"C:\\Program Files\\Java\\jdk-21\\bin\\java.exe\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch "
       "-Dfile.encoding=UTF-8 -jar \"server.jar\" nogui"},
      {"an empty encoding", [](RuntimeConfig& c) { c.encoding = ""; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -jar \"server.jar\" nogui"},
      {"an encoding with blanks", [](RuntimeConfig& c) { c.encoding = " MS949 "; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=MS949 -jar \"server.jar\" nogui"},
      {"extra arguments with blanks around them",
       [](RuntimeConfig& c) { c.extraArgs = "  -XX:+UseG1GC  -Dx=\"a b\" \n"; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -XX:+UseG1GC  -Dx=\"a b\" -jar "
       "\"server.jar\" nogui"},
      {"no nogui", [](RuntimeConfig& c) { c.nogui = false; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -jar \"server.jar\""},
      {"no pre-touch, no nogui, memory 512",
       [](RuntimeConfig& c) {
         // With both switches off, their two arguments vanish without leaving a gap, and 512
         // appears as both the starting and the largest heap: -Xms512M -Xmx512M.
         c.preTouchMemory = false;
         c.nogui = false;
         c.ramMb = 512;
       },
       "\"java\" -Xms512M -Xmx512M -Dfile.encoding=UTF-8 -jar \"server.jar\""},
      {"a JAR name with blanks around it", [](RuntimeConfig& c) { c.jarName = " paper 1.21.jar "; },
       "\"java\" -Xms2048M -Xmx2048M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -jar \" paper 1.21.jar \" nogui"},
  };
  for (const Case& c : cases) {
    RuntimeConfig config = new_server_config();
    c.change(config);
    // The cases share one folder, so from the second one on this also replaces an existing script.
    // A failed write ends the test, since the comparison below would only read the previous case's
    // file.
    ASSERT_TRUE(files::write_start_script(root_, config)) << c.label;
    // The batch file needs CRLF line ends throughout, and its cd to %~dp0 makes the relative JAR
    // name resolve in the script's own folder.
    EXPECT_EQ(read_text(root_ / "start.bat"),
              fmt::format("@echo off\r\ncd /d \"%~dp0\"\r\n{}\r\npause\r\n", c.java_line))
        << c.label;
  }
}

TEST_F(LaunchFilesTest, StartShIsTheStartsOwnCommandQuotedForTheShell) {
  // The old script is longer than the new one and not executable. Writing over it without cutting
  // it would leave '#' characters at the end, and keeping its mode would leave a script that
  // cannot be started directly.
  write_text(root_ / "start.sh", std::string(300, '#'));
  fs::permissions(root_ / "start.sh", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_TRUE(files::write_start_script(root_, new_server_config()));
  EXPECT_EQ(read_text(root_ / "start.sh"),
            "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\" || exit 1\n"
            "exec 'java' '-Xms2048M' '-Xmx2048M' '-XX:+AlwaysPreTouch' '-Dfile.encoding=UTF-8' '-jar' 'server.jar' "
            "'nogui'\n");
  // This is mode 0755: the 0600 set above must not survive the replacement.
  EXPECT_EQ(fs::status(root_ / "start.sh").permissions() & fs::perms::mask,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  // Left-over siblings of an interrupted write are replaced; only the three files remain.
  write_text(root_ / ".start.bat.quellorin.tmp", "half");
  write_text(root_ / ".start.sh.quellorin.previous", "old");
  ASSERT_TRUE(files::write_start_script(root_, new_server_config()));
  ASSERT_TRUE(files::write_runtime_config(root_, new_server_config()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"runtime.json", "start.bat", "start.sh"}));
}

// The real shell runs the script from another folder: the program gets exactly the arguments that
// a start passes, in the server folder, and nothing of a setting runs as shell code.
TEST_F(LaunchFilesTest, StartShRunsExactlyWhatAStartRunsAndNoSettingAsCode) {
  // The folder name itself holds a quote, a blank and a command substitution, so the quoting of
  // the program path and the script's own cd are tested along with the settings.
  const fs::path folder = root_ / "it's $(a) server";
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(folder);
  fs::create_directories(elsewhere);
  const fs::path java = folder / "fake java";
  testing_support::write_argument_printer(java);
  // No command here should create this file. If a piece of a setting ran as shell code, its touch
  // would, and the last check of the test would fail.
  const std::string witness = (root_ / "ran").string();

  RuntimeConfig config = new_server_config(" " + java.string() + "\t");
  config.encoding = "  ";
  // Mixes ways out of shell quoting: nested quotes, a semicolon, both forms of command
  // substitution, a variable and a backslash. The writer is called directly, so the checks of a
  // save play no part.
  config.extraArgs = fmt::format("-Dmotd=\"a 'b' c\" '; touch {0}; ' $(touch {0}) `touch {0}` -Dp=$HOME\\x", witness);
  // The single quote would end a naively quoted word, the semicolon would start a new command, and
  // the # would hide the rest of the line as a comment.
  config.jarName = fmt::format("core'; touch {} #.jar", witness);
  config.nogui = false;
  config.preTouchMemory = false;
  ASSERT_TRUE(files::write_start_script(folder, config));

  // The expected arguments come from the function that builds a start's command, not from a list
  // written here, so script and start cannot drift apart unnoticed.
  const ProcessCommand command = build_java_command(config);
  EXPECT_EQ(command.program, java.string());
  auto result = testing_support::run_program({"/bin/sh", (folder / "start.sh").string()}, "",
                                             {{"PWD", elsewhere.string()}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, testing_support::printed_arguments(folder, command.arguments));
  // Guards against both sides being wrong in the same way: the JAR name must arrive as one
  // bracketed argument with its quote, semicolon and # intact.
  EXPECT_NE(result.out.find(fmt::format("[core'; touch {} #.jar]", witness)), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(witness));
}

TEST_F(LaunchFilesTest, RuntimeConfigIsWrittenAsStoredAndFailuresAreTheSystemsText) {
  // The blanks around the path must reach runtime.json unchanged; trimming happens where the path
  // is used, not where it is stored.
  RuntimeConfig config = new_server_config(" /usr/lib/jvm/java-17/bin/java ");
  config.extraArgs = "-Da=\"b\"";
  config.preTouchMemory = false;
  ASSERT_TRUE(files::write_runtime_config(root_, config));
  EXPECT_EQ(read_text(root_ / "runtime.json"),
            "{\n"
            "  \"javaPath\": \" /usr/lib/jvm/java-17/bin/java \",\n"
            "  \"ramMb\": 2048,\n"
            "  \"port\": 25565,\n"
            "  \"encoding\": \"UTF-8\",\n"
            "  \"jarName\": \"server.jar\",\n"
            "  \"nogui\": true,\n"
            "  \"extraArgs\": \"-Da=\\\"b\\\"\",\n"
            "  \"preTouchMemory\": false\n"
            "}");

  // Neither writer may create the server folder. A missing one gives the system's text for error 2
  // and is still missing afterwards.
  const fs::path missing = root_ / "missing";
  EXPECT_EQ(files::write_start_script(missing, new_server_config()).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(files::write_runtime_config(missing, new_server_config()).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));
}

// One server "srv" (record: 3072 MB, port 25570, a Java path) in a fresh folder.
class LaunchSettingsTest : public ServerFolderTest {
 protected:
  // The base class goes first because it sets up the folder and registry used here. The record's
  // memory, port and Java path differ from those of new_server_config(), so a test can tell which
  // source a value came from.
  void SetUp() override {
    ServerFolderTest::SetUp();
    ServerInstance record = sample_server("srv", "Survival", server_.string());
    record.ramMb = 3072;
    record.port = 25570;
    record.javaPath = "/opt/record/java";
    ASSERT_TRUE(storage::save_servers({record, sample_server("other")}));
  }
  std::string read_reply() {
    // A failed read is reported and gives an empty string, which also fails the caller's
    // comparison. The error is taken only when the expectation fails, as GoogleTest evaluates the
    // streamed message only then.
    auto read = files::read_runtime_config("srv");
    EXPECT_TRUE(read) << read.error();
    return read ? json::to_compact(*read) : "";
  }
  // A Java program that prints nothing a probe reads, and leaves a mark when it runs.
  std::string silent_java() {
    const fs::path path = root_ / "silent java";
    // Exits normally but writes its only line to stderr, so a probe finds a program that runs yet
    // names no version. The quotes around the mark's path keep it one word for the shell.
    write_text(path, fmt::format("#!/bin/sh\ntouch '{}'\necho 'no version here' >&2\n", probed().string()));
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  fs::path probed() const { return root_ / "probed"; }
  // Looks the record up anew on each call, so it shows what a save has stored rather than a copy
  // from before it.
  ServerInstance record() { return storage::find_server_by_id("srv").value(); }
};

// Goes through the sources of a reply in turn: record values with a default JAR name, then the JAR
// name from core.json, then a stored runtime.json that replaces them all.
TEST_F(LaunchSettingsTest, ReadGivesTheStoredFileOrDefaultsFromRecordAndCore) {
  EXPECT_EQ(read_reply(),
            "{\"javaPath\":\"/opt/record/java\",\"ramMb\":3072,\"port\":25570,\"encoding\":\"UTF-8\","
            "\"jarName\":\"server.jar\",\"nogui\":true,\"extraArgs\":\"\",\"preTouchMemory\":true}");
  // A core.json that cannot be parsed must not fail the read; the JAR name falls back to
  // server.jar.
  write_text(server_ / "core.json", "{ damaged");
  EXPECT_NE(read_reply().find("\"jarName\":\"server.jar\""), std::string::npos);
  write_text(server_ / "core.json",
             R"({"core":"paper","displayName":"Paper","minecraftVersion":"1.21.1","build":null,"channel":null,)"
             R"("installMode":"download","jarName":"paper-1.21.1.jar","managedByQuellorin":true,"autoUpdate":false,)"
             R"("backupBeforeUpdate":true,"lastCheckedAt":null})");
  EXPECT_NE(read_reply().find("\"jarName\":\"paper-1.21.1.jar\""), std::string::npos) << read_reply();

  // A stored file is answered as it stands, the record not consulted.
  write_text(server_ / "runtime.json",
             R"({"ramMb":1024,"port":1,"encoding":"odd","jarName":"../x","nogui":false,"extraArgs":"a|b"})");
  // Values a save would refuse, such as the encoding "odd" or the JAR name "../x", are returned
  // unchecked. The two absent fields are filled in: no Java path, and pre-touch on.
  EXPECT_EQ(read_reply(),
            "{\"javaPath\":null,\"ramMb\":1024,\"port\":1,\"encoding\":\"odd\",\"jarName\":\"../x\",\"nogui\":false,"
            "\"extraArgs\":\"a|b\",\"preTouchMemory\":true}");
  write_text(server_ / "runtime.json", R"({"ramMb":1024})");
  // Unlike those two fields, the port is required. Column 14 is the closing brace of
  // {"ramMb":1024}, where the parser learns that the field will not come.
  EXPECT_EQ(files::read_runtime_config("srv").error(), "missing field `port` at line 1 column 14");
  EXPECT_EQ(files::read_runtime_config("nobody").error(), "서버를 찾을 수 없습니다.");
}

// Each case starts from valid settings and breaks one of them, except for two cases that break two
// at once to fix which message comes first.
TEST_F(LaunchSettingsTest, ChecksRunInTheirOrderAndAFailedOneWritesNothing) {
  const std::string silent = silent_java();
  struct Case {
    const char* label;
    void (*change)(RuntimeConfig&);
    // A string of its own rather than a pointer, because the missing-Java case formats its message
    // at run time.
    std::string error;
  };
  const Case cases[] = {
      {"a bad JAR name before port 0",
       [](RuntimeConfig& c) {
         // Both values are wrong, and only the message about the JAR name may appear.
         c.jarName = "../server.jar";
         c.port = 0;
       },
       "JAR 파일 이름이 안전하지 않습니다."},
      {"an empty JAR name", [](RuntimeConfig& c) { c.jarName = ""; }, "JAR 파일 이름이 안전하지 않습니다."},
      {"a JAR name that is not text", [](RuntimeConfig& c) { c.jarName = "\xff.jar"; }, "JAR 파일 이름을 읽지 못했습니다."},
      {"not a JAR", [](RuntimeConfig& c) { c.jarName = "server.zip"; }, "JAR 파일만 사용할 수 있습니다."},
      {"511 MB", [](RuntimeConfig& c) { c.ramMb = 511; }, "RAM은 512MB부터 131072MB 사이로 설정하세요."},
      {"131073 MB", [](RuntimeConfig& c) { c.ramMb = 131073; }, "RAM은 512MB부터 131072MB 사이로 설정하세요."},
      {"port 0 before the encoding",
       [](RuntimeConfig& c) {
         // Port 0 and the lower-case encoding are both refused on their own, so the port's message
         // shows that its check comes earlier.
         c.port = 0;
         c.encoding = "utf-8";
       },
       "서버 포트는 1부터 65535 사이로 설정하세요."},
      {"lower-case UTF-8", [](RuntimeConfig& c) { c.encoding = "utf-8"; }, "지원하지 않는 인코딩입니다."},
      {"an encoding with a blank", [](RuntimeConfig& c) { c.encoding = "CP949 "; }, "지원하지 않는 인코딩입니다."},
      {"a quote in the Java path", [](RuntimeConfig& c) { c.javaPath = "/usr/bin/\"java"; },
       "Java 경로에 사용할 수 없는 문자가 있습니다."},
      {"a line break in the Java path", [](RuntimeConfig& c) { c.javaPath = "java\n"; },
       "Java 경로에 사용할 수 없는 문자가 있습니다."},
      {"a missing Java", [](RuntimeConfig& c) { c.javaPath = "  /nonexistent/bin/java "; },
       fmt::format(kProbeFailed, "/nonexistent/bin/java")},
      {"an ampersand", [](RuntimeConfig& c) { c.extraArgs = "-Xss1M & calc"; },
       "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다."},
      {"a vertical bar", [](RuntimeConfig& c) { c.extraArgs = "a|b"; },
       "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다."},
      {"a less-than sign", [](RuntimeConfig& c) { c.extraArgs = "<in"; },
       "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다."},
      {"a greater-than sign", [](RuntimeConfig& c) { c.extraArgs = ">out"; },
       "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다."},
      {"a carriage return", [](RuntimeConfig& c) { c.extraArgs = "-Da=1\r"; },
       "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다."},
  };
  // Compared twice below, so a refused save that touched any record, not just this server's, would
  // show.
  const std::string registry_before = read_text(registry());
  for (const Case& c : cases) {
    RuntimeConfig config = new_server_config();
    c.change(config);
    EXPECT_EQ(files::save_runtime_config("srv", config).error(), c.error) << c.label;
    // The same settings for an unknown server give the same first failure.
    EXPECT_EQ(files::save_runtime_config("nobody", config).error(), c.error) << c.label;
  }
  // A quoted path is refused before any probe; a program that prints no version is refused after one.
  RuntimeConfig quoted = new_server_config(silent + "\"");
  EXPECT_FALSE(files::save_runtime_config("srv", quoted));
  EXPECT_FALSE(fs::exists(probed()));
  RuntimeConfig silent_config = new_server_config(" " + silent);
  // The path was sent with a leading blank, but the message must name it trimmed.
  EXPECT_EQ(files::save_runtime_config("srv", silent_config).error(), fmt::format(kProbeFailed, silent));
  // The mark proves that the program was really run, so the refusal comes from its output and not
  // from a look at the path alone.
  EXPECT_TRUE(fs::exists(probed()));

  EXPECT_EQ(read_text(registry()), registry_before);
  // Holds for the whole table at once: nothing is cleaned up between the cases, so a single file
  // written by any refused save would still be here.
  EXPECT_FALSE(fs::exists(server_ / "runtime.json"));
  EXPECT_FALSE(fs::exists(server_ / "start.bat"));
  // Settings that pass every check name the unknown server only then.
  EXPECT_EQ(files::save_runtime_config("nobody", new_server_config()).error(), "서버를 찾을 수 없습니다.");
  EXPECT_EQ(read_text(registry()), registry_before);
}

TEST_F(LaunchSettingsTest, ASaveUpdatesTheRecordAndRewritesTheFiles) {
  // A path of blanks counts as none. The record held /opt/record/java before, so finding it empty
  // afterwards shows that the old value was cleared and not merely kept.
  RuntimeConfig config = new_server_config(" \t ");
  // The lowest memory accepted; 511 is refused in the test above. The JAR name below likewise
  // shows that the .jar ending may be in capitals.
  config.ramMb = 512;
  config.port = 25580;
  config.encoding = "MS949";
  config.jarName = "Paper.JAR";
  config.extraArgs = " -Dname=\"a b\" ";
  auto saved = files::save_runtime_config("srv", config);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(json::to_compact(*saved),
            "{\"javaPath\":\" \\t \",\"ramMb\":512,\"port\":25580,\"encoding\":\"MS949\",\"jarName\":\"Paper.JAR\","
            "\"nogui\":true,\"extraArgs\":\" -Dname=\\\"a b\\\" \",\"preTouchMemory\":true}");
  EXPECT_EQ(record().javaPath, std::nullopt);
  EXPECT_EQ(record().ramMb, 512u);
  EXPECT_EQ(record().port, 25580);
  EXPECT_EQ(storage::find_server_by_id("other").value().port, 25565);  // only the server's own record
  // The reply, the file and a later read must agree: the file is the reply in its indented form,
  // and reading it back gives the same compact text.
  EXPECT_EQ(read_text(server_ / "runtime.json"), json::to_pretty(*saved));
  EXPECT_EQ(read_reply(), json::to_compact(*saved));
  EXPECT_EQ(read_text(server_ / "start.bat"),
            "@echo off\r\ncd /d \"%~dp0\"\r\n"
            "\"java\" -Xms512M -Xmx512M -XX:+AlwaysPreTouch -Dfile.encoding=MS949 -Dname=\"a b\" -jar \"Paper.JAR\" "
            "nogui\r\npause\r\n");
  EXPECT_TRUE(read_text(server_ / "start.sh").find("exec 'java' '-Xms512M'") != std::string::npos);

  // A real Java is probed and kept trimmed in the record, as sent in the file.
  const std::string java = real_java();
  // Saving this path needs a Java that answers the probe, hence the machine's own. It is also the
  // second save in this folder, so the files of the first are replaced.
  saved = files::save_runtime_config("srv", new_server_config("  " + java + " "));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(record().javaPath, java);
  EXPECT_EQ(read_runtime_config_file(storage::hold_folder(server_).value()).value().javaPath, "  " + java + " ");
  EXPECT_NE(read_text(server_ / "start.bat").find(fmt::format("\"{}\" -Xms2048M", java)), std::string::npos);
}

// An adopted folder may hold links where the program writes its files (to a user's file outside,
// or at the hidden names the replacement uses): each is replaced by the program's own file, and
// what it pointed to stays as it was. A record is never read through a link: "runtime.json" as
// one counts as unreadable and is set aside, as the link, before the save.
TEST_F(LaunchSettingsTest, LinksInTheServerFolderAreReplacedNeverWrittenThrough) {
  const fs::path outside = root_ / "outside";
  // Four names the program's files end up with and four hidden names used while replacing them; a
  // link at either kind could lead a write outside the folder.
  const char* const names[] = {"runtime.json",
                               "start.sh",
                               "start.bat",
                               "core.json",
                               ".runtime.json.quellorin.tmp",
                               ".start.sh.quellorin.tmp",
                               ".start.bat.quellorin.previous",
                               ".core.json.quellorin.tmp"};
  // Each outside file holds what it stands for, so only the unread link is set aside.
  auto content = [](std::string_view name) {
    // The outside runtime.json is valid on purpose. Were the link followed, it would read well and
    // nothing would be set aside, so the file set aside below proves that it was not.
    return name == "runtime.json" ? json::to_pretty(new_server_config()) : std::string("the user's ") + std::string(name);
  };
  for (const char* name : names) {
    write_text(outside / name, content(name));
    fs::create_symlink(outside / name, server_ / name);
  }
  // Opening this name for writing in the usual way would follow the link and create the missing
  // target, which is why "nowhere" is checked for afterwards.
  fs::create_symlink(root_ / "nowhere", server_ / ".start.bat.quellorin.tmp");  // a dangling one

  auto saved = files::save_runtime_config("srv", new_server_config());
  ASSERT_TRUE(saved) << saved.error();
  CoreMetadata core;
  core.core = "paper";
  core.jarName = "server.jar";
  // Written separately so that the core.json link and its hidden sibling are put to the same test
  // as the launch files.
  ASSERT_TRUE(write_core_metadata_file(server_, core));

  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_text(outside / name), content(name));
    // symlink_status looks at the name itself without following it. A hidden name that is gone
    // passes as well; the listing at the end shows that none is left.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(server_ / name)));
  }
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  EXPECT_EQ(read_text(server_ / "runtime.json"), json::to_pretty(*saved));
  EXPECT_TRUE(read_text(server_ / "start.bat").starts_with("@echo off\r\n"));
  EXPECT_EQ(read_core_metadata(storage::hold_folder(server_).value()).value().jarName, "server.jar");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(server_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("runtime.invalid-save-")) {
      // The link itself was renamed, not a copy of what it pointed to. The changing part of its
      // name is then folded into a fixed text so that the listing can be compared.
      EXPECT_EQ(fs::read_symlink(entry.path()), outside / "runtime.json");
      left.push_back("runtime.invalid-save-…");
    } else {
      left.push_back(name);
    }
  }
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"core.json", "runtime.invalid-save-…", "runtime.json", "start.bat", "start.sh"}));
}

// A "runtime.json" cut short (a crash in an older write, a full disk) is reported by the read and
// set aside by the next save, so the user's JVM options can still be copied from it.
TEST_F(LaunchSettingsTest, ADamagedRuntimeJsonIsSetAsideBeforeASave) {
  RuntimeConfig mine = new_server_config();
  mine.extraArgs = "-XX:+UseZGC -Dmy.option=1";
  const std::string whole = json::to_pretty(mine);
  // Cuts inside the value: 9 characters of the key and 4 of quote, colon, blank and quote leave 7
  // for the value, so the text ends with an unclosed "-XX:+Us.
  const std::string cut = whole.substr(0, whole.find("extraArgs") + 20);
  write_text(server_ / "runtime.json", cut);
  EXPECT_FALSE(files::read_runtime_config("srv"));

  auto saved = files::save_runtime_config("srv", new_server_config());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_text(server_ / "runtime.json"), json::to_pretty(*saved));
  std::vector<fs::path> aside;
  // Matches a shorter prefix than the name checked below, so a file set aside under another label
  // would be counted too.
  for (const auto& entry : fs::directory_iterator(server_)) {
    if (entry.path().filename().string().starts_with("runtime.invalid-")) aside.push_back(entry.path());
  }
  // Must stop the test when it fails, because the first element is used next.
  ASSERT_EQ(aside.size(), 1u);
  const std::string name = aside[0].filename().string();
  EXPECT_TRUE(name.starts_with("runtime.invalid-save-") && name.ends_with(".json")) << name;
  // The prefix "runtime.invalid-save-" has 21 characters and ".json" has 5, so dropping 26 leaves
  // just the stamp, which must be digits only.
  const std::string stamp = name.substr(21, name.size() - 26);
  EXPECT_FALSE(stamp.empty());
  EXPECT_TRUE(std::ranges::all_of(stamp, [](char c) { return c >= '0' && c <= '9'; })) << name;
  // The cut text must survive byte for byte, since it is the only copy of the user's options.
  EXPECT_EQ(read_text(aside[0]), cut);

  // A sound file is simply replaced; nothing more is set aside.
  ASSERT_TRUE(files::save_runtime_config("srv", mine));
  std::size_t invalid = 0;
  for (const auto& entry : fs::directory_iterator(server_)) {
    // The comparison adds 0 or 1, so this counts the files set aside. It must stay at the one from
    // the first save.
    invalid += entry.path().filename().string().starts_with("runtime.invalid-");
  }
  EXPECT_EQ(invalid, 1u);
  EXPECT_EQ(read_runtime_config_file(storage::hold_folder(server_).value()).value().extraArgs, mine.extraArgs);
}

// The driver and the script run as programs of their own, so this covers the way from a JSON
// request to the arguments a started server receives. The JAR name and one option contain a blank,
// which would split them if quoting were lost on the way.
TEST(LaunchSettingsDriver, ASavedStartShStartsTheFakeServerWithTheSavedSettings) {
  testing_support::RuntimeHome home;
  ServerInstance server = home.add_server("alpha", "done\n", {.jar_file = "fake core.jar"});
  RuntimeConfig config = new_server_config(real_java());
  config.ramMb = 640;
  config.jarName = "fake core.jar";
  config.extraArgs = "-Dquellorin.test=\"a b\" -Xss2M";
  config.nogui = true;
  config.preTouchMemory = false;

  // Doubled braces stand for single ones in a format string, so only the inner pair is replaced,
  // giving {"serverId":"alpha","config":{...}}.
  const std::string args = fmt::format(R"({{"serverId":"alpha","config":{}}})", json::to_compact(config));
  // LOCALAPPDATA points the driver at the test's own data home, where the server "alpha" is
  // registered.
  auto saved = testing_support::run_program({testing_support::headless_driver(), "invoke", "save_runtime_config", args},
                                            "", {{"LOCALAPPDATA", (home.root() / "home").string()}});
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_EQ(saved.out, json::to_compact(config) + "\n");

  // Run from elsewhere, as a double-click would; the fake server ends at the end of its input.
  auto run = testing_support::run_program({"/bin/sh", (fs::path(server.path) / "start.sh").string()}, "");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The arguments are read from what the fake server recorded about its launch, with up to five
  // seconds for that record to appear.
  auto launch = testing_support::wait_for_launch(server.path, std::chrono::seconds(5));
  ASSERT_TRUE(launch) << run.err;
  // The quotes around "a b" are gone but its blank remains, so it arrived as one argument.
  // Pre-touch is off, so its flag must be absent.
  EXPECT_EQ(launch->jvm_args,
            (std::vector<std::string>{"-Xms640M", "-Xmx640M", "-Dfile.encoding=UTF-8", "-Dquellorin.test=a b", "-Xss2M"}));
  EXPECT_EQ(launch->args, std::vector<std::string>{"nogui"});
  // Nothing here sets the working folder for the run; the script's own cd has to bring the server
  // into its folder.
  EXPECT_EQ(fs::path(launch->cwd), fs::path(server.path));
}

}  // namespace
}  // namespace files_test
