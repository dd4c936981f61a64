#include "commands/files/server_properties.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "json/record.h"
#include "support/run_program.h"

namespace files_test {
namespace {

using namespace storage_test;

constexpr const char* kUnsafe = "server.properties 항목이 안전하지 않습니다: ";

// One server "srv" on port 25570 whose folder is a fresh folder of the test.
class ServerPropertiesTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    ServerInstance record = sample_server("srv", "Survival", server_.string());
    record.port = 25570;
    ASSERT_TRUE(storage::save_servers({record}));
  }
  fs::path file() const { return server_ / "server.properties"; }
  fs::path backups() const { return server_ / "backups" / "properties"; }
  std::string read_reply() {
    auto read = files::read_server_properties("srv");
    EXPECT_TRUE(read) << read.error();
    return read ? json::to_compact(*read) : "";
  }
  std::expected<void, std::string> save(files::PropertyMap properties) {
    return files::save_server_properties("srv", ServerPropertiesPayload{std::move(properties)});
  }
  std::uint16_t record_port() { return storage::find_server_by_id("srv").value().port; }
  std::vector<std::string> backup_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(backups(), ec)) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(ServerPropertiesTest, AMissingFileReadsAsTheDefaultsAndAnEmptyOneAsNothing) {
  EXPECT_EQ(read_reply(),
            "{\"allow-flight\":\"false\",\"allow-nether\":\"true\",\"difficulty\":\"normal\","
            "\"enable-command-block\":\"false\",\"gamemode\":\"survival\",\"hardcore\":\"false\",\"max-players\":\"20\","
            "\"motd\":\"Quellorin 서버\",\"online-mode\":\"true\",\"pvp\":\"true\",\"server-port\":\"25570\","
            "\"simulation-distance\":\"10\",\"spawn-protection\":\"16\",\"view-distance\":\"10\",\"white-list\":\"false\"}");
  write_text(file(), "");
  EXPECT_EQ(read_reply(), "{}");
  EXPECT_EQ(files::read_server_properties("nobody").error(), "서버를 찾을 수 없습니다.");
  EXPECT_EQ(files::save_server_properties("nobody", {}).error(), "서버를 찾을 수 없습니다.");

  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(files::read_server_properties("srv").error(), "Is a directory (os error 21)");
  write_text(server_ / "bad" / "x", "");
  fs::remove(file());
  write_text(file(), "motd=\xff\n");
  EXPECT_EQ(files::read_server_properties("srv").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(save({{"pvp", "false"}}).error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(ServerPropertiesTest, ReadTakesTrimmedEntriesAndTheLastOfARepeatedKey) {
  write_text(file(),
             "a=1\r\n#c\r\n b = 2 \r\n"
             "! not a comment = here\n"
             "no equals sign\n"
             "motd=\\u00a7aHi \\\n"
             "=empty key\n"
             "twice=first\n"
             "twice=second\n"
             "   # indented comment=x\n"
             "last=no line feed");
  EXPECT_EQ(read_reply(),
            "{\"\":\"empty key\",\"! not a comment\":\"here\",\"a\":\"1\",\"b\":\"2\",\"last\":\"no line feed\","
            "\"motd\":\"\\\\u00a7aHi \\\\\",\"twice\":\"second\"}");
  // What was read comes back refused for its empty key, and nothing is written.
  const std::string before = read_text(file());
  auto back = files::read_server_properties("srv").value();
  EXPECT_EQ(save(back).error(), kUnsafe);
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(ServerPropertiesTest, SaveRewritesOnlyTheLinesOfSavedKeysAndAppendsTheRestInOrder) {
  write_text(file(),
             "a=1\r\n#c\r\n b = 2 \r\n"
             "  \t\n"
             "odd line\r\n"
             "motd=\\u00a7aHi\n"
             "twice=first\n"
             "removed-in-editor=stays\n"
             "twice = second\n"
             "x=unterminated");
  ASSERT_TRUE(save({{"b", "3"}, {"twice", " spaced "}, {"zeta", "z"}, {"alpha", "new"}}));
  EXPECT_EQ(read_text(file()),
            "a=1\n#c\nb=3\n"
            "  \t\n"
            "odd line\n"
            "motd=\\u00a7aHi\n"
            "twice= spaced \n"
            "removed-in-editor=stays\n"
            "twice= spaced \n"
            "x=unterminated\n"
            "alpha=new\n"
            "zeta=z\n");

  write_text(file(), "");
  ASSERT_TRUE(save({}));
  EXPECT_EQ(read_text(file()), "\n");
}

TEST_F(ServerPropertiesTest, ANewFileStartsWithTheHeaderAndGetsNoBackup) {
  ASSERT_TRUE(save({}));
  EXPECT_EQ(read_text(file()), "# Minecraft server properties\n");
  fs::remove(file());
  ASSERT_TRUE(save({{"pvp", "false"}, {"motd", "새 서버"}}));
  EXPECT_EQ(read_text(file()), "# Minecraft server properties\nmotd=새 서버\npvp=false\n");
  EXPECT_FALSE(fs::exists(server_ / "backups"));
}

TEST_F(ServerPropertiesTest, UnsafeEntriesAreNamedInKeyOrderAndNothingIsWritten) {
  write_text(file(), "pvp=true\n");
  struct Case {
    files::PropertyMap properties;
    std::string named;
  };
  const Case cases[] = {
      {{{"b key", "1"}, {"a", "ok"}}, "b key"},
      {{{"z", "1"}, {"motd\xc3\xa9", "1"}}, "motd\xc3\xa9"},
      {{{"", "1"}, {"a", "1"}}, ""},
      {{{"b", "line\nbreak"}, {"c=d", "1"}}, "b"},
      {{{"a", "carriage\rreturn"}}, "a"},
      {{{"Ok.Key-1_x", "fine"}, {"bad/key", "1"}}, "bad/key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save(c.properties).error(), kUnsafe + c.named);
    EXPECT_EQ(read_text(file()), "pvp=true\n");
  }
  EXPECT_FALSE(fs::exists(server_ / "backups"));
}

// What the server's own reader, Java's Properties.load, makes of files: per file its entries as
// "KEY\tVALUE" lines, or "error\tMESSAGE".
std::map<fs::path, std::vector<std::string>> java_reading(const std::vector<fs::path>& files) {
  std::vector<std::string> argv{"/usr/bin/java",
                                std::string(QUELLORIN_TEST_SOURCE_DIR) + "/fixtures/properties-reader/PropertiesDump.java"};
  for (const fs::path& file : files) argv.push_back(file.string());
  auto result = testing_support::run_program(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::map<fs::path, std::vector<std::string>> out;
  for (const fs::path& file : files) out[file];
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    out[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return out;
}

// The check against a real JVM: a value passes exactly when Java reads "motd=VALUE" as that one
// entry and the next line as its own.
TEST_F(ServerPropertiesTest, TheJavaReadingCheckAgreesWithARealJvm) {
  const std::vector<std::string> values = {
      "plain",           "Welcome \\",     "C:\\users\\me",  "\\u00A7aHi",     "\\u00a7",  "path\\\\",
      "three\\\\\\",      "\\u00a",          "\\u12G4",        "minecraft\\:normal", "\\\\u00zz", "blank\\ ",
      "\\u",             "\\",              "",               "한글 \\uAC00",     "tab\\t",   "\\uD800 \\=",
      "\\u00A7\\",       "mid\\ dle \\\\x",
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < values.size(); ++i) {
    files.push_back(root_ / fmt::format("case-{}.properties", i));
    write_text(files.back(), "motd=" + values[i] + "\nwhite-list=true\n");
  }
  auto read = java_reading(files);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& entries = read[files[i]];
    const bool java_ok = entries.size() == 2 && entries[0].starts_with("motd\t") && entries[1] == "white-list\ttrue";
    EXPECT_EQ(files::java_reads_as_written(values[i]), java_ok) << values[i] << " → " << ::testing::PrintToString(entries);
  }
  // The two faults as the server meets them.
  EXPECT_EQ(read[files[1]], std::vector<std::string>{"motd\tWelcome white-list=true"});
  EXPECT_EQ(read[files[2]], std::vector<std::string>{"error\tMalformed \\uxxxx encoding."});
}

TEST_F(ServerPropertiesTest, AChangedValueJavaWouldReadOtherwiseIsRefusedAndNothingWritten) {
  const std::string before = "motd=old\nwhite-list=true\n";
  struct Case {
    files::PropertyMap properties;
    std::string named;
  };
  const Case cases[] = {
      {{{"motd", "Welcome \\"}, {"white-list", "true"}}, "motd"},
      {{{"motd", "C:\\users\\me"}}, "motd"},
      {{{"a", "x\\"}, {"b", "\\u12"}}, "a"},
      {{{"motd", "ok"}, {"z-new", "\\uXYZW"}}, "z-new"},
  };
  for (const Case& c : cases) {
    write_text(file(), before);
    EXPECT_EQ(save(c.properties).error(), kUnsafe + c.named);
    EXPECT_EQ(read_text(file()), before);
  }
  EXPECT_FALSE(fs::exists(server_ / "backups"));
  // A server without the file: every value is new.
  fs::remove(file());
  EXPECT_EQ(save({{"motd", "end\\"}}).error(), kUnsafe + std::string("motd"));
  EXPECT_FALSE(fs::exists(file()));

  // Escapes that Java reads are written as sent, and Java reads what was meant.
  write_text(file(), before);
  ASSERT_TRUE(save({{"motd", "\\u00A7aHi \\\\"}, {"level-type", "minecraft\\:flat"}}));
  EXPECT_EQ(read_text(file()), "motd=\\u00A7aHi \\\\\nwhite-list=true\nlevel-type=minecraft\\:flat\n");
  EXPECT_EQ(java_reading({file()})[file()],
            (std::vector<std::string>{"level-type\tminecraft:flat", "motd\t\u00a7aHi \\\\", "white-list\ttrue"}));
}

TEST_F(ServerPropertiesTest, AnOldValueNeverBlocksASaveUnlessTheRewriteWouldChangeItsReading) {
  // Already in the file so: saved back unchanged beside a real change.
  const std::string old = "motd=Welcome \\\nwhite-list=true\nlegacy= C:\\users\\me\n";
  write_text(file(), old);
  auto read = files::read_server_properties("srv").value();
  read["pvp"] = "false";
  ASSERT_TRUE(save(read));
  EXPECT_EQ(read_text(file()), "motd=Welcome \\\nwhite-list=true\nlegacy=C:\\users\\me\npvp=false\n");

  // A blank after the backslash kept the next line apart; the rewritten line would lose it.
  write_text(file(), "motd=Welcome \\ \nwhite-list=true\n");
  EXPECT_EQ(save(files::read_server_properties("srv").value()).error(), kUnsafe + std::string("motd"));
  // A key on two lines holds its value only when both say it.
  write_text(file(), "twice=a\\\ntwice=b\\\n");
  EXPECT_EQ(save({{"twice", "b\\"}}).error(), kUnsafe + std::string("twice"));
  write_text(file(), "twice=b\\\n twice = b\\\n");
  EXPECT_TRUE(save({{"twice", "b\\"}}));
}

TEST_F(ServerPropertiesTest, ThePortIsMirroredOnlyWhenItReadsAsAPort) {
  write_text(file(), "server-port=25570\n");
  struct Case {
    const char* value;
    std::uint16_t record;
  };
  const Case cases[] = {
      {"+25580", 25580}, {"25581 ", 25580}, {"-1", 25580}, {"70000", 25580},
      {"", 25580},       {"0", 0},          {"65535", 65535}, {"0012", 12},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save({{"server-port", c.value}})) << c.value;
    EXPECT_EQ(read_text(file()), fmt::format("server-port={}\n", c.value));
    EXPECT_EQ(record_port(), c.record) << c.value;
  }
  EXPECT_EQ(files::read_port_value("65536"), std::nullopt);
  EXPECT_EQ(files::read_port_value("+"), std::nullopt);
}

TEST_F(ServerPropertiesTest, EachSaveCopiesTheOldFileFirstAlsoWithinOneSecond) {
  using namespace std::chrono;
  const common::clock::ScopedFixed fixed(sys_days(2024y / 5 / 1) + 3h);
  const std::string stamp = storage::timestamp_text();
  write_text(file(), "pvp=true\n");
  ASSERT_TRUE(save({{"pvp", "false"}}));
  ASSERT_TRUE(save({{"pvp", "maybe"}}));
  ASSERT_TRUE(save({{"pvp", "true"}}));
  EXPECT_EQ(backup_names(), (std::vector<std::string>{stamp + "(1)-server.properties", stamp + "(2)-server.properties",
                                                      stamp + "-server.properties"}));
  EXPECT_EQ(read_text(backups() / (stamp + "-server.properties")), "pvp=true\n");
  EXPECT_EQ(read_text(backups() / (stamp + "(1)-server.properties")), "pvp=false\n");
  EXPECT_EQ(read_text(backups() / (stamp + "(2)-server.properties")), "pvp=maybe\n");

  // A backup that cannot be made stops the save before the file changes.
  fs::remove_all(server_ / "backups");
  write_text(server_ / "backups", "a file where the folder belongs");
  EXPECT_EQ(save({{"pvp", "false"}}).error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_text(file()), "pvp=true\n");
}

// The mirror is one load-change-save under the registry lock: a status that another thread saves
// meanwhile is never overwritten with the old one.
TEST_F(ServerPropertiesTest, TheMirrorKeepsAStatusSavedMeanwhile) {
  std::atomic<bool> done{false};
  std::thread saver([&] {
    for (int i = 0; !done; ++i) ASSERT_TRUE(save({{"server-port", std::to_string(30000 + i % 100)}}));
  });
  for (int i = 0; i < 40; ++i) {
    const std::string status = fmt::format("status-{}", i);
    ASSERT_TRUE(storage::set_server_status("srv", status));
    EXPECT_EQ(storage::find_server_by_id("srv").value().status, status);
  }
  done = true;
  saver.join();
  EXPECT_EQ(storage::find_server_by_id("srv").value().status, "status-39");
}

TEST_F(ServerPropertiesTest, CommandsAnswerThroughTheDriver) {
  write_text(file(), "pvp=true\n");
  const std::map<std::string, std::string> env{{"LOCALAPPDATA", home_.string()}};
  const std::string driver = testing_support::headless_driver();
  auto read = testing_support::run_program({driver, "invoke", "read_server_properties", R"({"serverId":"srv"})"}, "", env);
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "{\"pvp\":\"true\"}\n");
  auto saved = testing_support::run_program(
      {driver, "invoke", "save_server_properties", R"({"serverId":"srv","payload":{"properties":{"pvp":"false"}}})"},
      "", env);
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.out, "true\n");
  auto refused = testing_support::run_program(
      {driver, "invoke", "save_server_properties", R"({"serverId":"srv","payload":{"properties":{"a b":"1"}}})"}, "",
      env);
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE((refused.out + refused.err).find(std::string(kUnsafe) + "a b"), std::string::npos) << refused.err;
  EXPECT_EQ(read_text(file()), "pvp=false\n");
}

}  // namespace
}  // namespace files_test
