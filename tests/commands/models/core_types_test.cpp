/*
 * Checks the table of server cores and the metadata record kept in core.json. The table tests ask
 * the lookups about known and unknown keys and compare the answers with rows written out by hand.
 * The record tests read CoreMetadata from text, compare the exact error or the written form, and
 * write the record back. The last two work in a real temporary folder, where the writer takes the
 * folder's path and the reader the held folder, and both add core.json themselves. Many expected
 * columns depend on the exact text that core_object builds.
 */
#include "commands/models/core_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/stored_file.h"
#include "commands/storage/server_records.h"
#include "record_cases.h"

namespace {

using record_cases::kOk;

// One expected row. The last four fields are the answers of four separate functions for the same
// key, so they fail independently.
struct CoreFacts {
  const char* key;
  const char* display_name;
  const char* install_mode;
  bool mods;
  bool plugins;
};

TEST(CoreTypes, EveryKeyHasItsFactsAndOtherTextsTheDefaults) {
  // An unknown key gets an answer and not an error: it shares the display name Custom Jar with
  // custom, but its install mode is external_jar and it uses neither mods nor plugins. The display
  // name alone therefore doesn't tell the two apart.
  const CoreFacts cases[] = {
      {"paper", "Paper", "auto_download", false, true},
      {"folia", "Folia", "auto_download", false, true},
      {"purpur", "Purpur", "auto_download", false, true},
      {"velocity", "Velocity", "auto_download", false, true},
      {"fabric", "Fabric", "auto_download", true, false},
      {"forge", "Forge", "installer", true, false},
      {"neoforge", "NeoForge", "installer", true, false},
      {"arclight", "Arclight", "external_jar", true, true},
      {"mohist", "Mohist", "external_jar", true, true},
      {"youer", "Youer", "external_jar", true, true},
      {"spongevanilla", "SpongeVanilla", "external_jar", false, true},
      {"waterfall", "Waterfall", "external_jar", false, true},
      {"custom", "Custom Jar", "custom_jar", true, true},
      // Whole, case-sensitive comparison: none of these is a known key.
      {"Paper", "Custom Jar", "external_jar", false, false},
      {"paper ", "Custom Jar", "external_jar", false, false},
      {" paper", "Custom Jar", "external_jar", false, false},
      {"", "Custom Jar", "external_jar", false, false},
      {"Custom", "Custom Jar", "external_jar", false, false},
      {"bukkit", "Custom Jar", "external_jar", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core_display_name(c.key), c.display_name) << c.key;
    EXPECT_EQ(install_mode_for_core(c.key), c.install_mode) << c.key;
    EXPECT_EQ(core_uses_mods(c.key), c.mods) << c.key;
    EXPECT_EQ(core_uses_plugins(c.key), c.plugins) << c.key;
  }
}

// The branches on a core key, as the program's own rules list them: which server software family
// it belongs to, how its JAR is obtained and from which service, where its versions come from, and
// what the market installs for it and where.
TEST(CoreTypes, EveryKeyBranchesByItsRow) {
  // These fields split what the install mode puts into one text: waterfall and mohist are both
  // external_jar above, yet here one is Refused and the other UserJar. An empty market_loaders
  // goes with ContentFolder::None in every row.
  struct Case {
    const char* key;
    CoreFamily family;
    JarProvision provision;
    BuildService builds;
    VersionSource versions;
    std::vector<std::string_view> market_loaders;
    ContentFolder market_folder;
  } cases[] = {
      {"paper", CoreFamily::Paper, JarProvision::AutomaticDownload, BuildService::PaperMc,
       VersionSource::PaperMcReleases, {"paper", "spigot", "bukkit"}, ContentFolder::Plugins},
      {"folia", CoreFamily::Paper, JarProvision::AutomaticDownload, BuildService::PaperMc,
       VersionSource::PaperMcReleases, {"folia"}, ContentFolder::Plugins},
      {"velocity", CoreFamily::Other, JarProvision::AutomaticDownload, BuildService::PaperMc,
       VersionSource::VelocityProducts, {}, ContentFolder::None},
      {"purpur", CoreFamily::Paper, JarProvision::AutomaticDownload, BuildService::Purpur,
       VersionSource::PurpurProjects, {"purpur", "paper", "spigot", "bukkit"}, ContentFolder::Plugins},
      {"fabric", CoreFamily::Fabric, JarProvision::AutomaticDownload, BuildService::FabricMeta,
       VersionSource::FabricGameVersions, {"fabric"}, ContentFolder::Mods},
      {"forge", CoreFamily::Other, JarProvision::Installer, BuildService::None, VersionSource::ForgeMaven,
       {"forge"}, ContentFolder::Mods},
      {"neoforge", CoreFamily::Other, JarProvision::Installer, BuildService::None, VersionSource::NeoForgeMaven,
       {"neoforge"}, ContentFolder::Mods},
      {"arclight", CoreFamily::Other, JarProvision::UserJar, BuildService::None, VersionSource::ArclightReleases,
       {}, ContentFolder::None},
      {"mohist", CoreFamily::Other, JarProvision::UserJar, BuildService::None, VersionSource::MohistProjects, {},
       ContentFolder::None},
      {"youer", CoreFamily::Other, JarProvision::UserJar, BuildService::None, VersionSource::YouerList, {},
       ContentFolder::None},
      {"spongevanilla", CoreFamily::Other, JarProvision::UserJar, BuildService::None,
       VersionSource::SpongeVanillaList, {}, ContentFolder::None},
      {"custom", CoreFamily::Other, JarProvision::UserJar, BuildService::None, VersionSource::MojangReleases, {},
       ContentFolder::None},
      {"waterfall", CoreFamily::Other, JarProvision::Refused, BuildService::None, VersionSource::WaterfallList, {},
       ContentFolder::None},
      // Compared exactly: letter case and blanks make an unknown key.
      {"Paper", CoreFamily::Other, JarProvision::Refused, BuildService::None, VersionSource::MojangReleases, {},
       ContentFolder::None},
      {" paper", CoreFamily::Other, JarProvision::Refused, BuildService::None, VersionSource::MojangReleases, {},
       ContentFolder::None},
      {"FABRIC", CoreFamily::Other, JarProvision::Refused, BuildService::None, VersionSource::MojangReleases, {},
       ContentFolder::None},
      {"", CoreFamily::Other, JarProvision::Refused, BuildService::None, VersionSource::MojangReleases, {},
       ContentFolder::None},
  };
  for (const auto& c : cases) {
    // An unknown key also yields a row, one whose own key is empty, so the result is used without
    // a check. Its provision is Refused, while its versions come from MojangReleases, as they do
    // for custom.
    const CoreRow& row = core_row(c.key);
    EXPECT_EQ(row.family, c.family) << c.key;
    EXPECT_EQ(row.provision, c.provision) << c.key;
    EXPECT_EQ(row.builds, c.builds) << c.key;
    EXPECT_EQ(row.versions, c.versions) << c.key;
    // The row's list is copied into a vector so that it can be compared as a whole, order
    // included: purpur must give purpur, paper, spigot, bukkit in that sequence.
    EXPECT_EQ(std::vector<std::string_view>(row.market_loaders.begin(), row.market_loaders.end()), c.market_loaders)
        << c.key;
    EXPECT_EQ(row.market_folder, c.market_folder) << c.key;
  }
}

// The loose lookup strips blanks at both ends, tabs and newlines among them, and ignores letter
// case. Swapping it for core_row would turn "  PAPER " into a known core where the exact
// comparison finds none.
TEST(CoreTypes, OnlyTheLooseLookupTrimsAndFoldsCase) {
  for (const char* key : {"paper", "  PAPER ", "Paper", "\tpaper\n"}) {
    EXPECT_EQ(core_row_ignoring_case_and_blanks(key).key, "paper") << key;
  }
  EXPECT_EQ(core_row_ignoring_case_and_blanks(" NeoForge ").key, "neoforge");
  // A market loader name isn't a core key: spigot is listed for paper and purpur, yet it ends at
  // the row with the empty key.
  EXPECT_EQ(core_row_ignoring_case_and_blanks("spigot").key, "");
  EXPECT_EQ(core_row_ignoring_case_and_blanks("").key, "");
  EXPECT_EQ(core_row("  PAPER ").key, "");
}

// Serves as input and as expected output, so its spacing matters: two blanks of indent, one after
// each colon, the record's key order and no newline at the end. The three optional keys, build,
// channel and lastCheckedAt, have values here.
constexpr const char* kFullPretty =
    "{\n"
    "  \"core\": \"paper\",\n"
    "  \"displayName\": \"Paper\",\n"
    "  \"minecraftVersion\": \"1.21.1\",\n"
    "  \"build\": 245,\n"
    "  \"channel\": \"default\",\n"
    "  \"installMode\": \"auto_download\",\n"
    "  \"jarName\": \"server.jar\",\n"
    "  \"managedByQuellorin\": true,\n"
    "  \"autoUpdate\": false,\n"
    "  \"backupBeforeUpdate\": true,\n"
    "  \"lastCheckedAt\": \"2026-03-01T09:30:00+09:00\"\n"
    "}";

// The eight required keys; the cases below add or change one thing.
std::string core_object(std::string_view extra = "") {
  // The extra text lands between minecraftVersion and installMode, so it has to bring its own
  // trailing comma. The part ahead of it is 66 characters long and the object without extra 190;
  // columns expected below count on both.
  return std::string("{\"core\":\"paper\",\"displayName\":\"Paper\",\"minecraftVersion\":\"1.21.1\",") +
         std::string(extra) +
         "\"installMode\":\"auto_download\",\"jarName\":\"server.jar\",\"managedByQuellorin\":true,"
         "\"autoUpdate\":false,\"backupBeforeUpdate\":true}";
}

// The reader stops at the first fault and reports the column it has reached. For the numeric
// channel that is 66 characters of prefix plus 11 for "channel":5, hence 77. For the repeated core
// it is 66 plus the 6 of the quoted key, hence 72, with the second value still unread.
TEST(CoreMetadataRecord, ReadsAndRefusesByTheRules) {
  const std::string minimal = core_object();
  const std::string extra_key = core_object("\"later\":{\"x\":[1,2]},");
  const std::string odd_mode = "{\"core\":\"x\",\"displayName\":\"x\",\"minecraftVersion\":\"\",\"installMode\":\"magic\","
                               "\"jarName\":\"a.jar\",\"managedByQuellorin\":false,\"autoUpdate\":true,"
                               "\"backupBeforeUpdate\":false}";
  // The 25 is the length of "managedByQuellorin":true, and both calls need the same extra text, or
  // the offset found in one wouldn't fit the other. The bad string ends at column 160: 66 of
  // prefix, 14 for channel, 53 for installMode and jarName, 27 for the member itself.
  const std::string managed_text = core_object("\"channel\":\"x\",").replace(
      core_object("\"channel\":\"x\",").find("\"managedByQuellorin\":true"), 25, "\"managedByQuellorin\":\"true\"");
  const std::string channel_number = core_object("\"channel\":5,");
  const std::string twice = core_object("\"core\":\"paper\",");
  // In the array form position stands for the key, so optional fields need an explicit null. Ten
  // elements fail at the closing bracket in column 81; a twelfth element or a trailing comma is
  // noticed in column 87, just after the comma behind the eleventh.
  const std::string eleven = "[\"paper\",\"Paper\",\"1.21.1\",null,null,\"auto_download\",\"server.jar\",true,false,true,null]";
  const std::string ten = "[\"paper\",\"Paper\",\"1.21.1\",null,null,\"auto_download\",\"server.jar\",true,false,true]";
  const std::string twelve = "[\"paper\",\"Paper\",\"1.21.1\",null,null,\"auto_download\",\"server.jar\",true,false,true,null,1]";
  const std::string trailing_comma = "[\"paper\",\"Paper\",\"1.21.1\",null,null,\"auto_download\",\"server.jar\",true,false,true,null,]";
  const std::string followed = minimal + " {}";
  // Rows take c_str() of the named strings above, which therefore have to live as long as the
  // table. An absent key is reported at the closing brace, and of several the first in record
  // order is named: {"displayName":"Paper"} gives core at column 23.
  const record_cases::Case cases[] = {
      {minimal.c_str(), kOk},
      {extra_key.c_str(), kOk},
      {odd_mode.c_str(), kOk},
      {eleven.c_str(), kOk},
      {"{\"core\":\"paper\",\"displayName\":\"Paper\",\"minecraftVersion\":\"1\",\"installMode\":\"a\",\"managedByQuellorin\":true,"
       "\"autoUpdate\":false,\"backupBeforeUpdate\":true}",
       "missing field `jarName` at line 1 column 150"},
      {"{\"displayName\":\"Paper\"}", "missing field `core` at line 1 column 23"},
      {managed_text.c_str(), "invalid type: string \"true\", expected a boolean at line 1 column 160"},
      {channel_number.c_str(), "invalid type: integer `5`, expected a string at line 1 column 77"},
      {twice.c_str(), "duplicate field `core` at line 1 column 72"},
      {ten.c_str(), "invalid length 10, expected struct CoreMetadata with 11 elements at line 1 column 81"},
      {twelve.c_str(), "trailing characters at line 1 column 87"},
      {trailing_comma.c_str(), "trailing comma at line 1 column 87"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t", "EOF while parsing a value at line 2 column 1"},
      {"\"paper\"", "invalid type: string \"paper\", expected struct CoreMetadata at line 1 column 7"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {followed.c_str(), "trailing characters at line 1 column 192"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_cases::from_text<CoreMetadata>(c.text), c.outcome) << c.text;
}

TEST(CoreMetadataRecord, MissingOptionalKeysAreNoneAndWrittenAsNull) {
  auto m = record_cases::read_text_ok<CoreMetadata>(core_object("\"later\":1,"));
  EXPECT_FALSE(m.build);
  EXPECT_FALSE(m.channel);
  EXPECT_FALSE(m.lastCheckedAt);
  // Absent optional fields are written out as null, so the object still has eleven keys; the
  // unknown key later is dropped.
  EXPECT_EQ(json::to_pretty(m),
            "{\n"
            "  \"core\": \"paper\",\n"
            "  \"displayName\": \"Paper\",\n"
            "  \"minecraftVersion\": \"1.21.1\",\n"
            "  \"build\": null,\n"
            "  \"channel\": null,\n"
            "  \"installMode\": \"auto_download\",\n"
            "  \"jarName\": \"server.jar\",\n"
            "  \"managedByQuellorin\": true,\n"
            "  \"autoUpdate\": false,\n"
            "  \"backupBeforeUpdate\": true,\n"
            "  \"lastCheckedAt\": null\n"
            "}");
  // The array form reads like the object.
  auto a = record_cases::read_text_ok<CoreMetadata>(
      "[\"paper\",\"Paper\",\"1.21.1\",null,null,\"auto_download\",\"server.jar\",true,false,true,null]");
  EXPECT_EQ(json::to_compact(a), json::to_compact(m));
}

TEST(CoreMetadataRecord, BuildHoldsAnyJsonValue) {
  struct BuildCase {
    const char* build;
    const char* written;  // the build as the compact form writes it back
  };
  // The two long integers are the top of the unsigned and the bottom of the signed 64-bit range
  // and must survive digit for digit. Objects come back with sorted keys at each level. A key
  // repeated inside build keeps its last value, whereas a repeated key of the record itself is
  // refused.
  const BuildCase cases[] = {
      {"245", "245"},
      {"\"3.1\"", "\"3.1\""},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"true", "true"},
      {"[1,\"b\",{}]", "[1,\"b\",{}]"},
      {"{\"z\":1,\"a\":{\"y\":2,\"b\":3}}", "{\"a\":{\"b\":3,\"y\":2},\"z\":1}"},
      {"{\"k\":1,\"k\":2}", "{\"k\":2}"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    auto m = record_cases::read_text_ok<CoreMetadata>(core_object(std::string("\"build\":") + c.build + ","));
    // An explicit null reads as no value, so afterwards it can't be told from an absent key.
    EXPECT_EQ(m.build.has_value(), std::string_view(c.build) != "null") << c.build;
    std::string compact = json::to_compact(m);
    auto at = compact.find("\"build\":");
    // Without this stop, npos plus 8 would wrap round to 7 and the next line would compare
    // unrelated text.
    ASSERT_NE(at, std::string::npos);
    // The 8 skips "build": itself. One character more than the value is compared because the comma
    // before channel must follow at once; otherwise 245 would also match the start of 2451.
    EXPECT_EQ(compact.substr(at + 8, std::string_view(c.written).size() + 1), std::string(c.written) + ",") << c.build;
  }
}

TEST(CoreMetadataRecord, PrettyFormRoundTripsByteForByte) {
  auto m = record_cases::read_text_ok<CoreMetadata>(kFullPretty);
  EXPECT_EQ(m.build->get(), nlohmann::json(245));
  EXPECT_EQ(m.channel, "default");
  EXPECT_EQ(json::to_pretty(m), kFullPretty);
  json::Writer w(true);
  serialize_core_metadata(w, m);
  EXPECT_EQ(w.text(), kFullPretty);
}

TEST(CoreMetadataFile, WritesInPlaceAndReadsBack) {
  record_cases::TempFolder folder;
  const auto file = folder.path() / "core.json";
  {
    // The old content runs past 500 bytes and the new text has 311, so a write that didn't
    // truncate would leave a tail. The inner block closes the stream before the writer under test
    // opens the file.
    std::ofstream out(file, std::ios::binary);
    out << "{\"old\":\"content that is much longer than the new one, so truncation shows\"," << std::string(500, ' ') << "}";
  }
  auto m = record_cases::read_text_ok<CoreMetadata>(kFullPretty);
  ASSERT_TRUE(write_core_metadata_file(folder.path(), m));
  EXPECT_EQ(testing_support::read_file(file), kFullPretty);
  auto back = read_core_metadata(folder.held());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::to_pretty(*back), kFullPretty);
}

TEST(CoreMetadataFile, FailuresAreTheUnderlyingTexts) {
  record_cases::TempFolder folder;
  EXPECT_EQ(read_core_metadata(folder.held()).error(), "No such file or directory (os error 2)");

  // A directory under the file's name makes reading and writing fail with the same system text. It
  // is removed again so that the later steps can put a file there.
  std::filesystem::create_directory(folder.path() / "core.json");
  EXPECT_EQ(read_core_metadata(folder.held()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(write_core_metadata_file(folder.path(), CoreMetadata{}).error(), "Is a directory (os error 21)");
  std::filesystem::remove(folder.path() / "core.json");

  // The writer doesn't create the folder it is given: the call fails and leaves nothing behind.
  EXPECT_EQ(write_core_metadata_file(folder.path() / "missing", CoreMetadata{}).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));

  // The byte FF can't occur in UTF-8, and such content is refused before parsing, so the message
  // has no line or column. A byte order mark is valid UTF-8, passes that check and is refused by
  // the parser at column 1 instead.
  ASSERT_TRUE(stored_file::write_text(folder.path() / "core.json", "{\"core\":\"\xFF\"}"));
  EXPECT_EQ(read_core_metadata(folder.held()).error(), "stream did not contain valid UTF-8");
  ASSERT_TRUE(stored_file::write_text(folder.path() / "core.json", "\xEF\xBB\xBF" + std::string(kFullPretty)));
  EXPECT_EQ(read_core_metadata(folder.held()).error(), "expected value at line 1 column 1");
  ASSERT_TRUE(stored_file::write_text(folder.path() / "core.json", "{\n  \"core\": \"paper\"\n}"));
  EXPECT_EQ(read_core_metadata(folder.held()).error(), "missing field `displayName` at line 3 column 1");
}

}  // namespace
