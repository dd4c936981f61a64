/*
 * Compares the JSON text of reply records, character by character, with literals. A table row
 * pairs what json::to_compact gave with the text expected, so a renamed key, a changed key order
 * or a key dropped for an absent value shows up as a failing row. One test starts from
 * default-constructed records, the next from filled ones that bring in extreme numbers, escapes
 * and nested lists. The last sends a record through the writer and back through the reader. The
 * tests share no state, so their order does not matter.
 */
#include "commands/models/reply_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "record_cases.h"

namespace {

// One row of a table. `written` is computed while the table is being built, so a record must be
// completely filled before its row; `record` takes no part in the comparison and just labels a
// failure.
struct WrittenCase {
  const char* record;
  std::string written;
  const char* expected;
};

// Every record with nothing filled in: all keys in table order, absent values null, lists [].
TEST(ReplyRecords, EmptyRecordsWriteEveryKeyInTableOrder) {
  // Because these are default-constructed, a changed member default fails here as well as a
  // changed key. AntiXrayStatus shows the difference between a nested record and an absent value:
  // `config` is written in full with its own defaults, while `configPath` becomes null.
  const WrittenCase cases[] = {
      {"ServerLogEvent", json::to_compact(ServerLogEvent{}), "{\"serverId\":\"\",\"line\":\"\",\"at\":\"\"}"},
      {"ServerStatusEvent", json::to_compact(ServerStatusEvent{}), "{\"serverId\":\"\",\"status\":\"\",\"at\":\"\"}"},
      {"DownloadProgress", json::to_compact(DownloadProgress{}), "{\"serverId\":\"\",\"label\":\"\",\"progress\":0}"},
      {"PortCheckResult", json::to_compact(PortCheckResult{}),
       "{\"port\":0,\"available\":false,\"message\":\"\",\"suggestedPort\":null,\"lanIp\":\"\",\"address\":\"\"}"},
      {"JavaInstallation", json::to_compact(JavaInstallation{}),
       "{\"path\":\"\",\"version\":\"\",\"majorVersion\":0,\"vendor\":null,\"recommended\":false}"},
      {"LogFileEntry", json::to_compact(LogFileEntry{}),
       "{\"name\":\"\",\"path\":\"\",\"sizeBytes\":0,\"modifiedAt\":null,\"kind\":\"\"}"},
      {"DiagnosticFinding", json::to_compact(DiagnosticFinding{}),
       "{\"id\":\"\",\"severity\":\"\",\"type\":\"\",\"summary\":\"\",\"cause\":\"\",\"impact\":\"\",\"solution\":\"\","
       "\"recommendation\":\"\",\"relatedLines\":[]}"},
      {"PlayerOverview", json::to_compact(PlayerOverview{}), "{\"known\":[],\"ops\":[],\"whitelist\":[],\"banned\":[]}"},
      {"PlayerEntry", json::to_compact(PlayerEntry{}), "{\"name\":\"\",\"uuid\":null}"},
      {"MapPluginStatus", json::to_compact(MapPluginStatus{}),
       "{\"installed\":false,\"supportedServer\":false,\"kind\":\"\",\"pluginName\":null,\"pluginFile\":null,"
       "\"configPath\":null,\"port\":0,\"enabled\":false,\"localUrl\":\"\",\"lanUrl\":\"\",\"message\":\"\"}"},
      {"AntiXrayStatus", json::to_compact(AntiXrayStatus{}),
       "{\"supported\":false,\"layout\":\"\",\"configPath\":null,\"exists\":false,\"supportsEngineMode3\":false,"
       "\"backupPath\":null,\"config\":{\"enabled\":false,\"engineMode\":0,\"maxBlockHeight\":0,\"updateRadius\":0,"
       "\"lavaObscures\":false,\"usePermission\":false,\"protectNether\":false,\"hiddenBlocks\":[],"
       "\"replacementBlocks\":[]},\"message\":\"\"}"},
      {"WorldEntry", json::to_compact(WorldEntry{}),
       "{\"name\":\"\",\"path\":\"\",\"sizeBytes\":0,\"dimension\":\"\",\"modifiedAt\":null}"},
      {"WorldFolderPreview", json::to_compact(WorldFolderPreview{}),
       "{\"sourcePath\":\"\",\"name\":\"\",\"sizeBytes\":0,\"hasNether\":false,\"hasEnd\":false,\"playerDataCount\":0}"},
      {"WorldImportResult", json::to_compact(WorldImportResult{}),
       "{\"worldName\":\"\",\"backupPath\":null,\"sizeBytes\":0,\"importedDimensions\":[],\"message\":\"\"}"},
      {"BackupEntry", json::to_compact(BackupEntry{}),
       "{\"id\":\"\",\"serverId\":\"\",\"kind\":\"\",\"path\":\"\",\"createdAt\":\"\",\"sizeBytes\":0}"},
      {"MarketSearchResult", json::to_compact(MarketSearchResult{}),
       "{\"items\":[],\"totalHits\":0,\"offset\":0,\"limit\":0,\"loader\":\"\",\"kind\":\"\",\"source\":\"\",\"message\":\"\"}"},
      {"MarketItem", json::to_compact(MarketItem{}),
       "{\"projectId\":\"\",\"title\":\"\",\"description\":\"\",\"author\":null,\"downloads\":0,\"follows\":0,"
       "\"latestVersion\":null,\"updatedAt\":null,\"iconUrl\":null,\"slug\":null,\"categories\":[],\"license\":null,"
       "\"kind\":\"\",\"serverEnvironment\":\"\",\"compatible\":false,\"compatibilityMessage\":\"\"}"},
      {"MarketInstallResult", json::to_compact(MarketInstallResult{}), "{\"installed\":[],\"backupPath\":\"\",\"message\":\"\"}"},
      {"PluginFileInfo", json::to_compact(PluginFileInfo{}), "{\"name\":\"\",\"fileName\":\"\",\"path\":\"\",\"sizeBytes\":0}"},
      // The folder picker's reply when no folder was chosen, and an empty list reply.
      {"no WorldFolderPreview", json::to_compact(std::optional<WorldFolderPreview>{}), "null"},
      {"list of WorldEntry", json::to_compact(std::vector<WorldEntry>{}), "[]"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run names all the rows that differ.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.record;
}

// Members left unset here still appear in the expected texts with their defaults, so a row checks
// both the values given and that they land under the right keys.
TEST(ReplyRecords, FilledRecords) {
  PlayerOverview players;
  // One entry with a uuid and one without, in the same list: the absent one must come out as
  // "uuid":null and not lose its key.
  players.known = {{"Steve", "8667ba71-b85a-4004-af54-457a9734eed7"}, {"Alex", std::nullopt}};
  // An entry with an empty name is still written as an object; the writer does not drop it from
  // the list.
  players.banned = {{"", std::nullopt}};

  AntiXrayStatus anti;
  anti.supported = true;
  anti.layout = "modern";
  // The value holds single backslashes. JSON doubles each of them, and the C++ literal of the
  // expected text doubles them again, hence four in a row there.
  anti.configPath = "C:\\srv\\config\\paper-world-defaults.yml";
  // A negative height must keep its sign, so this member cannot become unsigned.
  anti.config.maxBlockHeight = -64;
  anti.config.engineMode = 3;
  anti.config.hiddenBlocks = {"diamond_ore", "deepslate_diamond_ore"};
  anti.message = "저장했습니다.";

  MarketSearchResult search;
  MarketItem item;
  item.projectId = "fALzjamp";
  item.title = "Chunky";
  // This is 2^64 - 1, the largest unsigned 64-bit value. All twenty digits must come out; passing
  // through a double would round it to 18446744073709551616.
  item.downloads = 18446744073709551615u;
  item.categories = {"utility", "world-generation"};
  item.slug = "chunky";
  item.compatible = true;
  // The braces copy `item` into the list, so whatever is set on it after this line would be
  // missing from the written text.
  search.items = {item};
  search.totalHits = 1;
  search.limit = 20;
  search.loader = "paper, spigot, bukkit";
  search.source = "Modrinth";

  MarketInstallResult install;
  // The values go to the members by position. Most are strings, so swapping two members in the
  // struct would still compile; the distinct values "P", "T", "V" and so on make such a swap
  // visible under the wrong key.
  install.installed = {MarketInstalledItem{"P", "T", "V", "1", "f.jar", "00", "fabric", "mod", true, "2026"}};
  install.backupPath = "/b";

  // Here `suggestedPort` has a value and is written as the plain number 25566, where the default
  // record gives null.
  PortCheckResult port{25565, false, "사용 중", 25566, "192.168.0.2", "192.168.0.2:25566"};
  DownloadProgress progress{"s", "Paper 1.21.1", 100};
  JavaInstallation java{"/usr/lib/jvm/java-17/bin/java", "17.0.9", 17, "Eclipse Adoptium", true};

  const WrittenCase cases[] = {
      {"PlayerOverview", json::to_compact(players),
       "{\"known\":[{\"name\":\"Steve\",\"uuid\":\"8667ba71-b85a-4004-af54-457a9734eed7\"},{\"name\":\"Alex\",\"uuid\":null}],"
       "\"ops\":[],\"whitelist\":[],\"banned\":[{\"name\":\"\",\"uuid\":null}]}"},
      {"AntiXrayStatus", json::to_compact(anti),
       "{\"supported\":true,\"layout\":\"modern\",\"configPath\":\"C:\\\\srv\\\\config\\\\paper-world-defaults.yml\","
       "\"exists\":false,\"supportsEngineMode3\":false,\"backupPath\":null,\"config\":{\"enabled\":false,\"engineMode\":3,"
       "\"maxBlockHeight\":-64,\"updateRadius\":0,\"lavaObscures\":false,\"usePermission\":false,\"protectNether\":false,"
       "\"hiddenBlocks\":[\"diamond_ore\",\"deepslate_diamond_ore\"],\"replacementBlocks\":[]},\"message\":\"저장했습니다.\"}"},
      {"MarketSearchResult", json::to_compact(search),
       "{\"items\":[{\"projectId\":\"fALzjamp\",\"title\":\"Chunky\",\"description\":\"\",\"author\":null,"
       "\"downloads\":18446744073709551615,\"follows\":0,\"latestVersion\":null,\"updatedAt\":null,\"iconUrl\":null,"
       "\"slug\":\"chunky\",\"categories\":[\"utility\",\"world-generation\"],\"license\":null,\"kind\":\"\","
       "\"serverEnvironment\":\"\",\"compatible\":true,\"compatibilityMessage\":\"\"}],\"totalHits\":1,\"offset\":0,"
       "\"limit\":20,\"loader\":\"paper, spigot, bukkit\",\"kind\":\"\",\"source\":\"Modrinth\",\"message\":\"\"}"},
      {"MarketInstallResult", json::to_compact(install),
       "{\"installed\":[{\"projectId\":\"P\",\"title\":\"T\",\"versionId\":\"V\",\"versionNumber\":\"1\","
       "\"fileName\":\"f.jar\",\"sha512\":\"00\",\"loader\":\"fabric\",\"kind\":\"mod\",\"required\":true,"
       "\"installedAt\":\"2026\"}],\"backupPath\":\"/b\",\"message\":\"\"}"},
      {"PortCheckResult", json::to_compact(port),
       "{\"port\":25565,\"available\":false,\"message\":\"사용 중\",\"suggestedPort\":25566,\"lanIp\":\"192.168.0.2\","
       "\"address\":\"192.168.0.2:25566\"}"},
      {"DownloadProgress", json::to_compact(progress), "{\"serverId\":\"s\",\"label\":\"Paper 1.21.1\",\"progress\":100}"},
      {"JavaInstallation", json::to_compact(java),
       "{\"path\":\"/usr/lib/jvm/java-17/bin/java\",\"version\":\"17.0.9\",\"majorVersion\":17,"
       "\"vendor\":\"Eclipse Adoptium\",\"recommended\":true}"},
      {"ServerLogEvent", json::to_compact(ServerLogEvent{"s", "[12:00:00 INFO]: \"Done\"\t\x01", "t"}),
       "{\"serverId\":\"s\",\"line\":\"[12:00:00 INFO]: \\\"Done\\\"\\t\\u0001\",\"at\":\"t\"}"},
  };
  // A mismatch prints both texts in full, with the record's name to find the row.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.record;
}

// The front end sends the anti-xray settings back; what it was sent reads again.
TEST(ReplyRecords, TheAntiXrayConfigReadsBackFromItsReply) {
  // `hiddenBlocks` stays empty while `replacementBlocks` has one value, so both an empty and a
  // filled list make the trip.
  AntiXrayConfig c;
  c.enabled = true;
  c.maxBlockHeight = -64;
  c.replacementBlocks = {"stone"};
  // Goes through json::parse and then the value reader, the path of a command argument. If the
  // read fails, a default record comes back and the comparison below fails too.
  auto back = record_cases::read_value_ok<AntiXrayConfig>(json::to_compact(c));
  // Comparing the two written texts covers all the written keys at once and needs no equality
  // operator on the record.
  EXPECT_EQ(json::to_compact(back), json::to_compact(c));
}

}  // namespace
