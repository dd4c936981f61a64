#include "commands/files/server_properties.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "commands/files/paper_config.h"
#include "commands/files/worlds.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/online/online_players.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "json/record.h"
#include "platform/folder_handle.h"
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
  EXPECT_EQ(files::read_server_properties("srv").error(), "server.properties를 읽지 못했습니다: Is a directory (os error 21)");
  EXPECT_EQ(save({{"pvp", "false"}}).error(), "server.properties를 읽지 못했습니다: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(backups()));
  fs::remove(file());
  // A file that is not UTF-8 is read as ISO-8859-1, as the server falls back to it.
  write_text(file(), "motd=\xff\n");
  EXPECT_EQ(read_reply(), "{\"motd\":\"\u00ff\"}");
  ASSERT_TRUE(save({{"motd", "\u00ff"}, {"pvp", "false"}}));
  EXPECT_EQ(read_text(file()), "motd=\xff\npvp=false\n");
}

TEST_F(ServerPropertiesTest, ReadTakesJavasKeysAndValuesAndTheLastOfARepeatedKey) {
  write_text(file(),
             "a=1\r\n#c\r\n b = 2 \r\n"
             "! not a comment = here\n"
             "no equals sign\n"
             "motd=\\u00a7aHi \\\n"
             "   continued\n"
             "=empty key\n"
             "twice=first\n"
             "twice=second\n"
             "   # indented comment=x\n"
             "last=no line feed");
  // Java keeps a value's trailing blanks, joins a line ending in a backslash to the next, ends a
  // key at a blank as at "=", and takes a line beginning with "!" for a comment.
  EXPECT_EQ(read_reply(),
            "{\"\":\"empty key\",\"a\":\"1\",\"b\":\"2 \",\"last\":\"no line feed\","
            "\"motd\":\"\u00a7aHi continued\",\"no\":\"equals sign\",\"twice\":\"second\"}");
  // What was read comes back as it was: the entry without a key is the file's own, and no line
  // changes.
  const std::string before = read_text(file());
  auto back = files::read_server_properties("srv").value();
  ASSERT_TRUE(save(back));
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
  // Rewritten and appended lines take the first line's CR LF; the other lines keep their own. A
  // rewritten line keeps its key and separator as written.
  EXPECT_EQ(read_text(file()),
            "a=1\r\n#c\r\nb = 3\r\n"
            "  \t\n"
            "odd line\r\n"
            "motd=\\u00a7aHi\n"
            "twice=\\ spaced \r\n"
            "removed-in-editor=stays\n"
            "twice = \\ spaced \r\n"
            "x=unterminated\r\n"
            "alpha=new\r\n"
            "zeta=z\r\n");

  // Nothing saved, nothing changed: an empty file stays empty.
  write_text(file(), "");
  ASSERT_TRUE(save({}));
  EXPECT_EQ(read_text(file()), "");
}

TEST_F(ServerPropertiesTest, ANewFileStartsWithTheHeaderAndGetsNoBackup) {
  ASSERT_TRUE(save({}));
  EXPECT_EQ(read_text(file()), "# Minecraft server properties\n");
  fs::remove(file());
  ASSERT_TRUE(save({{"pvp", "false"}, {"motd", "새 서버"}}));
  EXPECT_EQ(read_text(file()), "# Minecraft server properties\nmotd=\\uC0C8 \\uC11C\\uBC84\npvp=false\n");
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
      {{{"", "1"}, {"a", "1"}}, "\"=1\""},
      {{{"b", "line\nbreak"}, {"c=d", "1"}}, "c=d"},
      {{{"Ok.Key-1_x", "fine"}, {"bad/key", "1"}}, "bad/key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save(c.properties).error(), kUnsafe + c.named);
    EXPECT_EQ(read_text(file()), "pvp=true\n");
  }
  EXPECT_FALSE(fs::exists(server_ / "backups"));
}

// What the server's own reader, Java's Properties.load, makes of a file, read both ways servers
// have read it: as bytes (ISO-8859-1, up to 1.18) and as UTF-8 text falling back to ISO-8859-1.
// Values are shown with backslash, tab, CR and LF as \\, \t, \r, \n (`shown`).
struct JavaReading {
  files::PropertyMap bytes, text;
  std::string bytes_error, text_error;
};

