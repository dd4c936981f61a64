/*
 * Runs the anti-xray settings code against a temporary server folder and compares returned values,
 * error texts and file bytes. A test registers the server "srv" with a core and version, puts
 * settings files in place, then calls the read, save or open command, which finds the folder
 * through that record. Version and existing files together decide where settings live, so a test
 * that switches version often has to clear files first. The helpers take a fresh folder handle for
 * each lookup, so a check sees what the lines before it wrote. Further tests go through the
 * in-process app and the headless driver, and one compares files through a separate YAML reader.
 */
#include "commands/files/anti_xray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <set>
#include <sstream>

#include "commands/files/paper_config.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/clock.h"
#include "json/record.h"
#include "support/run_program.h"
#include "support/test_shell.h"

namespace files_test {
namespace {

using namespace storage_test;

// Relative to the server folder: the tests join it to server_ for their own file access, while
// read_yaml_config takes it as it stands beside a folder handle.
constexpr const char* kModernFile = "config/paper-world-defaults.yml";

// Shaped like Paper's own world defaults: nested maps, lists of maps, floats, negative and quoted
// numbers, values that YAML 1.1 reads otherwise than 1.2, comments and keys of other plugins.
constexpr const char* kModernDefaults = R"(# This is the world defaults configuration file for Paper.
_version: 30
anticheat:
  anti-xray:
    enabled: false
    engine-mode: 1
    hidden-blocks:
    - copper_ore
    - deepslate_copper_ore
    - gold_ore
    lava-obscures: false
    max-block-height: 64
    replacement-blocks:
    - stone
    - oak_planks
    update-radius: 2
    use-permission: false
    foreign-key: keep me
  obfuscation:
    items:
      hide-durability: false
chunks:
  auto-save-interval: default
  delay-chunk-unloads-by: 10s
  entity-per-chunk-save-limit:
    arrow: -1
    ender_pearl: -1
  max-auto-save-chunks-per-tick: 24
entities:
  spawning:
    despawn-ranges:
      ambient:
        hard: 128
        soft: 32
environment:
  optimize-explosions: no        # a YAML 1.1 boolean
  water-over-lava-flow-speed: 5
misc:
  light-queue-size: 0012         # octal for YAML 1.1
  time-of-day: 1:20              # base 60 for YAML 1.1
  ratio: 0.75
  quoted-number: "2"
  single: '3'
  tagged: !!str 5
  empty-value:
  tilde: ~
  flow-list: [a, b, 1]
  flow-map: {x: 1, y: on}
  multi: |
    line one
    line two
  lists-of-maps:
  - name: first
    weight: 1.5e3
  - name: second
    weight: -.inf
  negative: -42
  big: 18446744073709551615
)";

// The spellings off, yes and '0012' are here because a rewrite could easily turn them into false,
// true and 12. The world_nether section belongs to a level named "world", so it is a bystander
// when the level has another name.
constexpr const char* kLegacyPaper = R"(config-version: 20
settings:
  velocity-support:
    enabled: off
    secret: '0012'
world-settings:
  default:
    anti-xray:
      enabled: true
      engine-mode: 2
      max-block-height: 64
      update-radius: 2
      lava-obscures: false
      use-permission: false
      hidden-blocks:
      - gold_ore
      - iron_ore
      replacement-blocks:
      - stone
    keep-spawn-loaded: yes
  world_nether:
    anti-xray:
      enabled: true
)";

