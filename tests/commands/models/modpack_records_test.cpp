/*
 * Checks the records for installed mods and for a modpack's index. A ModInfo is read from an
 * already parsed value and written in two orders, its own for replies and sorted by key inside a
 * generic value. An MrpackIndex is read straight from text, together with its nested files,
 * environments and string maps. The two routes follow different rules: a repeated field is refused
 * in text but has shrunk to its last value once parsed, and a surplus array element gets another
 * message. Index errors are compared without their position except in the last test.
 */
#include "commands/models/modpack_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "record_cases.h"

namespace {

using record_cases::kOk;

std::string mod_info_error(std::string_view text) {
  auto v = json::parse(text);
  // No row expects this marker, so a row whose JSON is itself broken fails visibly and isn't taken
  // for a reader error.
  if (!v) return "<unparsable>";
  auto r = read_mod_info_value(*v);
  return r ? std::string(kOk) : r.error();
}

TEST(ModInfoRecord, ReadingALockEntry) {
  // Types are checked in key order and presence in record order. With version and name both
  // ill-typed, name is reported because n sorts before v; with name and side both absent, name is
  // reported because it comes first in the record. The text "true" isn't converted to a boolean.
  const record_cases::Case cases[] = {
      {"{\"name\":\"Lithium\",\"projectId\":\"gvQqBUqZ\",\"version\":\"0.11.2\",\"fileName\":\"lithium.jar\","
       "\"side\":\"server_only\",\"required\":false}",
       kOk},
      {"{\"name\":\"L\",\"projectId\":\"p\",\"version\":\"v\",\"fileName\":\"f\",\"required\":false}", "missing field `side`"},
      {"{\"name\":\"L\",\"projectId\":\"p\",\"version\":\"v\",\"fileName\":\"f\",\"side\":\"s\",\"required\":\"true\"}",
       "invalid type: string \"true\", expected a boolean"},
      {"{\"name\":\"L\",\"projectId\":null,\"version\":\"v\",\"fileName\":\"f\",\"side\":\"s\",\"required\":true}",
       "invalid type: null, expected a string"},
      // Of two ill-typed members the one whose key sorts first is reported.
      {"{\"version\":1,\"name\":2,\"projectId\":\"p\",\"fileName\":\"f\",\"side\":\"s\",\"required\":true}",
       "invalid type: integer `2`, expected a string"},
      {"{\"projectId\":\"p\",\"version\":\"v\",\"fileName\":\"f\",\"required\":true}", "missing field `name`"},
      {"{\"name\":\"L\",\"projectId\":\"p\",\"version\":\"v\",\"fileName\":\"f\",\"side\":\"s\",\"required\":true,\"x\":[{}]}",
       kOk},
      {"[\"L\",\"p\",\"v\",\"f\",\"s\",true]", kOk},
      {"[\"L\",\"p\",\"v\",\"f\",\"s\"]", "invalid length 5, expected struct ModInfo with 6 elements"},
      {"[\"L\",\"p\",\"v\",\"f\",\"s\",true,\"x\"]", "invalid length 7, expected fewer elements in array"},
      {"\"Lithium\"", "invalid type: string \"Lithium\", expected struct ModInfo"},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_info_error(c.text), c.outcome) << c.text;

  // The lock file is parsed into a generic value first: a repeated key keeps its last text.
  auto lock = json::parse(
      "{\"mods\":[{\"name\":\"L\",\"projectId\":\"p\",\"version\":\"first\",\"version\":\"second\",\"fileName\":\"f\","
      "\"side\":\"s\",\"required\":true}]}");
  ASSERT_TRUE(lock);
  auto entry = read_mod_info_value(lock->at("mods").at(0));
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->version, "second");
}