std::map<fs::path, JavaReading> java_reading(const std::vector<fs::path>& files) {
  std::vector<std::string> argv{"/usr/bin/java",
                                std::string(QUELLORIN_TEST_SOURCE_DIR) + "/fixtures/properties-reader/PropertiesDump.java"};
  for (const fs::path& file : files) argv.push_back(file.string());
  auto result = testing_support::run_program(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::map<fs::path, JavaReading> out;
  for (const fs::path& file : files) out[file];
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    for (std::size_t from = 0, tab = 0; fields.size() < 3; from = tab + 1) {
      tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab - from));
    }
    const std::string rest = line.substr(fields[0].size() + fields[1].size() + fields[2].size() + 3);
    JavaReading& reading = out[fields[0]];
    const bool bytes = fields[1] == "bytes";
    if (fields[2] == "error") {
      (bytes ? reading.bytes_error : reading.text_error) = rest;
    } else {
      (bytes ? reading.bytes : reading.text)[fields[2]] = rest;
    }
  }
  return out;
}

// A value as PropertiesDump prints it.
std::string shown(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

files::PropertyMap shown(const files::PropertyMap& entries) {
  files::PropertyMap out;
  for (const auto& [key, value] : entries) out[shown(key)] = shown(value);
  return out;
}

// Files as owners publish them and the servers write them, each read by a real JVM before and
// after a save: what the editor shows is what the server reads, a changed value reads as typed in
// both of the server's readings, and every other entry reads as it did.
TEST_F(ServerPropertiesTest, FilesAndSavesReadTheSameByARealJvm) {
  using Edit = std::function<files::PropertyMap(files::PropertyMap)>;
  auto set = [](files::PropertyMap changes) {
    return Edit([changes](files::PropertyMap read) {
      for (const auto& [key, value] : changes) read[key] = value;
      return read;
    });
  };
  struct Case {
    std::string name;
    std::string before;
    files::PropertyMap shown;  // what the editor shows, for some keys
    Edit edit;                 // the payload sent, made from what was read
    files::PropertyMap typed;  // the changed values as Java is to read them
    std::optional<std::string> after;
    std::string refused = {};
    std::optional<std::uint16_t> pack_port = {};  // set: the modpack's port step in place of a save
  };
  const std::string escaped_motd = "motd=\\u00A7l\\u6B61\\u8FCE\\u4F86\\u5230 \\u00A7r\\uC11C\\uBC84\n";
  const Case cases[] = {
      {"a Korean motd", "motd=old\nserver-port=25565\n", {}, set({{"motd", "한국 서버 \\u00A7a녹색"}}),
       {{"motd", "한국 서버 \u00a7a녹색"}}, "motd=\\uD55C\\uAD6D \\uC11C\\uBC84 \\u00A7a\\uB179\\uC0C9\nserver-port=25565\n"},
      {"escapes as servers and owners write them, saved unchanged",
       escaped_motd + "level-type=minecraft\\:normal\r\nresource-pack=https\\://example.com/p.zip\nlegacy=C:\\Games\\me\n",
       {{"motd", "\u00a7l歡迎來到 \u00a7r서버"}, {"level-type", "minecraft:normal"},
        {"resource-pack", "https://example.com/p.zip"}, {"legacy", "C:Gamesme"}},
       set({}), {}, escaped_motd + "level-type=minecraft\\:normal\r\nresource-pack=https\\://example.com/p.zip\nlegacy=C:\\Games\\me\n"},
      {"a trailing blank and CR LF", "level-seed=-1234567890 \r\nmotd=A\r\npvp=true\r\n", {{"level-seed", "-1234567890 "}},
       set({{"motd", "B"}}), {{"motd", "B"}}, "level-seed=-1234567890 \r\nmotd=B\r\npvp=true\r\n"},
      {"an ISO-8859-1 byte", "motd=\xa7" "aWelcome \xe9t\xe9\nspawn-protection=16\n", {{"motd", "\u00a7aWelcome \u00e9t\u00e9"}},
       set({{"spawn-protection", "0"}, {"white-list", "true"}}), {{"spawn-protection", "0"}, {"white-list", "true"}},
       "motd=\xa7" "aWelcome \xe9t\xe9\nspawn-protection=0\nwhite-list=true\n"},
      {"a value continued over lines, changed", "motd=first \\\n    second\nwhite-list=true\n", {{"motd", "first second"}},
       set({{"motd", "new"}}), {{"motd", "new"}}, "motd=new\nwhite-list=true\n"},
      {"a value continued over lines, kept", "motd=Welcome \\\nwhite-list=true\n", {{"motd", "Welcome white-list=true"}},
       set({{"pvp", "false"}}), {{"pvp", "false"}}, "motd=Welcome \\\nwhite-list=true\npvp=false\n"},
      {"a last line that waits for its continuation", "motd=pack \\\n", {{"motd", "pack "}}, set({{"pvp", "false"}}),
       {{"pvp", "false"}}, "motd=pack \\\n\npvp=false\n"},
      {"no final line end, changed in place", "motd=a\npvp=true", {}, set({{"pvp", "false"}}), {{"pvp", "false"}},
       "motd=a\npvp=false"},
      {"no final line end, a key appended", "motd=a", {}, set({{"pvp", "false"}}), {{"pvp", "false"}}, "motd=a\npvp=false\n"},
      {"a held level name the user did not change", "level-name=backups\nmotd=a\n", {}, set({{"motd", "b"}}),
       {{"motd", "b"}}, "level-name=backups\nmotd=b\n"},
      {"a typed line break", "motd=a\n", {}, set({{"motd", "one\nop=me"}}), {{"motd", "one\nop=me"}}, "motd=one\\nop=me\n"},
      {"a merge marker, kept by a save of another value", "motd=a\n<<<<<<< ours\npvp=true\n=======\npvp=false\n>>>>>>> theirs\n",
       {{"", "======"}, {"<<<<<<<", "ours"}}, set({{"motd", "b"}}), {{"motd", "b"}},
       "motd=b\n<<<<<<< ours\npvp=true\n=======\npvp=false\n>>>>>>> theirs\n"},
      {"a byte order mark, kept by a save", "\xef\xbb\xbfmotd=A\r\npvp=true\r\n", {{"\ufeffmotd", "A"}},
       set({{"pvp", "false"}, {"motd", "B"}}), {{"pvp", "false"}, {"motd", "B"}},
       "\xef\xbb\xbfmotd=A\r\npvp=false\r\nmotd=B\r\n"},
      {"the three separators, each kept", "level-name: survival\nmotd Hello world\nview-distance\t=\t8\nwhite-list\n",
       {{"level-name", "survival"}, {"motd", "Hello world"}, {"view-distance", "8"}, {"white-list", ""}},
       set({{"level-name", "creative"}, {"motd", "Bye"}, {"view-distance", "12"}, {"white-list", "true"}}),
       {{"level-name", "creative"}, {"motd", "Bye"}, {"view-distance", "12"}, {"white-list", "true"}},
       "level-name: creative\nmotd Bye\nview-distance\t=\t12\nwhite-list=true\n"},
      {"a value that starts with a separator after a blank", "motd Hello\nlevel-seed:1\n", {},
       set({{"motd", "=x"}, {"level-seed", ":2"}}), {{"motd", "=x"}, {"level-seed", ":2"}},
       "motd \\=x\nlevel-seed::2\n"},
      {"a last line of a lone backslash, which Java reads as the empty key", "motd=a\n\\", {{"", ""}},
       set({{"pvp", "false"}}), {{"pvp", "false"}}, "motd=a\npvp=false\n\\"},
      {"escaped separators in keys", "my\\:key=1\nsp\\ ace = 2\n", {{"my:key", "1"}, {"sp ace", "2"}}, set({{"pvp", "false"}}),
       {{"pvp", "false"}}, "my\\:key=1\nsp\\ ace = 2\npvp=false\n"},
      {"a pack file ending in a backslash", "motd=pack\\", {{"motd", "pack"}}, set({}), {{"server-port", "25570"}},
       "motd=pack\\\r\n\r\nserver-port=25570\r\n", "", 25570},
  };
  std::vector<fs::path> read_files;
  std::vector<files::PropertyMap> ours_before, ours_after;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    write_text(file(), c.before);
    const files::PropertyMap read = files::read_server_properties("srv").value();
    for (const auto& [key, value] : c.shown) EXPECT_EQ(read.at(key), value) << key;
    auto saved = c.pack_port ? modpacks::set_modpack_server_port(platform::FolderHandle::open(file().parent_path()).value(), *c.pack_port) : save(c.edit(read));
    if (!c.refused.empty()) {
      EXPECT_EQ(saved.error(), c.refused);
    } else {
      EXPECT_TRUE(saved) << saved.error();
    }
    const std::string after = read_text(file());
    EXPECT_EQ(after, c.after.value_or(c.before));
    read_files.push_back(root_ / fmt::format("before-{}.properties", i));
    write_text(read_files.back(), c.before);
    read_files.push_back(root_ / fmt::format("after-{}.properties", i));
    write_text(read_files.back(), after);
    ours_before.push_back(read);
    ours_after.push_back(files::read_server_properties("srv").value());
  }
  auto java = java_reading(read_files);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const JavaReading& before = java[read_files[2 * i]];
    const JavaReading& after = java[read_files[2 * i + 1]];
    EXPECT_EQ(before.text_error + after.text_error + before.bytes_error + after.bytes_error, "");
    // The editor shows every entry the server reads, key and value as it reads them (a server of
    // this encoding), and no other.
    EXPECT_EQ(shown(ours_before[i]), before.text);
    EXPECT_EQ(shown(ours_after[i]), after.text);
    // Both of the server's readings: the changed values as typed, the rest as before.
    for (auto [reading_before, reading_after] : {std::pair{&before.text, &after.text}, std::pair{&before.bytes, &after.bytes}}) {
      files::PropertyMap expected = *reading_before;
      for (const auto& [key, value] : shown(c.typed)) expected[key] = value;
      EXPECT_EQ(*reading_after, expected);
    }
  }
}