// A Paper server "srv" of a version and core in a fresh folder.
class AntiXrayTest : public ServerFolderTest {
 protected:
  // The base runs first because use() writes server_ into the record it registers.
  void SetUp() override {
    ServerFolderTest::SetUp();
    use("paper", "1.21.4");
  }
  // Saves a list holding just this one record, so a second call within a test changes the core or
  // version of "srv" while the files in its folder stay. The ASSERT leaves only this helper on
  // failure, not the calling test. Each core other than fabric is displayed as Paper.
  void use(const std::string& core, const std::string& version) {
    ServerInstance record = sample_server("srv", "Survival", server_.string());
    record.core = core;
    record.coreDisplayName = core == "fabric" ? "Fabric" : "Paper";
    record.minecraftVersion = version;
    ASSERT_TRUE(storage::save_servers({record}));
  }
  void put(const std::string& relative, std::string_view text) { write_text(server_ / relative, text); }
  std::string file(const std::string& relative) const { return read_text(server_ / relative); }
  // Opens the folder anew on each call, which lets a test delete and recreate server_ between two
  // checks. value() throws when the folder cannot be held, and that ends the test as failed.
  platform::FolderHandle held() const { return storage::hold_folder(server_).value(); }
  // For reads that are expected to succeed. The error is streamed only when the expectation fails,
  // so error() is not touched on a success. After a failure the default status is returned, and
  // the caller's own checks go on instead of throwing.
  AntiXrayStatus read() {
    auto status = files::read_anti_xray_config("srv");
    EXPECT_TRUE(status) << status.error();
    return status.value_or(AntiXrayStatus{});
  }
  // Hands the result back unjudged, since callers look for a refusal text as often as for a saved
  // status.
  std::expected<AntiXrayStatus, std::string> save(const AntiXrayConfig& config) {
    return files::save_anti_xray_config("srv", config);
  }
  // The program's defaults with just the switch turned on, so a case that changes one field
  // differs from an acceptable config in that field alone.
  static AntiXrayConfig enabled_config() {
    AntiXrayConfig config = files::default_anti_xray_config();
    config.enabled = true;
    return config;
  }
  // Sorted because directory iteration has no defined order. A folder that does not exist gives an
  // empty list through the error code, so the comparison fails with a readable difference instead
  // of an exception.
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

// Covers the lookups that come before any YAML is read: which layout a version has, which level
// name the properties give, and where the nether and end files then lie. The files put down
// accumulate, so the order of the path checks at the end matters.
TEST_F(AntiXrayTest, LayoutLevelNameAndPerWorldPathRules) {
  struct Layout {
    const char* version;
    bool legacy;
  };
  // The folder is still empty here, so the version alone decides. The border runs between 1.18.2
  // (legacy) and 1.19 (modern). Texts that give no plain second number, such as "1.18-pre1", "1"
  // and the empty one, count as modern.
  for (const Layout& c : {Layout{"1.18.2", true}, Layout{"1.16.5", true}, Layout{"1.8.8", true},
                          Layout{"1.19", false}, Layout{"1.21.4", false}, Layout{"26.1", false},
                          Layout{"1.18-pre1", false}, Layout{"1", false}, Layout{"", false}}) {
    EXPECT_EQ(files::uses_legacy_paper_layout(c.version, held()), c.legacy) << c.version;
  }
  // An empty file is enough: that the modern file exists outweighs the version, and 1.18.2, legacy
  // a moment ago, now reads as modern.
  put(kModernFile, "");
  EXPECT_FALSE(files::uses_legacy_paper_layout("1.18.2", held()));

  struct Major {
    const char* version;
    bool at_least_26;
  };
  // Only the part before the first dot counts, so "x.26" is not 26 although the number follows. A
  // leading plus sign is accepted, and 25.9 shows that the fraction does not round up.
  for (const Major& c : {Major{"26.1", true}, Major{"+26", true}, Major{"27", true}, Major{"25.9", false},
                         Major{"", false}, Major{"1.21.4", false}, Major{"x.26", false}}) {
    EXPECT_EQ(files::major_version_at_least_26(c.version), c.at_least_26) << c.version;
  }

  // A case without properties means no server.properties at all, which is different from a file
  // whose level-name is empty, though both come out as "world".
  struct Level {
    std::optional<std::string> properties;
    std::string name;  // or the error
  };
  // The value is trimmed at both ends and a commented key is ignored. The byte A7 alone is not
  // valid UTF-8, so that case fails for a reader that insists on UTF-8; its literal is split
  // because the letter a after it would otherwise be taken as another hex digit. Names that would
  // lead out of the folder or into a subfolder are refused with an error text instead of being cut
  // down.
  const Level levels[] = {
      {std::nullopt, "world"},
      {"level-name=\n", "world"},
      {"#level-name=commented\nlevel-name =  My World \n", "My World"},
      {"motd=x\r\nlevel-name=survival\r\nlevel-name=second\r\n", "second"},  // the server takes the last one
      {"motd=\xa7" "a\nlevel-name=welt\\u00E4\n", "welt\u00e4"},  // ISO-8859-1, an escape
      {"level-name=../outside\n", "월드 이름이 안전하지 않습니다."},
      {"level-name=a/b\n", "월드 이름이 안전하지 않습니다."},
  };
  for (const Level& c : levels) {
    // Without this the case that wants no file would read the one left by an earlier run of the
    // loop.
    fs::remove(server_ / "server.properties");
    if (c.properties) put("server.properties", *c.properties);
    auto name = files::paper_level_name(held());
    // Compares the name on success and the error text on failure, which is why one field of the
    // case can hold either.
    EXPECT_EQ(name ? *name : name.error(), c.name) << c.properties.value_or("(none)");
  }

  // The folder scheme of 26.1 keeps all dimensions below the level folder, while 1.21.4 has
  // sibling folders named after the level.
  const fs::path dimension = fs::path("world") / "dimensions" / "minecraft";
  auto paths = [&](const char* version) { return files::world_paper_config_paths(version, held(), "world"); };
  EXPECT_EQ(paths("1.21.4").nether, fs::path("world_nether") / "paper-world.yml");
  EXPECT_EQ(paths("1.21.4").end, fs::path("world_the_end") / "paper-world.yml");
  EXPECT_EQ(paths("26.1").nether, dimension / "the_nether" / "paper-world.yml");
  // A settings file that already stands in the sibling folder wins over the version: 26.1 now
  // gives the sibling path for the end, where it would otherwise give the dimension path.
  put("world_the_end/paper-world.yml", "");
  EXPECT_EQ(paths("26.1").end, fs::path("world_the_end") / "paper-world.yml");
  // With the_end present in the dimension folders, even 1.21.4 gives the dimension path for the
  // nether, which has no file there. One file in the new scheme thus moves the other world as
  // well.
  put("world/dimensions/minecraft/the_end/paper-world.yml", "");
  EXPECT_EQ(paths("1.21.4").nether, dimension / "the_nether" / "paper-world.yml");
}

// Each step overwrites the same file with another kind of content, from absent through blank to
// invalid, and checks what the reader makes of it.
TEST_F(AntiXrayTest, YamlFilesReadAsMappingsOrFailWithTheirTexts) {
  const fs::path path = server_ / kModernFile;
  auto read_yaml = [&] { return files::read_yaml_config(held(), kModernFile); };
  // A missing file is an empty mapping and not an error, as is a file of nothing but white space.
  // This lets a first save start from nothing.
  EXPECT_TRUE(read_yaml().value().entries.empty());
  put(kModernFile, "  \n\t\n");
  EXPECT_TRUE(read_yaml().value().entries.empty());
  put(kModernFile, "- a\n- b\n");
  EXPECT_EQ(read_yaml().error(), path.string() + " YAML 최상위 값이 객체가 아닙니다.");
  // Only the start of the message is compared, because the rest is the parser's own description of
  // the spot.
  put(kModernFile, "a: [1\n");
  EXPECT_TRUE(read_yaml().error().starts_with(path.string() + " YAML 형식이 올바르지 않습니다: "));
  // The byte FF occurs nowhere in valid UTF-8, so the file fails at decoding, before any YAML
  // parsing, and gets the reading error instead of the format error.
  put(kModernFile, "a: \xff\n");
  EXPECT_EQ(read_yaml().error(),
            path.string() + " 파일을 읽지 못했습니다: stream did not contain valid UTF-8");
  // The read of the command passes the text on.
  EXPECT_EQ(files::read_anti_xray_config("srv").error(),
            path.string() + " 파일을 읽지 못했습니다: stream did not contain valid UTF-8");
}

// Paper's world defaults with one 1 KiB text behind five levels of ten-fold aliases: 1.4 KB on
// disk, 100 MB of text once expanded.
TEST_F(AntiXrayTest, AFileWhoseAliasesExpandPastTheBudgetIsRefusedByNameAndNeverRewritten) {
  // Level five alone stands for 10 to the power of 5 copies of 1024 bytes, or 102,400,000 bytes.
  // Counted as values, all levels together come to roughly 123,000, well below 1,000,000, so it is
  // the 16 MB limit on text that refuses this file.
  std::string text = "_version: 30\nanticheat:\n  anti-xray:\n    enabled: false\nmisc:\n  l0: &l0 " +
                     std::string(1024, 'x') + "\n";
  for (int level = 1; level <= 5; ++level) {
    text += fmt::format("  l{0}: &l{0} [*l{1}, *l{1}, *l{1}, *l{1}, *l{1}, *l{1}, *l{1}, *l{1}, *l{1}, *l{1}]\n", level,
                        level - 1);
  }
  // Keeps the test honest: with so small a file, the refusal can only come from the expanded size
  // and not from the size on disk.
  ASSERT_LT(text.size(), 1500u);
  put(kModernFile, text);
  const fs::path path = server_ / kModernFile;
  const std::string refused =
      path.string() + " YAML 파일이 안전 크기(별칭을 펼친 값까지 1,000,000개, 문자열 16MB)를 초과합니다.";
  EXPECT_EQ(files::read_yaml_config(held(), kModernFile).error(), refused);
  EXPECT_EQ(files::read_anti_xray_config("srv").error(), refused);
  // A save has to parse the current file before it can change it, so it meets the same refusal,
  // and the comparison after it shows that no byte was written.
  EXPECT_EQ(save(enabled_config()).error(), refused);
  EXPECT_EQ(file(kModernFile), text);
}

// Walks through missing files, wrongly typed values, empty lists and the nether switch, each time
// through the full read command. A value of the wrong type falls back to its default alone,
// without spoiling its neighbours.
TEST_F(AntiXrayTest, ReadTakesEachFieldOnlyWithItsTypeAndRange) {
  // No file at all: the defaults, and the message about the missing file.
  AntiXrayStatus status = read();
  // Compares the whole serialised status, so the names, order and null values of the fields are
  // fixed as well as their contents.
  EXPECT_EQ(json::to_compact(status),
            fmt::format(R"({{"supported":true,"layout":"modern","configPath":{},"exists":false,)"
                        R"("supportsEngineMode3":false,"backupPath":null,"config":{},)"
                        R"("message":"아직 Paper 설정 파일이 없습니다. 저장하면 안전한 기본 설정 파일을 만듭니다."}})",
                        json::to_compact((server_ / kModernFile).string()),
                        json::to_compact(files::default_anti_xray_config())));

  // The quoted 'true' and '2' are texts, not a boolean and a number, and 3000000000 does not fit a
  // signed 32-bit integer, so those three fall back to false, 1 and 64. Radius 0 is a proper
  // integer and is reported as it stands, although a save would not accept it. Within the list
  // only the number 7 is dropped, while the text tagged !!str stays.
  put(kModernFile,
      "anticheat:\n  anti-xray:\n    enabled: 'true'\n    engine-mode: '2'\n    max-block-height: 3000000000\n"
      "    update-radius: 0\n    lava-obscures: true\n    hidden-blocks: [diamond_ore, 7, !!str gold_ore]\n"
      "    replacement-blocks: []\n");
  status = read();
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.message, "config/paper-world-defaults.yml 설정에서 안티 엑스레이 값을 불러왔습니다.");
  EXPECT_FALSE(status.config.enabled);
  EXPECT_EQ(status.config.engineMode, 1);
  EXPECT_EQ(status.config.maxBlockHeight, 64);
  EXPECT_EQ(status.config.updateRadius, 0);
  EXPECT_TRUE(status.config.lavaObscures);
  EXPECT_EQ(status.config.hiddenBlocks, (std::vector<std::string>{"diamond_ore", "gold_ore"}));
  EXPECT_TRUE(status.config.replacementBlocks.empty());
  // A settings file stands and no section switches the nether on: it is off, as Paper runs it.
  EXPECT_FALSE(status.config.protectNether);