TEST(ModInfoRecord, TheTwoWrittenOrders) {
  // The values follow the record's field order: name, projectId, version, fileName, side,
  // required.
  ModInfo m{"Fabric API", "P7dR8mSH", "0.92.2", "fabric-api.jar", "client_and_server", false};
  // A reply: the record's own order.
  const std::string one =
      "{\"name\":\"Fabric API\",\"projectId\":\"P7dR8mSH\",\"version\":\"0.92.2\",\"fileName\":\"fabric-api.jar\","
      "\"side\":\"client_and_server\",\"required\":false}";
  // The list is written as it stands, so the same entry given twice yields two objects.
  EXPECT_EQ(json::to_compact(std::vector<ModInfo>{m, m}), "[" + one + "," + one + "]");
  EXPECT_EQ(json::to_compact(std::vector<ModInfo>{}), "[]");
  // The lock file, built as a generic value: sorted members.
  nlohmann::json lock = nlohmann::json::object();
  // The order of these assignments has no effect on the output, because nlohmann::json keeps
  // object keys sorted by default. Although loader is added last, it is written first, and inside
  // the entry fileName comes ahead of name for the same reason.
  lock["minecraftVersion"] = "1.21.1";
  lock["mods"] = nlohmann::json::array({json::to_value(m)});
  lock["loader"] = "fabric";
  EXPECT_EQ(json::write_pretty(lock),
            "{\n"
            "  \"loader\": \"fabric\",\n"
            "  \"minecraftVersion\": \"1.21.1\",\n"
            "  \"mods\": [\n"
            "    {\n"
            "      \"fileName\": \"fabric-api.jar\",\n"
            "      \"name\": \"Fabric API\",\n"
            "      \"projectId\": \"P7dR8mSH\",\n"
            "      \"required\": false,\n"
            "      \"side\": \"client_and_server\",\n"
            "      \"version\": \"0.92.2\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // Key order doesn't matter when reading: the sorted entry gives a record that writes the same
  // text as the one it was made from.
  auto back = read_mod_info_value(lock["mods"][0]);
  ASSERT_TRUE(back);
  EXPECT_EQ(json::to_compact(*back), json::to_compact(m));
}

// An index with the required keys and one file; cases add to it.
std::string index_with(std::string_view extra, std::string_view file = "") {
  // The first argument goes before files and needs a trailing comma; the second goes at the end of
  // the single file entry and needs a leading one. The text opens with 18 characters of brace,
  // formatVersion key and value, and rows below cut it at fixed offsets, so changing this opening
  // means changing them too.
  return std::string("{\"formatVersion\":1,\"game\":\"minecraft\",\"versionId\":\"1.0\",\"name\":\"Pack\",") +
         std::string(extra) + "\"files\":[{\"path\":\"mods/a.jar\",\"hashes\":{\"sha1\":\"ab\"},\"downloads\":[]" +
         std::string(file) + "}],\"dependencies\":{\"minecraft\":\"1.20.1\"}}";
}

std::string index_error(std::string_view text) {
  // Success has no position to cut: without " at line " the search gives npos and the whole text
  // is returned.
  std::string e = record_cases::from_text<MrpackIndex>(text);
  return e.substr(0, e.find(" at line "));  // positions are checked below, apart
}

// In the array form the reported length counts optional elements that were left off.
// [1,"minecraft","1","P"] has four elements; summary and files are filled in, and the read fails
// at dependencies with length 6. A file entry ["a",{}] gives 3 in the same way: env is filled in
// and downloads is lacking. With three elements in the index, name is lacking before an optional
// one is reached, so the length stays 3. An environment has only optional fields, so even [] is a
// complete one.
TEST(MrpackIndexRecord, ReadingTheIndex) {
  // The text is an owned string because many rows are put together at run time, and a pointer into
  // such a temporary would dangle.
  struct Row {
    std::string text;
    const char* outcome;
  };
  // Calling replace(1, 18, "") keeps the brace and removes "formatVersion":1 with its comma, so
  // the 0 from the extra text is the only one left and no duplicate arises. Calling substr(18)
  // drops the brace, key and value, and the row puts its own in front. The files list may be
  // absent but not null, whereas summary, env and fileSize accept null. A field that is null twice
  // is still a duplicate.
  const Row rows[] = {
      {index_with(""), kOk},
      {"{\"formatVersion\":1,\"game\":\"minecraft\",\"versionId\":\"1\",\"name\":\"P\",\"dependencies\":{}}", kOk},
      {"{\"formatVersion\":1,\"game\":\"minecraft\",\"versionId\":\"1\",\"name\":\"P\",\"files\":null,\"dependencies\":{}}",
       "invalid type: null, expected a sequence"},
      {index_with("\"summary\":null,"), kOk},
      {index_with("\"summary\":\"a\",\"summary\":\"a\","), "duplicate field `summary`"},
      {index_with("\"summary\":null,\"summary\":null,"), "duplicate field `summary`"},
      {index_with("\"formatVersion\":0,").replace(1, 18, ""), kOk},
      {std::string("{\"formatVersion\":4294967296") + index_with("").substr(18), "invalid value: integer `4294967296`, expected u32"},
      {std::string("{\"formatVersion\":-1") + index_with("").substr(18), "invalid value: integer `-1`, expected u32"},
      {std::string("{\"formatVersion\":1.0") + index_with("").substr(18), "invalid type: floating point `1.0`, expected u32"},
      {std::string("{\"formatVersion\":\"1\"") + index_with("").substr(18), "invalid type: string \"1\", expected u32"},
      {std::string("{\"formatVersion\":null") + index_with("").substr(18), "invalid type: null, expected u32"},
      {"{\"formatVersion\":2,\"game\":\"x\",\"versionId\":\"\",\"name\":\"\",\"dependencies\":{}}", kOk},
      {"{\"formatVersion\":1,\"versionId\":\"1\",\"dependencies\":{}}", "missing field `game`"},
      {"{\"formatVersion\":1,\"game\":\"minecraft\",\"versionId\":\"1\",\"name\":\"P\"}", "missing field `dependencies`"},
      {index_with("") + "\n   \r\n\t", kOk},
      {index_with("") + "\n{}", "trailing characters"},
      {index_with("\"x-later\":{\"a\":[true,null,{\"b\":-1.5e3}]},"), kOk},
      {index_with("\"x-later\":[1,],"), "expected value"},
      {"null", "invalid type: null, expected struct MrpackIndex"},
      // Array forms: `dependencies` is required after the two that may be left off.
      {"[1,\"minecraft\",\"1\",\"P\",null,[],{}]", kOk},
      {"[]", "invalid length 0, expected struct MrpackIndex with 7 elements"},
      {"[1,\"minecraft\",\"1\"]", "invalid length 3, expected struct MrpackIndex with 7 elements"},
      {"[1,\"minecraft\",\"1\",\"P\"]", "invalid length 6, expected struct MrpackIndex with 7 elements"},
      {"[1,\"minecraft\",\"1\",\"P\",null]", "invalid length 6, expected struct MrpackIndex with 7 elements"},
      {"[1,\"minecraft\",\"1\",\"P\",null,[]]", "invalid length 6, expected struct MrpackIndex with 7 elements"},
      {"[1,\"minecraft\",\"1\",\"P\",null,[],{},1]", "trailing characters"},
      // File entries.
      {index_with("", ",\"fileSize\":0"), kOk},
      {index_with("", ",\"fileSize\":null"), kOk},
      {index_with("", ",\"fileSize\":18446744073709551615"), kOk},
      {index_with("", ",\"fileSize\":-5"), "invalid value: integer `-5`, expected u64"},
      {index_with("", ",\"fileSize\":12.5"), "invalid type: floating point `12.5`, expected u64"},
      {index_with("", ",\"fileSize\":\"5\""), "invalid type: string \"5\", expected u64"},
      {index_with("", ",\"env\":{\"client\":\"required\",\"server\":\"optional\"}"), kOk},
      {index_with("", ",\"env\":{}"), kOk},
      {index_with("", ",\"env\":null"), kOk},
      {index_with("", ",\"env\":{\"server\":1}"), "invalid type: integer `1`, expected a string"},
      {index_with("", ",\"env\":{\"server\":null,\"server\":\"x\"}"), "duplicate field `server`"},
      {index_with("", ",\"env\":[]"), kOk},
      {index_with("", ",\"env\":[\"required\"]"), kOk},
      {index_with("", ",\"env\":[\"required\",\"optional\"]"), "trailing characters"},
      {index_with("", ",\"env\":\"required\""), "invalid type: string \"required\", expected struct MrpackEnvironment"},
      {index_with("", ",\"path\":\"b\""), "duplicate field `path`"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[{\"path\":\"a\",\"hashes\":{}}],"
       "\"dependencies\":{}}",
       "missing field `downloads`"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[{\"downloads\":[]}],"
       "\"dependencies\":{}}",
       "missing field `path`"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[5],\"dependencies\":{}}",
       "invalid type: integer `5`, expected struct MrpackFile"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[[\"a\",{},null,[]]],"
       "\"dependencies\":{}}",
       kOk},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[[\"a\",{}]],\"dependencies\":{}}",
       "invalid length 3, expected struct MrpackFile with 5 elements"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[[\"a\",{},null]],\"dependencies\":{}}",
       "invalid length 3, expected struct MrpackFile with 5 elements"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[[\"a\"]],\"dependencies\":{}}",
       "invalid length 1, expected struct MrpackFile with 5 elements"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"files\":[[\"a\",{},null,[],null,0]],"
       "\"dependencies\":{}}",
       "trailing characters"},
      {"{\"formatVersion\":1,\"game\":\"m\",\"versionId\":\"1\",\"name\":\"P\",\"dependencies\":{\"minecraft\":1}}",
       "invalid type: integer `1`, expected a string"},
  };
  // A kOk here means well formed and well typed, no more: formatVersion 2 with game x passes, so
  // whether a pack can be used is left to the caller. The value of an unknown key is skipped but
  // must still be valid JSON, which is why [1,] under x-later fails.
  for (const auto& row : rows) EXPECT_EQ(index_error(row.text), row.outcome) << row.text;
}

TEST(MrpackIndexRecord, WhatIsKept) {
  // Repeated keys are treated by level. Inside the string maps hashes and dependencies a later
  // value replaces the earlier one, while a repeated field of a record is an error, as the table
  // above shows.
  auto index = record_cases::read_text_ok<MrpackIndex>(
      "{\"game\":\"minecraft\",\"formatVersion\":1,\"versionId\":\"2.0\",\"name\":\"Pack\",\"files\":["
      "{\"path\":\"mods/a.jar\",\"hashes\":{\"sha1\":\"old\",\"sha512\":\"x\",\"sha1\":\"new\"},"
      "\"env\":{\"client\":\"required\",\"server\":\"Optional\"},\"downloads\":[\"https://cdn.modrinth.com/a\",\"b\"],"
      "\"fileSize\":0},"
      "{\"path\":\"config/b.toml\",\"hashes\":{},\"env\":{},\"downloads\":[]},"
      "[\"c\",{},null,[]]],"
      "\"dependencies\":{\"minecraft\":\"1.20\",\"fabric-loader\":\"0.15.0\",\"minecraft\":\"1.20.1\"}}");
  EXPECT_FALSE(index.summary);
  ASSERT_EQ(index.files.size(), 3u);
  EXPECT_EQ(index.files[0].hashes.at("sha1"), "new");
  ASSERT_TRUE(index.files[0].env);
  // The text keeps its capital letter: reading neither folds case nor checks it against a list of
  // known words.
  EXPECT_EQ(index.files[0].env->server, "Optional");
  EXPECT_EQ(index.files[0].downloads, (std::vector<std::string>{"https://cdn.modrinth.com/a", "b"}));
  // A stated size of 0 is a value and differs from an absent fileSize, which the second file
  // shows.
  EXPECT_EQ(index.files[0].fileSize, 0u);
  // An empty object gives an environment that is present with nothing set, while the null in the
  // third file gives none. Code that looks up the server side has two levels to check.
  ASSERT_TRUE(index.files[1].env);
  EXPECT_FALSE(index.files[1].env->server);
  EXPECT_FALSE(index.files[1].fileSize);
  EXPECT_FALSE(index.files[2].env);
  EXPECT_EQ(index.files[2].path, "c");
  EXPECT_EQ(index.dependencies.at("minecraft"), "1.20.1");
  // Three members were given, two of them for minecraft, so two keys remain.
  EXPECT_EQ(index.dependencies.size(), 2u);

  auto bare = record_cases::read_text_ok<MrpackIndex>("[0,\"g\",\"v\",\"n\",null,[],{}]");
  EXPECT_TRUE(bare.files.empty());
  EXPECT_EQ(bare.formatVersion, 0u);
}

TEST(MrpackIndexRecord, ErrorsCarryLineAndColumn) {
  EXPECT_EQ(record_cases::from_text<MrpackIndex>("{\n  \"formatVersion\": 1,\n  \"game\": \"minecraft\",\n  \"versionId\": \"1\",\n"
                                                 "  \"name\": \"P\",\n  \"dependencies\": {}\n}\n{}"),
            "trailing characters at line 8 column 1");
  // The number is judged as soon as it is read, so the absent game isn't reported. Column 21 is
  // its last digit: 2 blanks, 15 characters of quoted key, the colon, a blank and the 2 characters
  // of -1.
  EXPECT_EQ(record_cases::from_text<MrpackIndex>("{\n  \"formatVersion\": -1\n}"),
            "invalid value: integer `-1`, expected u32 at line 2 column 21");
}

}  // namespace