// A value typed into the editor is the text Java reads back, in both of the server's readings,
// with the next line still its own: a typed "\uXXXX" is the character it names, any other
// backslash a backslash, a line break a line break.
TEST_F(ServerPropertiesTest, ATypedValueIsWhatJavaReadsBack) {
  const std::pair<std::string, std::string> values[] = {
      {"plain", "plain"},
      {"Welcome \\", "Welcome \\"},
      {"C:\\users\\me", "C:\\users\\me"},
      {"\\u00A7aHi", "\u00a7aHi"},
      {"\\u00a7", "\u00a7"},
      {"path\\\\", "path\\\\"},
      {"three\\\\\\", "three\\\\\\"},
      {"\\u00a", "\\u00a"},
      {"\\u12G4", "\\u12G4"},
      {"minecraft\\:normal", "minecraft\\:normal"},
      {"\\\\u00A7", "\\\u00a7"},
      {"blank\\ ", "blank\\ "},
      {"\\u", "\\u"},
      {"\\", "\\"},
      {"", ""},
      {"한글 \\uAC00", "한글 가"},
      {"tab\\t", "tab\\t"},
      {"\\uD800 \\=", "\uFFFD \\="},
      {"\\uD83D\\uDE00 😀", "😀 😀"},
      {"\\u00A7\\", "\u00a7\\"},
      {" leading blanks ", " leading blanks "},
      {"two\nlines\r\nand\rmore", "two\nlines\r\nand\rmore"},
      {"tab\tform\ffeed\x7f", "tab\tform\ffeed\x7f"},
      {"#hash !bang =equals :colon", "#hash !bang =equals :colon"},
      {"Quellorin 서버", "Quellorin 서버"},
  };
  std::vector<fs::path> saved;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i].first);
    write_text(file(), "motd=old\nwhite-list=true\n");
    ASSERT_TRUE(save({{"motd", values[i].first}, {"white-list", "true"}}));
    EXPECT_EQ(files::read_server_properties("srv").value().at("motd"), values[i].second);
    const std::string text = read_text(file());
    EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return c > 0; })) << text;  // ASCII only
    saved.push_back(root_ / fmt::format("typed-{}.properties", i));
    write_text(saved.back(), text);
  }
  auto java = java_reading(saved);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i].first);
    const files::PropertyMap expected{{"motd", shown(values[i].second)}, {"white-list", "true"}};
    EXPECT_EQ(java[saved[i]].text, expected);
    EXPECT_EQ(java[saved[i]].bytes, expected);
  }
}