  // 2.0 is a float and is not taken for mode 2. An explicitly empty hidden list stays empty, in
  // contrast to the next file, where the key is missing and the default list appears.
  put(kModernFile, "anticheat:\n  anti-xray:\n    engine-mode: 2.0\n    hidden-blocks: []\n");
  EXPECT_EQ(read().config.engineMode, 1);
  EXPECT_TRUE(read().config.hiddenBlocks.empty());
  // On 1.21.4 mode 3 is reported as supported only because the file already uses it.
  put(kModernFile, "anticheat:\n  anti-xray:\n    engine-mode: 3\n");
  EXPECT_TRUE(read().supportsEngineMode3);
  EXPECT_EQ(read().config.hiddenBlocks, files::default_anti_xray_config().hiddenBlocks);

  // protectNether: the nether file's switch, or the one it inherits.
  put("world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: true\n");
  // The defaults file names no switch at this point, so the nether is on purely through its own
  // file.
  EXPECT_TRUE(read().config.protectNether);
  // Without the defaults file, the nether's own file is all that is left to decide the switch.
  fs::remove(server_ / kModernFile);
  put("world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: false\n");
  EXPECT_FALSE(read().config.protectNether);
  // The bare word yes has to count as true here, as it does for a YAML 1.1 reader.
  put("world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: yes\n");
  EXPECT_TRUE(read().config.protectNether);
  // A nether file that is no mapping fails the whole read, not just the nether switch. It has to
  // be removed before the next read can succeed.
  put("world_nether/paper-world.yml", "- broken\n");
  EXPECT_FALSE(files::read_anti_xray_config("srv"));
  fs::remove_all(server_ / "world_nether");

  // No settings file is left, so the support for mode 3 now comes from the version alone.
  use("paper", "26.1");
  EXPECT_TRUE(read().supportsEngineMode3);
}

// A read still answers, with supported false and the default config, while save and open refuse
// with texts of their own.
TEST_F(AntiXrayTest, CoresOutsideTheFamilyReadAsUnsupportedAndAreRefused) {
  use("fabric", "1.21.4");
  // Null for the config path marks that there is no such file for this core. The name in the
  // message is the record's display name, not its core id.
  EXPECT_EQ(json::to_compact(read()),
            fmt::format(R"({{"supported":false,"layout":"unsupported","configPath":null,"exists":false,)"
                        R"("supportsEngineMode3":false,"backupPath":null,"config":{},)"
                        R"("message":"Fabric 코어는 Paper 내장 안티 엑스레이 자동 설정 대상이 아닙니다."}})",
                        json::to_compact(files::default_anti_xray_config())));
  EXPECT_EQ(save(enabled_config()).error(), "안티 엑스레이 자동 설정은 Paper, Purpur, Folia 서버에서만 지원합니다.");
  testing_support::TestApp app;
  EXPECT_EQ(app.invoke("open_anti_xray_config", R"({"serverId":"srv"})"),
            std::unexpected(std::string("현재 서버 코어에는 Paper 안티 엑스레이 설정 파일이 없습니다.")));
  EXPECT_EQ(files::read_anti_xray_config("nobody").error(), "서버를 찾을 수 없습니다.");
  // None of the calls above may leave a config folder behind on a server that has no use for one.
  EXPECT_FALSE(fs::exists(server_ / "config"));
}