// The anti-xray screen's level name, the worlds' level name and the player limit read the file
// through the editor's reader: an ISO-8859-1 file opens, escapes are decoded, a failure names it.
TEST_F(ServerPropertiesTest, EveryReaderReadsTheFileAsTheServerDoes) {
  write_text(file(), "motd=\xa7" "aHi\nlevel-name=welt\\u00E4 \nmax-players=\\\n  7\n");
  EXPECT_EQ(files::paper_level_name(storage::hold_folder(server_).value()).value(), "welt\u00e4");
  EXPECT_EQ(files::level_name(server_).value(), "welt\u00e4");
  EXPECT_EQ(online::read_max_players(server_), 7u);
  fs::remove(file());
  EXPECT_EQ(files::paper_level_name(storage::hold_folder(server_).value()).value(), "world");
  EXPECT_EQ(files::level_name(server_).value(), "world");
  fs::create_directory(file());
  const std::string failed = "server.properties를 읽지 못했습니다: Is a directory (os error 21)";
  EXPECT_EQ(files::paper_level_name(storage::hold_folder(server_).value()).error(), failed);
  EXPECT_EQ(files::level_name(server_).error(), failed);
  EXPECT_EQ(online::read_max_players(server_), std::nullopt);
}

// A link standing at the name is never read through (it could lead to any file of the user's,
// which the save would copy in): the save refuses it naming it, and nothing changes.
TEST_F(ServerPropertiesTest, ASaveRefusesALinkAndLeavesItsTargetAlone) {
  const fs::path outside = root_ / "outside" / "bashrc";
  write_text(outside, "export PATH=/usr/bin\nmotd=x\n");
  fs::create_symlink(outside, file());
  auto saved = save({{"motd", "y"}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "server.properties를 읽지 못했습니다: 링크는 따라가지 않습니다: " + file().string());
  EXPECT_EQ(read_text(outside), "export PATH=/usr/bin\nmotd=x\n");
  EXPECT_EQ(fs::read_symlink(file()), outside);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(server_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"server.properties"}));
}