// Each case changes an acceptable config and expects either the exact refusal or a successful
// save. The part after the loop checks what the block lists look like once accepted.
TEST_F(AntiXrayTest, SaveNormalisesTheListsAndRunsTheChecksInOrder) {
  // change is a plain function pointer, so the lambdas cannot capture. That is why the case with
  // the long name builds its 129 letters again instead of using long_name.
  struct Case {
    const char* label;
    void (*change)(AntiXrayConfig&);
    std::string error;  // empty: accepted
  };
  const std::string long_name(129, 'a');
  // Cases with two wrong fields fix the order of the checks: mode 4 with height 8 reports the
  // mode. Heights must be multiples of 16 within 16 to 320, so 100 fails as 6 times 16 plus 4,
  // while 336 is 21 times 16 and fails only for being too high. The chest rule compares plain
  // names, so minecraft:chest passes it.
  const Case cases[] = {
      {"mode 0", [](AntiXrayConfig& c) { c.engineMode = 0; }, "엔진 모드는 1, 2 또는 3만 사용할 수 있습니다."},
      {"mode 4 before the height", [](AntiXrayConfig& c) { c.engineMode = 4; c.maxBlockHeight = 8; },
       "엔진 모드는 1, 2 또는 3만 사용할 수 있습니다."},
      {"mode 3 on 1.21.4", [](AntiXrayConfig& c) { c.engineMode = 3; c.replacementBlocks = {"stone"}; c.hiddenBlocks = {"gold_ore"}; },
       "이 Minecraft 버전에서는 엔진 모드 3을 보장할 수 없습니다. 모드 1 또는 2를 선택하세요."},
      {"height 0", [](AntiXrayConfig& c) { c.maxBlockHeight = 0; }, "적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다."},
      {"height 8", [](AntiXrayConfig& c) { c.maxBlockHeight = 8; }, "적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다."},
      {"height 24", [](AntiXrayConfig& c) { c.maxBlockHeight = 24; }, "적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다."},
      {"height 100", [](AntiXrayConfig& c) { c.maxBlockHeight = 100; }, "적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다."},
      {"height 336", [](AntiXrayConfig& c) { c.maxBlockHeight = 336; }, "적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다."},
      {"height 16", [](AntiXrayConfig& c) { c.maxBlockHeight = 16; }, ""},
      {"height 320", [](AntiXrayConfig& c) { c.maxBlockHeight = 320; }, ""},
      {"radius 0", [](AntiXrayConfig& c) { c.updateRadius = 0; }, "블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다."},
      {"radius 3", [](AntiXrayConfig& c) { c.updateRadius = 3; }, "블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다."},
      {"a blank inside a name", [](AntiXrayConfig& c) { c.hiddenBlocks = {"stone block"}; },
       "숨길 블록에 올바르지 않은 블록 ID가 있습니다: stone block"},
      {"257 names", [](AntiXrayConfig& c) {
         // The names are all different, so trimming and merging cannot bring the 257 down to the
         // permitted 256.
         c.hiddenBlocks.clear();
         for (int i = 0; i < 257; ++i) c.hiddenBlocks.push_back(fmt::format("block_{}", i));
       }, "숨길 블록은 최대 256개까지 입력할 수 있습니다."},
      {"300 entries of 256 names", [](AntiXrayConfig& c) {
         // The remainder gives 256 different names and 44 repeats. The save passes only if names
         // are trimmed, lowercased and merged before they are counted.
         c.hiddenBlocks.clear();
         for (int i = 0; i < 300; ++i) c.hiddenBlocks.push_back(fmt::format(" Block_{} ", i % 256));
       }, ""},
      {"a name of 129 bytes", [](AntiXrayConfig& c) { c.replacementBlocks = {std::string(129, 'a')}; },
       "대체 대상 블록에 올바르지 않은 블록 ID가 있습니다: " + long_name},
      {"enabled without hidden blocks", [](AntiXrayConfig& c) { c.hiddenBlocks = {" ", ""}; },
       "안티 엑스레이를 켜려면 숨길 블록을 하나 이상 입력하세요."},
      {"mode 2 without replacements", [](AntiXrayConfig& c) { c.engineMode = 2; c.hiddenBlocks = {"gold_ore"}; },
       "엔진 모드 2 또는 3은 대체 대상 블록이 하나 이상 필요합니다."},
      {"mode 2 disabled without replacements",
       [](AntiXrayConfig& c) { c.enabled = false; c.engineMode = 2; c.hiddenBlocks = {"gold_ore"}; }, ""},
      {"mode 2 hiding chests even when disabled", [](AntiXrayConfig& c) {
         // Being switched off excuses a missing replacement list, as the case above shows, but not
         // a chest among the hidden blocks. All three spellings become "chest" before the check.
         c.enabled = false;
         c.engineMode = 2;
         c.hiddenBlocks = {" chest", "CHEST", "chest"};
       }, "엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요."},
      {"mode 2 with a namespaced chest",
       [](AntiXrayConfig& c) { c.engineMode = 2; c.hiddenBlocks = {"minecraft:chest"}; c.replacementBlocks = {"stone"}; }, ""},
  };
  for (const Case& c : cases) {
    // Only the backups go between cases, so the check for a missing backup folder speaks of the
    // current case. Settings written by accepted cases stay for the ones after them.
    fs::remove_all(server_ / "backups");
    AntiXrayConfig config = enabled_config();
    c.change(config);
    auto saved = save(config);
    if (c.error.empty()) {
      EXPECT_TRUE(saved) << c.label << ": " << saved.error();
    } else {
      // Shows the word "saved" when a bad config slips through, since error() may not be read from
      // a success.
      EXPECT_EQ(saved ? "saved" : saved.error(), c.error) << c.label;
      // A refused config must be turned away before the backup step, or each rejected attempt
      // would leave a copy behind.
      EXPECT_FALSE(fs::exists(server_ / "backups")) << c.label;
    }
  }
  AntiXrayConfig config = enabled_config();
  config.hiddenBlocks = {" Diamond_Ore ", "diamond_ore", "", "GOLD_ORE", "ÄRZ"};
  config.hiddenBlocks.pop_back();
  config.replacementBlocks = {"Stone", " stone"};
  // The returned config carries the lists as written: trimmed, in lower case, without blanks or
  // repeats, in the order of first appearance.
  auto saved = save(config);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->config.hiddenBlocks, (std::vector<std::string>{"diamond_ore", "gold_ore"}));
  EXPECT_EQ(saved->config.replacementBlocks, std::vector<std::string>{"stone"});
  // Lowercasing touches ASCII letters only, so Ä keeps its case, while " A " and "a" fall
  // together.
  EXPECT_EQ(files::normalize_block_list({" A ", "a", "Ä"}), (std::vector<std::string>{"a", "Ä"}));
}

// Takes one and the same config through four states of the folder, so only the version and the
// file in place can account for the different answers.
TEST_F(AntiXrayTest, ModeThreeNeedsVersion26OrAFileAlreadyInModeThreeAndNeverLegacy) {
  AntiXrayConfig config = enabled_config();
  config.engineMode = 3;
  config.hiddenBlocks = {"gold_ore"};
  config.replacementBlocks = {"stone"};
  const std::string refused = "이 Minecraft 버전에서는 엔진 모드 3을 보장할 수 없습니다. 모드 1 또는 2를 선택하세요.";
  EXPECT_EQ(save(config).error(), refused);
  // The version is still 1.21.4, which refused the same config just before. A file that already
  // runs mode 3 is what lets it through.
  put(kModernFile, "anticheat:\n  anti-xray:\n    engine-mode: 3\n");
  EXPECT_TRUE(save(config));
  // Removes the file that is in mode 3 by now, so that the next save is accepted for the version
  // 26.1 and for nothing else.
  fs::remove_all(server_ / "config");
  use("paper", "26.1");
  EXPECT_TRUE(save(config));
  // Clears all that the modern saves wrote, since a modern defaults file left in place would turn
  // 1.16.5 into the modern layout.
  fs::remove_all(server_);
  fs::create_directories(server_);
  use("paper", "1.16.5");
  EXPECT_EQ(save(config).error(), refused);
}

TEST_F(AntiXrayTest, ModernSaveWritesTheSectionsInOrderAndTouchesWorldFilesOnlyWhenNeeded) {
  using namespace std::chrono;
  // The clock has to stand still before the stamp is taken. The backup folders then have names
  // known in advance, and the three saves share one stamp, which brings out the (1) and (2)
  // endings.
  const common::clock::ScopedFixed fixed(sys_days(2024y / 5 / 1) + 9h);
  const std::string stamp = storage::timestamp_text();
  // The keys are deliberately out of the usual order, with a foreign key inside the section and
  // another beside it.
  put(kModernFile, "anticheat:\n  anti-xray:\n    foreign: 1\n    update-radius: 1\n    enabled: true\n  other: x\n");

  AntiXrayConfig off = files::default_anti_xray_config();
  off.engineMode = 2;
  off.hiddenBlocks = {"gold_ore", "air"};
  auto saved = save(off);
  ASSERT_TRUE(saved) << saved.error();
  // Keys already present are changed where they stand: the radius goes from 1 to 2 above the
  // switch. Keys that were absent are appended at the end of the section.
  EXPECT_EQ(file(kModernFile),
            "anticheat:\n"
            "  anti-xray:\n"
            "    foreign: 1\n"
            "    update-radius: 2\n"
            "    enabled: false\n"
            "    engine-mode: 2\n"
            "    hidden-blocks:\n"
            "    - gold_ore\n"
            "    - air\n"
            "  other: x\n");
  // Only the changed values are written. Disabled and no per-world file: only the defaults file,
  // and the nether inherits the defaults' switch, off.
  EXPECT_FALSE(fs::exists(server_ / "world_nether"));
  EXPECT_FALSE(saved->config.protectNether);
  EXPECT_EQ(saved->message, "안티 엑스레이를 껐습니다. 서버를 재시작하면 적용됩니다.");
  const fs::path backup = server_ / "backups" / "config" / ("anti-xray-" + stamp);
  EXPECT_EQ(saved->backupPath, backup.string());
  // Only files that exist are copied, so the first backup holds one. A prefix for the file's role
  // comes before its name, since the nether and end files are both called paper-world.yml.
  EXPECT_EQ(entries(backup), std::vector<std::string>{"paper-default-paper-world-defaults.yml"});

  // Enabled: the nether, which inherits the switch, gets its own lists (the overworld's name no
  // nether ore) and the end is switched off, in the sibling scheme of 1.21.4.
  AntiXrayConfig on = off;
  on.enabled = true;
  on.replacementBlocks = {"stone"};
  saved = save(on);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->message, "안티 엑스레이 설정을 저장했습니다. 서버를 재시작하면 적용됩니다.");
  EXPECT_TRUE(saved->config.protectNether);
  // The second save falls on the same stamp and takes the next free name instead of mixing its
  // copies into the first folder.
  EXPECT_EQ(saved->backupPath, (server_ / "backups" / "config" / ("anti-xray-" + stamp + "(1)")).string());
  // The section has no enabled, engine-mode or update-radius key, because the nether takes those
  // from the defaults file. Its height of 128 differs from the overworld's 64 and therefore has to
  // be written.
  const std::string derived_nether =
            "anticheat:\n"
            "  anti-xray:\n"
            "    hidden-blocks:\n"
            "    - air\n"
            "    - ancient_debris\n"
            "    - bone_block\n"
            "    - glowstone\n"
            "    - magma_block\n"
            "    - nether_bricks\n"
            "    - nether_gold_ore\n"
            "    - nether_quartz_ore\n"
            "    - polished_blackstone_bricks\n"
            "    max-block-height: 128\n"
            "    replacement-blocks:\n"
            "    - basalt\n"
            "    - blackstone\n"
            "    - gravel\n"
            "    - netherrack\n"
            "    - soul_sand\n"
            "    - soul_soil\n";
  EXPECT_EQ(file("world_nether/paper-world.yml"), derived_nether);
  EXPECT_EQ(file("world_the_end/paper-world.yml"), "anticheat:\n  anti-xray:\n    enabled: false\n");

  // Switched off with the nether off too: the nether inherits that, so its file stays as it is.
  AntiXrayConfig plain = files::default_anti_xray_config();
  plain.protectNether = false;
  saved = save(plain);
  ASSERT_TRUE(saved) << saved.error();
  // All three files exist by now, so this backup holds all of them, including the nether file that
  // the save then leaves alone.
  EXPECT_EQ(entries(server_ / "backups" / "config" / ("anti-xray-" + stamp + "(2)")),
            (std::vector<std::string>{"end-paper-world.yml", "nether-paper-world.yml",
                                      "paper-default-paper-world-defaults.yml"}));
  EXPECT_EQ(file("world_nether/paper-world.yml"), derived_nether);
  EXPECT_FALSE(saved->config.protectNether);
  // Only the three files and no siblings of the writes are left.
  EXPECT_EQ(entries(server_ / "config"), std::vector<std::string>{"paper-world-defaults.yml"});
  EXPECT_EQ(entries(server_ / "world_nether"), std::vector<std::string>{"paper-world.yml"});
}