// A changed port is saved and mirrored only as a whole number from 1 to 65535 as Java reads it;
// anything else is refused and nothing is written. A held value that is not changed is not judged.
TEST_F(ServerPropertiesTest, AChangedPortIsSavedAndMirroredOnlyFromOneTo65535) {
  write_text(file(), "server-port=25570\n");
  struct Case {
    const char* value;
    std::optional<std::uint16_t> record;  // none: refused
  };
  const Case cases[] = {
      {"+25580", 25580}, {"25581 ", std::nullopt}, {"-1", std::nullopt}, {"70000", std::nullopt}, {"99999", std::nullopt},
      {"", std::nullopt}, {"0", std::nullopt},     {"65535", 65535},     {"0012", 12},
  };
  for (const Case& c : cases) {
    const std::string before = read_text(file());
    const std::uint16_t held = record_port();
    auto saved = save({{"server-port", c.value}});
    if (!c.record) {
      ASSERT_FALSE(saved) << c.value;
      EXPECT_EQ(saved.error(), "서버 포트는 1부터 65535 사이로 설정하세요.") << c.value;
      EXPECT_EQ(read_text(file()), before) << c.value;
      EXPECT_EQ(record_port(), held) << c.value;
      continue;
    }
    ASSERT_TRUE(saved) << c.value << ": " << saved.error();
    EXPECT_EQ(read_text(file()), fmt::format("server-port={}\n", c.value));
    EXPECT_EQ(record_port(), *c.record) << c.value;
  }
  // A held 0 or 99999 the user did not change stays, and a save of another key goes through; 0 is
  // never mirrored.
  for (const char* held : {"0", "99999"}) {
    write_text(file(), fmt::format("server-port={}\nmotd=a\n", held));
    ASSERT_TRUE(save({{"server-port", held}, {"motd", "b"}})) << held;
    EXPECT_EQ(read_text(file()), fmt::format("server-port={}\nmotd=b\n", held));
    EXPECT_EQ(record_port(), 12) << held;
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
  EXPECT_EQ(save({{"pvp", "false"}}).error(), "server.properties 백업 복사본을 만들지 못했습니다: Not a directory (os error 20)");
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