// Replacing a value that is no mapping would throw away what the owner wrote there, so the save
// names the key and stops.
TEST_F(AntiXrayTest, AFileWhoseSectionIsNoMappingIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* text;
    const char* key;
  };
  // The key in the message is the first one on the path that is no mapping. An empty anti-xray
  // counts as null and is refused too, whereas the empty mapping {} used further down is accepted.
  for (const Case& c : {Case{"anticheat: false\n", "anticheat"}, Case{"anticheat:\n  anti-xray:\n", "anti-xray"},
                        Case{"anticheat:\n  anti-xray: [1]\n", "anti-xray"}}) {
    put(kModernFile, c.text);
    EXPECT_EQ(save(enabled_config()).error(),
              fmt::format("YAML의 '{}' 항목이 객체가 아니어서 안전하게 수정할 수 없습니다.", c.key));
    EXPECT_EQ(file(kModernFile), c.text);
  }
  // A failure midway leaves earlier files written; the backup holds the state before.
  put(kModernFile, "anticheat: {}\n");
  // The defaults file is written before the nether file, so the error in the second leaves the
  // first already switched on.
  put("world_nether/paper-world.yml", "anticheat: 7\n");
  EXPECT_EQ(save(enabled_config()).error(), "YAML의 'anticheat' 항목이 객체가 아니어서 안전하게 수정할 수 없습니다.");
  EXPECT_NE(file(kModernFile).find("enabled: true"), std::string::npos);
  EXPECT_EQ(file("world_nether/paper-world.yml"), "anticheat: 7\n");
}

TEST_F(AntiXrayTest, LegacySavesWriteThreeSectionsIntoPaperYml) {
  use("paper", "1.16.5");
  put("paper.yml", kLegacyPaper);
  // With this level name the nether's section is survival_nether. The world_nether section in the
  // file then belongs to no world of this server and must stay as it is.
  put("server.properties", "level-name=survival\n");
  AntiXrayStatus status = read();
  EXPECT_EQ(status.layout, "legacy");
  EXPECT_EQ(status.config.engineMode, 2);
  EXPECT_TRUE(status.config.protectNether);  // survival_nether inherits the default's switch
  EXPECT_FALSE(status.supportsEngineMode3);

  // The file was in mode 2 and this config carries mode 1, so the save changes the mode along with
  // the hidden blocks.
  AntiXrayConfig config = enabled_config();
  config.hiddenBlocks = {"diamond_ore"};
  auto saved = save(config);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->config.protectNether);
  EXPECT_EQ(entries(fs::path(*saved->backupPath)), std::vector<std::string>{"paper-default-paper.yml"});
  const std::string text = file("paper.yml");
  // The head shows two things at once: off and '0012' keep their spelling, and the mode changes
  // from 2 to 1 in its old place.
  EXPECT_TRUE(text.starts_with("config-version: 20\nsettings:\n  velocity-support:\n    enabled: off\n"
                               "    secret: '0012'\nworld-settings:\n  default:\n    anti-xray:\n      enabled: true\n"
                               "      engine-mode: 1\n      max-block-height: 64\n"))
      << text;
  EXPECT_NE(text.find("    keep-spawn-loaded: yes\n  world_nether:\n    anti-xray:\n      enabled: true\n"),
            std::string::npos)
      << text;
  // The nether's inherited mode changed: its lists are derived anew, its height as 1.16 reads it.
  EXPECT_NE(text.find("  survival_nether:\n    anti-xray:\n      hidden-blocks:\n      - ancient_debris\n"
                      "      - nether_gold_ore\n      - nether_quartz_ore\n      max-chunk-section-index: 7\n"
                      "      replacement-blocks: []\n"),
            std::string::npos)
      << text;
  // The save turned neither the protection nor the nether's switch: the end is left as it was.
  EXPECT_EQ(text.find("survival_the_end"), std::string::npos) << text;
  // The legacy layout keeps everything in paper.yml, so no modern folder may appear.
  EXPECT_FALSE(fs::exists(server_ / "config"));
}

// A YAML 1.1 reader of the kind Paper uses reads every value outside the written sections the same
// before and after a save.
TEST_F(AntiXrayTest, TheServersOwnReaderSeesEveryOtherValueUnchanged) {
  // Compares the files through SnakeYAML before and after a save, which catches values that this
  // program reads correctly but writes in a form a YAML 1.1 reader takes differently. It is
  // skipped where the library is not installed.
  const fs::path snakeyaml = "/usr/share/java/snakeyaml.jar";
  if (!fs::exists(snakeyaml)) GTEST_SKIP() << "libyaml-snake-java is not installed (scripts/setup installs it)";
  put(kModernFile, kModernDefaults);
  put("world_nether/paper-world.yml", "_version: 30\nenvironment:\n  nether-ceiling-void-damage-height: disabled\n"
                                      "  flag: on\n  octal: 010\n");
  put("world_the_end/paper-world.yml", "_version: 30\nchunks: {auto-save-interval: 6000}\n");
  std::set<std::string> written;
  // Runs the dump tool over all three files and sorts its lines by key path. Lines below the
  // anti-xray section go into written and the others are returned. The tab in the search text ties
  // the match to the start of a path.
  auto dump = [&] {
    auto result = testing_support::run_program(
        {"/usr/bin/java", "-cp", snakeyaml.string(),
         std::string(QUELLORIN_TEST_SOURCE_DIR) + "/fixtures/yaml-reader/YamlDump.java", (server_ / kModernFile).string(),
         (server_ / "world_nether/paper-world.yml").string(), (server_ / "world_the_end/paper-world.yml").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::set<std::string> kept;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      (line.find("\t/anticheat/anti-xray/") == std::string::npos ? kept : written).insert(line);
    }
    return kept;
  };
  const std::set<std::string> before = dump();
  // Guards the comparison below: two empty dumps would be equal too.
  ASSERT_GT(before.size(), 30u);
  // In base 60 the value 1:20 is 1 * 60 + 20 = 80, so this line proves that the reader really
  // follows the 1.1 rules.
  EXPECT_TRUE(before.contains((server_ / kModernFile).string() + "\t/misc/time-of-day\tInteger\t80"));
  EXPECT_TRUE(before.contains((server_ / kModernFile).string() + "\t/environment/optimize-explosions\tBoolean\tfalse"));

  AntiXrayConfig config = enabled_config();
  // Written without quotes, a 1.1 reader would take these as the integer 1, true, the base 60
  // number 62 and true. Only diamond_ore is plain in either version.
  config.hiddenBlocks = {"1", "on", "1:2", "yes", "diamond_ore"};
  auto saved = save(config);
  ASSERT_TRUE(saved) << saved.error();
  // The first dump already filled the set with the lines from before the save, which must not
  // answer for the saved ones.
  written.clear();
  EXPECT_EQ(dump(), before);
  // The texts the save set read back as texts, for both readers.
  EXPECT_EQ(saved->config.hiddenBlocks, config.hiddenBlocks);
  const std::string settings = (server_ / kModernFile).string();
  // Checks the four ambiguous names only. The type column has to say String for each.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(written.contains(fmt::format("{}\t/anticheat/anti-xray/hidden-blocks[{}]\tString\t{}", settings, i,
                                             config.hiddenBlocks[i])))
        << i;
  }
  EXPECT_TRUE(written.contains(settings + "\t/anticheat/anti-xray/enabled\tBoolean\ttrue"));
  // The file's header stays from its first line on; no other comment survives a rewrite.
  const std::string rewritten = file(kModernFile);
  EXPECT_TRUE(rewritten.starts_with("# This is the world defaults configuration file for Paper.\n_version: 30\n"))
      << rewritten;
  // The search begins at index 1 to step over the header's own sign.
  EXPECT_EQ(rewritten.find('#', 1), std::string::npos) << rewritten;
}

// Uses an app whose shell records calls, so the test can see what would be opened. The file is
// preferred, and without it the folder that would hold it is opened.
TEST_F(AntiXrayTest, TheOpenerShowsTheFileOrMakesAndShowsItsFolder) {
  testing_support::TestApp app;
  EXPECT_EQ(app.invoke("open_anti_xray_config", R"({"serverId":"srv"})"), std::string("true"));
  EXPECT_EQ(app.shell.calls(), std::vector<std::string>{"open " + (server_ / "config").string()});
  EXPECT_TRUE(fs::is_directory(server_ / "config"));
  put(kModernFile, "a: 1\n");
  // Drops the first call so that the list compared next holds just the second one.
  app.shell.clear_calls();
  EXPECT_EQ(app.invoke("open_anti_xray_config", R"({"serverId":"srv"})"), std::string("true"));
  EXPECT_EQ(app.shell.calls(), std::vector<std::string>{"open " + (server_ / kModernFile).string()});

  use("paper", "1.18.2");
  // The modern defaults file would keep even 1.18.2 in the modern layout. Once it is gone, the
  // file looked for lies directly in the server folder, so that folder is opened.
  fs::remove_all(server_ / "config");
  app.shell.clear_calls();
  EXPECT_EQ(app.invoke("open_anti_xray_config", R"({"serverId":"srv"})"), std::string("true"));
  EXPECT_EQ(app.shell.calls(), std::vector<std::string>{"open " + server_.string()});

  // The headless driver records what is opened.
  auto r = testing_support::run_program(
      {testing_support::headless_driver(), "invoke", "open_anti_xray_config", R"({"serverId":"srv"})"}, "",
      {{"LOCALAPPDATA", home_.string()}});
  // The driver is a process of its own and finds the registered server through the data home given
  // in its environment. Its answer goes to the standard output, the record of the opened path to
  // the error output.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "{\"shell\":\"open\",\"target\":" + json::to_compact(server_.string()) + "}\n");
}

// The save and the read run as two separate processes, so what the second reports can only have
// come from disk.
TEST_F(AntiXrayTest, CommandsAnswerThroughTheDriver) {
  const std::map<std::string, std::string> env{{"LOCALAPPDATA", home_.string()}};
  // The doubled braces are fmt's escapes for the literal braces of the JSON around the inserted
  // config.
  const std::string args = fmt::format(R"({{"serverId":"srv","config":{}}})", json::to_compact(enabled_config()));
  auto saved = testing_support::run_program({testing_support::headless_driver(), "invoke", "save_anti_xray_config", args},
                                            "", env);
  EXPECT_EQ(saved.exit_code, 0) << saved.out;
  auto read = testing_support::run_program(
      {testing_support::headless_driver(), "invoke", "read_anti_xray_config", R"({"serverId":"srv"})"}, "", env);
  EXPECT_EQ(read.exit_code, 0) << read.out;
  EXPECT_NE(read.out.find("\"exists\":true"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("\"enabled\":true"), std::string::npos) << read.out;
}

}  // namespace
}  // namespace files_test
