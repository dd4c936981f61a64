// Anti-xray over the shapes real server folders take: each world's settings read as Paper runs them,
// and a save of one value leaving every other value of every file as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "commands/files/anti_xray.h"
#include "commands/files/paper_config.h"
#include "commands/storage/data_home.h"
#include "commands/storage/registry.h"
#include "json/record.h"
#include "yaml/document.h"

namespace files_test {
namespace {

using namespace storage_test;

// Paper's own reading, written apart from the program's: a world takes each key from its own
// section when the value there has the key's type, else from the defaults' section. A key neither
// holds takes the program's default (a Paper that has started once writes every key into its
// defaults, so these only stand in for a folder that never ran).
struct PaperRun {
  // These initial values stay in force when neither the world's section nor the defaults hold a
  // usable value for the key.
  bool enabled = false;
  std::int64_t mode = 1;
  std::int64_t height = 64;  // in blocks
  std::int64_t radius = 2;
  bool lava = false;
  bool permission = false;
  std::vector<std::string> hidden = files::default_anti_xray_config().hiddenBlocks;
  std::vector<std::string> replacement;
};

// The order of the members matters, as paper_reads fills them by position.
struct PaperWorlds {
  PaperRun overworld, nether, end;
};

// Follows a path of keys and gives null as soon as a key is missing or something other than a
// mapping stands in the way. Tags are taken off the result, so a caller can compare its kind
// directly. The pointer leads into the given tree and is valid only as long as that tree.
const yaml::Node* at(const yaml::Node* node, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (!node || yaml::untagged(*node).kind != yaml::Kind::Mapping) return nullptr;
    node = yaml::find(*node, key);
  }
  return node ? &yaml::untagged(*node) : nullptr;
}

// Nothing comes back both for a missing file and for one that does not parse, but the second also
// fails the running test. Callers can therefore treat both as an empty source.
std::optional<yaml::Node> parse_file(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  auto document = yaml::parse(read_text(path));
  EXPECT_TRUE(document) << path;
  return document ? std::optional(std::move(*document)) : std::nullopt;
}

// Builds the expected settings of the three worlds directly from the files, without calling the
// program's read or path functions, so an error there cannot hide in the expectation. It assumes
// the level is named "world", since these tests write no server.properties.
PaperWorlds paper_reads(const fs::path& folder, std::string_view version) {
  const bool below_117 = version.starts_with("1.16");
  // Each source owns its parsed document together with the path to its section, so the pointers
  // found in it stay valid while the three worlds are worked out.
  struct Source {
    std::optional<yaml::Node> document;
    std::vector<std::string> keys;
  };
  Source defaults;
  std::map<std::string, Source> worlds;
  // The files decide the layout here, not the version: paper.yml counts only while no modern
  // defaults file exists.
  if (fs::exists(folder / "paper.yml") && !fs::exists(folder / "config/paper-world-defaults.yml")) {
    const auto document = parse_file(folder / "paper.yml");
    defaults = {document, {"world-settings", "default", "anti-xray"}};
    // In the legacy layout all worlds share one document and differ only in the second key of the
    // path.
    for (const char* world : {"world", "world_nether", "world_the_end"}) {
      worlds[world] = {document, {"world-settings", world, "anti-xray"}};
    }
  } else {
    const std::vector<std::string> section{"anticheat", "anti-xray"};
    defaults = {parse_file(folder / "config/paper-world-defaults.yml"), section};
    const fs::path dimensions = folder / "world/dimensions/minecraft";
    // The mere presence of the dimensions folder moves all three worlds to it, so the shapes for
    // 26.1 need no look at the version.
    const bool dimension_scheme = fs::exists(dimensions);
    worlds["world"] = {parse_file(dimension_scheme ? dimensions / "overworld/paper-world.yml" : folder / "world/paper-world.yml"), section};
    worlds["world_nether"] = {parse_file(dimension_scheme ? dimensions / "the_nether/paper-world.yml" : folder / "world_nether/paper-world.yml"), section};
    worlds["world_the_end"] = {parse_file(dimension_scheme ? dimensions / "the_end/paper-world.yml" : folder / "world_the_end/paper-world.yml"), section};
  }
  // Works out one world. The height is the only key whose name depends on the version.
  auto run = [&](const Source& own) {
    // Looks in the world's own section first and then in the defaults, and returns the first value
    // of the wanted kind. An own value of the wrong type is passed over, so the defaults still get
    // their turn.
    auto value = [&](std::string_view key, yaml::Kind kind) -> const yaml::Node* {
      // The cast gives both pointers one type, which the braced list needs: own is const here and
      // defaults is not.
      for (const Source* source : {&own, static_cast<const Source*>(&defaults)}) {
        if (!source->document) continue;
        std::vector<std::string> path = source->keys;
        path.emplace_back(key);
        const yaml::Node* found = at(&*source->document, path);
        // The parser has two kinds for whole numbers, signed and unsigned, and a search for an
        // integer must accept both.
        const bool integer = kind == yaml::Kind::Int && found && found->kind == yaml::Kind::UInt;
        if (found && (found->kind == kind || integer)) return found;
      }
      return nullptr;
    };
    // The two integer kinds keep their value in different fields, so the kind has to be asked
    // before reading.
    auto number = [](const yaml::Node* n) {
      return n->kind == yaml::Kind::UInt ? static_cast<std::int64_t>(n->unsigned_number) : n->signed_number;
    };
    auto texts = [](const yaml::Node* n) {
      std::vector<std::string> out;
      for (const yaml::Node& item : n->items) out.push_back(yaml::untagged(item).text);
      return out;
    };
    PaperRun r;
    if (auto* n = value("enabled", yaml::Kind::Bool)) r.enabled = n->boolean;
    if (auto* n = value("engine-mode", yaml::Kind::Int)) r.mode = number(n);
    if (below_117) {
      r.height = 64;
      // The index counts sections of 16 blocks from 0 and is capped at 15: 7 gives (7 + 1) * 16 =
      // 128, and 15 or more gives 256.
      if (auto* n = value("max-chunk-section-index", yaml::Kind::Int)) r.height = (std::min<std::int64_t>(number(n), 15) + 1) * 16;
    } else if (auto* n = value("max-block-height", yaml::Kind::Int)) {
      r.height = number(n);
    }
    if (auto* n = value("update-radius", yaml::Kind::Int)) r.radius = number(n);
    if (auto* n = value("lava-obscures", yaml::Kind::Bool)) r.lava = n->boolean;
    if (auto* n = value("use-permission", yaml::Kind::Bool)) r.permission = n->boolean;
    if (auto* n = value("hidden-blocks", yaml::Kind::Sequence)) r.hidden = texts(n);
    if (auto* n = value("replacement-blocks", yaml::Kind::Sequence)) r.replacement = texts(n);
    return r;
  };
  return {run(worlds["world"]), run(worlds["world_nether"]), run(worlds["world_the_end"])};
}

// Compares the overworld field by field, with the block lists in order. The nether has just its
// switch in the config, and when both worlds are off its value is left open, as either answer
// fits.
void expect_runs(const AntiXrayConfig& config, const PaperWorlds& paper, const std::string& label) {
  EXPECT_EQ(config.enabled, paper.overworld.enabled) << label;
  EXPECT_EQ(config.engineMode, paper.overworld.mode) << label;
  EXPECT_EQ(config.maxBlockHeight, paper.overworld.height) << label;
  EXPECT_EQ(config.updateRadius, paper.overworld.radius) << label;
  EXPECT_EQ(config.lavaObscures, paper.overworld.lava) << label;
  EXPECT_EQ(config.usePermission, paper.overworld.permission) << label;
  EXPECT_EQ(config.hiddenBlocks, paper.overworld.hidden) << label;
  EXPECT_EQ(config.replacementBlocks, paper.overworld.replacement) << label;
  // The nether switch is on wherever the nether is protected, off where the overworld is and it is not.
  if (paper.nether.enabled) {
    EXPECT_TRUE(config.protectNether) << label;
  } else if (paper.overworld.enabled) {
    EXPECT_FALSE(config.protectNether) << label;
  }
}

// Two trees alike in values (style and source text aside).
bool same_tree(const yaml::Node& a, const yaml::Node& b) {
  // The kind is part of the value: a number that turned into a text after a save counts as a
  // change even if it looks alike.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case yaml::Kind::Null: return true;
    case yaml::Kind::Bool: return a.boolean == b.boolean;
    case yaml::Kind::UInt: return a.unsigned_number == b.unsigned_number;
    case yaml::Kind::Int: return a.signed_number == b.signed_number;
    // NaN is unequal to itself, so two of them are matched by testing each against itself. Without
    // that, a file holding .nan would differ from its own copy.
    case yaml::Kind::Float: return a.floating == b.floating || (a.floating != a.floating && b.floating != b.floating);
    case yaml::Kind::Text: return a.text == b.text;
    case yaml::Kind::Tagged:
    case yaml::Kind::Sequence:
      // The text is compared along with the items, so two tagged values that differ only there are
      // not alike.
      return a.text == b.text && std::ranges::equal(a.items, b.items, same_tree);
    case yaml::Kind::Mapping:
      // Entries are compared pairwise in file order, so a key that a save moved counts as a
      // difference even when its value is the same.
      return std::ranges::equal(a.entries, b.entries, [](const yaml::Entry& x, const yaml::Entry& y) {
        return same_tree(x.key, y.key) && same_tree(x.value, y.value);
      });
  }
  return false;
}

// One value a save is to write: the file, its key path ('/' between keys) and the value as YAML.
struct Write {
  std::string file;
  std::string path;
  std::string value;
};

// Performs on the parsed tree what the save is expected to do in the file, creating mappings that
// are missing on the way.
void apply(yaml::Node& document, const Write& write) {
  std::vector<std::string> keys;
  // For "anticheat/anti-xray/update-radius" the starts are 0, 10 and 20. After the last key no
  // slash is found, the size takes its place, and start goes one past the size and ends the loop.
  for (std::size_t start = 0; start <= write.path.size();) {
    const std::size_t slash = std::min(write.path.find('/', start), write.path.size());
    keys.push_back(write.path.substr(start, slash - start));
    start = slash + 1;
  }
  const std::string last = keys.back();
  keys.pop_back();
  yaml::Node* node = &document;
  for (const std::string& key : keys) {
    if (!yaml::find(*node, key)) yaml::set(*node, key, yaml::Node::mapping());
    // Steps through a tag to the mapping below it, so the value is set in the mapping itself and
    // not on its wrapper.
    node = &yaml::untagged(*yaml::find(*node, key));
  }
  // Parsing the value inside a small document gives it the same kind that the saved file will
  // yield. The temporary document lives until the end of the statement, so the pointer into it is
  // still good when the value is taken.
  yaml::set(*node, last, *yaml::find(*yaml::parse("v: " + write.value), "v"));
}

// Takes a snapshot of the settings files, keyed by a relative path with forward slashes, which is
// the form the shapes use.
std::map<std::string, yaml::Node> yaml_files(const fs::path& folder) {
  std::map<std::string, yaml::Node> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    // The copies under backups are left out, because a save adds new ones and the number of files
    // before and after could not be compared.
    if (relative.starts_with("backups") || entry.path().extension() != ".yml") continue;
    files.emplace(relative, parse_file(entry.path()).value_or(yaml::Node::mapping()));
  }
  return files;
}

// Names each of the eight anti-xray keys the program writes, so a shape can change any of them by
// text replacement and nothing comes from a fallback. The chunks section behind it shows whether
// foreign values survive.
constexpr const char* kDefaultsOn = R"(_version: 30
anticheat:
  anti-xray:
    enabled: true
    engine-mode: 1
    hidden-blocks:
    - diamond_ore
    - gold_ore
    lava-obscures: false
    max-block-height: 64
    replacement-blocks:
    - stone
    update-radius: 2
    use-permission: false
chunks:
  auto-save-interval: default
)";

// The text with every `from` replaced.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. For "\n" replaced by "\r\n" it would otherwise
  // find the new line feed again and not come to an end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A text that does not occur leaves the defaults unchanged, so the replaced part has to match
// kDefaultsOn exactly, indentation included.
std::string defaults_with(std::string_view from, std::string_view to) { return replaced(kDefaultsOn, from, to); }

// Ends inside world-settings on purpose: a shape can append a section indented by two spaces, and
// it becomes a sibling of default.
constexpr const char* kLegacyDefaultOn = R"(config-version: 20
world-settings:
  default:
    anti-xray:
      enabled: true
      engine-mode: 1
      max-block-height: 64
      update-radius: 2
      lava-obscures: false
      use-permission: false
      hidden-blocks:
      - diamond_ore
      replacement-blocks:
      - stone
    keep-spawn-loaded: true
)";

// One server folder, one change made to the config that was read from it, and the full list of
// values that may differ afterwards. A difference that writes does not name fails the test.
struct Shape {
  const char* label;
  const char* version;
  std::vector<std::pair<std::string, std::string>> files;
  std::function<void(AntiXrayConfig&)> change;
  std::vector<Write> writes;
};

class AntiXrayWorlds : public ServerFolderTest {
 protected:
  // Changes only the version and leaves the core as sample_server gives it. The record lives
  // outside the server folder, but the tests still call this again after wiping it whenever the
  // version changes.
  void use(const std::string& version) {
    ServerInstance record = sample_server("srv", "Survival", server_.string());
    record.minecraftVersion = version;
    ASSERT_TRUE(storage::save_servers({record}));
  }
};

// For each shape the program's reading is compared with the independent one. Then one change is
// saved, and the files are compared with the old trees plus the expected writes.
TEST_F(AntiXrayWorlds, EachWorldReadsAsPaperRunsItAndASaveChangesOnlyTheChangedValue) {
  // Has no enabled key, so the nether inherits the switch from whatever defaults stand beside it.
  const std::string nether_lists =
      "_version: 30\nanticheat:\n  anti-xray:\n    max-block-height: 128\n    hidden-blocks:\n    - ancient_debris\n"
      "    - nether_gold_ore\n    - nether_quartz_ore\n";
  // Height 125 and radius 7 would be refused if they were entered for the overworld. They belong
  // to the nether alone here, so a save of other values has to get past them and leave them in
  // place.
  const std::string own_nether =
      "anticheat:\n  anti-xray:\n    lava-obscures: true\n    max-block-height: 125\n    update-radius: 7\n"
      "    hidden-blocks: [ancient_debris, nether_quartz_ore, gilded_blackstone]\n    replacement-blocks: [netherrack]\n";
  // The nether shapes need an overworld that is off, so that a nether that is on can only owe it
  // to its own file.
  const std::string defaults_off = defaults_with("enabled: true", "enabled: false");
  const auto radius_1 = [](AntiXrayConfig& c) { c.updateRadius = 1; };
  // A value is written to the section that holds it, be it the defaults or the world's own. A
  // nether value equal to the overworld's old one follows the change: radius 2 beside 2 becomes 1.
  // A different one, such as 7 beside 2, stays. For 1.16 a height of 256 is written as 256 / 16 -
  // 1 = 15. Held values that a new entry could not have, such as radius 5 or a chest under mode 2,
  // do not block a save that changes something else.
  const Shape shapes[] = {
      {"defaults on, a nether without enabled", "1.21.4",
       {{"config/paper-world-defaults.yml", kDefaultsOn}, {"world_nether/paper-world.yml", nether_lists},
        {"world_the_end/paper-world.yml", "_version: 30\n"}},
       radius_1, {{"config/paper-world-defaults.yml", "anticheat/anti-xray/update-radius", "1"}}},
      {"defaults on, no nether file", "1.21.4", {{"config/paper-world-defaults.yml", kDefaultsOn}},
       [](AntiXrayConfig& c) { c.maxBlockHeight = 96; },
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/max-block-height", "96"}}},
      {"the nether alone on; its radius follows the overworld's", "1.21.4",
       {{"config/paper-world-defaults.yml", defaults_off},
        {"world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: true\n    update-radius: 2\n"},
        {"world_the_end/paper-world.yml", "_version: 30\n"}},
       radius_1,
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/update-radius", "1"},
        {"world_nether/paper-world.yml", "anticheat/anti-xray/update-radius", "1"}}},
      {"the nether alone on, switched off from the tab", "1.21.4",
       {{"config/paper-world-defaults.yml", defaults_off},
        {"world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: true\n"}},
       [](AntiXrayConfig& c) { c.protectNether = false; },
       {{"world_nether/paper-world.yml", "anticheat/anti-xray/enabled", "false"}}},
      {"a nether with its own lava, lists, height and radius", "1.21.4",
       {{"config/paper-world-defaults.yml", kDefaultsOn}, {"world_nether/paper-world.yml", own_nether}},
       [](AntiXrayConfig& c) { c.updateRadius = 1; c.lavaObscures = true; },
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/update-radius", "1"},
        {"config/paper-world-defaults.yml", "anticheat/anti-xray/lava-obscures", "true"}}},
      {"the overworld's own section and no defaults file", "1.21.4",
       {{"world/paper-world.yml", std::string(kDefaultsOn)}, {"world_nether/paper-world.yml", "_version: 30\n"}},
       radius_1, {{"world/paper-world.yml", "anticheat/anti-xray/update-radius", "1"}}},
      {"the overworld's own switch in the dimension folders", "26.1",
       {{"config/paper-world-defaults.yml", defaults_off},
        {"world/dimensions/minecraft/overworld/paper-world.yml", "anticheat:\n  anti-xray:\n    enabled: true\n"},
        {"world/dimensions/minecraft/the_nether/paper-world.yml", "_version: 31\n"},
        {"world/dimensions/minecraft/the_end/paper-world.yml", "_version: 31\n"}},
       [](AntiXrayConfig& c) { c.enabled = false; },
       {{"world/dimensions/minecraft/overworld/paper-world.yml", "anticheat/anti-xray/enabled", "false"}}},
      {"legacy: defaults on, a nether section without enabled", "1.18.2",
       {{"paper.yml", std::string(kLegacyDefaultOn) +
                          "  world_nether:\n    anti-xray:\n      hidden-blocks:\n      - ancient_debris\n"}},
       radius_1, {{"paper.yml", "world-settings/default/anti-xray/update-radius", "1"}}},
      {"legacy: the default off and the level's own section on", "1.18.2",
       {{"paper.yml", "world-settings:\n  default:\n    anti-xray:\n      enabled: false\n      update-radius: 2\n"
                      "  world:\n    anti-xray:\n      enabled: true\n      engine-mode: 2\n      replacement-blocks: [stone]\n"
                      "      hidden-blocks: [diamond_ore]\n"}},
       [](AntiXrayConfig& c) { c.updateRadius = 1; c.engineMode = 1; },
       {{"paper.yml", "world-settings/default/anti-xray/update-radius", "1"},
        {"paper.yml", "world-settings/world/anti-xray/engine-mode", "1"}}},
      {"1.16: the height as a chunk-section index", "1.16.5",
       {{"paper.yml", replaced(kLegacyDefaultOn, "max-block-height: 64", "max-chunk-section-index: 7\n      max-block-height: 64")}},
       [](AntiXrayConfig& c) { c.maxBlockHeight = 256; },
       {{"paper.yml", "world-settings/default/anti-xray/max-chunk-section-index", "15"}}},
      {"chest hidden under mode 2, switched off", "1.21.4",
       {{"config/paper-world-defaults.yml",
         defaults_with("engine-mode: 1\n    hidden-blocks:\n", "engine-mode: 2\n    hidden-blocks:\n    - chest\n")},
        {"world_nether/paper-world.yml", "_version: 30\n"}, {"world_the_end/paper-world.yml", "_version: 30\n"}},
       [](AntiXrayConfig& c) { c.enabled = false; },
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/enabled", "false"}}},
      {"radius 5 held, lava changed", "1.21.4",
       {{"config/paper-world-defaults.yml", defaults_with("update-radius: 2", "update-radius: 5")}},
       [](AntiXrayConfig& c) { c.lavaObscures = true; },
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/lava-obscures", "true"}}},
      {"a CR LF file", "1.21.4", {{"config/paper-world-defaults.yml", defaults_with("\n", "\r\n")}}, radius_1,
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/update-radius", "1"}}},
      // The nether holds the radius in its own section, the end inherits the switch: a radius save
      // leaves the end's file as it was, byte for byte.
      {"the nether's own radius beside an end that inherits the switch", "1.21.4",
       {{"config/paper-world-defaults.yml", kDefaultsOn},
        {"world_nether/paper-world.yml", "_version: 30\nanticheat:\n  anti-xray:\n    update-radius: 2\n"},
        {"world_the_end/paper-world.yml", "_version: 30\nchunks:\n  max-auto-save-chunks-per-tick: 24\n"}},
       radius_1,
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/update-radius", "1"},
        {"world_nether/paper-world.yml", "anticheat/anti-xray/update-radius", "1"}}},
      {"the nether's own lava beside an end that inherits the switch", "1.21.4",
       {{"config/paper-world-defaults.yml", kDefaultsOn},
        {"world_nether/paper-world.yml", "anticheat:\n  anti-xray:\n    lava-obscures: false\n"},
        {"world_the_end/paper-world.yml", "_version: 30\n"}},
       [](AntiXrayConfig& c) { c.lavaObscures = true; },
       {{"config/paper-world-defaults.yml", "anticheat/anti-xray/lava-obscures", "true"},
        {"world_nether/paper-world.yml", "anticheat/anti-xray/lava-obscures", "true"}}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    // Each shape begins with an empty folder, since a file left by the one before could change the
    // layout or the place of a world's settings.
    fs::remove_all(server_);
    fs::create_directories(server_);
    use(shape.version);
    for (const auto& [relative, text] : shape.files) write_text(server_ / relative, text);

    auto status = files::read_anti_xray_config("srv");
    ASSERT_TRUE(status) << status.error();
    // The read is checked before anything is saved, so a misreading is not mistaken for an error
    // of the save.
    expect_runs(status->config, paper_reads(server_, shape.version), shape.label);
    // Has to be taken before the save, as the expected result is built from it.
    const std::map<std::string, yaml::Node> before = yaml_files(server_);

    AntiXrayConfig config = status->config;
    shape.change(config);
    auto saved = files::save_anti_xray_config("srv", config);
    ASSERT_TRUE(saved) << saved.error();
    const PaperWorlds after_paper = paper_reads(server_, shape.version);
    // Compares the status returned by the save with a fresh look at the disk, so the program
    // cannot merely echo the config it was given.
    expect_runs(saved->config, after_paper, shape.label);
    AntiXrayConfig expected = config;
    // The nether switch may come back different from what was sent, for it follows what the files
    // now say. expect_runs has already judged it, so here it is taken over and the other fields
    // must match exactly.
    expected.protectNether = saved->config.protectNether;
    EXPECT_EQ(json::to_compact(saved->config), json::to_compact(expected));

    std::map<std::string, yaml::Node> wanted = before;
    // Writes are applied to a copy, and files without any keep their old tree and are compared all
    // the same.
    for (const Write& write : shape.writes) apply(wanted[write.file], write);
    const std::map<std::string, yaml::Node> after = yaml_files(server_);
    // Equal numbers mean the save created no settings file, for example no derived nether file
    // where a shape has none.
    ASSERT_EQ(after.size(), wanted.size());
    for (const auto& [relative, document] : wanted) {
      ASSERT_TRUE(after.contains(relative)) << relative;
      EXPECT_TRUE(same_tree(after.at(relative), document)) << relative << ":\n" << read_text(server_ / relative);
    }
    // A file no value goes to is not rewritten at all; every file keeps its line ends.
    for (const auto& [relative, text] : shape.files) {
      const std::string now = read_text(server_ / relative);
      // Compares the bytes here, because equal trees would not reveal a file that was rewritten
      // with other quotes or spacing.
      if (std::ranges::none_of(shape.writes, [&](const Write& w) { return w.file == relative; })) {
        EXPECT_EQ(now, text) << relative;
      }
      const bool crlf = text.find("\r\n") != std::string::npos;
      EXPECT_EQ(now.find("\r\n") != std::string::npos, crlf) << relative;
      if (crlf) {
        // Equal counts of both characters show that no line of a CR LF file ended up with a bare
        // line feed.
        EXPECT_EQ(std::ranges::count(now, '\n'), std::ranges::count(now, '\r')) << relative;
      }
    }
  }
}

// A file whose head ends its lines in CR LF and whose body in LF (as an owner's editor and the
// server each wrote part of it) keeps each line's own end through a save.
TEST_F(AntiXrayWorlds, ASaveKeepsEachLinesOwnLineEnd) {
  use("1.21.4");
  // These three lines get CR LF and the others LF. They occur once each in the text, so a line's
  // content is enough to tell which end it should have.
  const std::set<std::string> head{"_version: 30", "anticheat:", "  anti-xray:"};
  std::string mixed;
  // Relies on kDefaultsOn ending in a line feed, so a newline is found on each pass and the prefix
  // can be removed up to and including it.
  for (std::string_view rest = kDefaultsOn; !rest.empty();) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    mixed += std::string(line) + (head.contains(std::string(line)) ? "\r\n" : "\n");
    rest.remove_prefix(newline + 1);
  }
  write_text(server_ / "config/paper-world-defaults.yml", mixed);
  AntiXrayConfig config = files::read_anti_xray_config("srv").value().config;
  config.updateRadius = 1;
  ASSERT_TRUE(files::save_anti_xray_config("srv", config));

  const std::string after = read_text(server_ / "config/paper-world-defaults.yml");
  // The rewritten line lies in the LF part and must not pick up the CR LF of the head above it.
  EXPECT_NE(after.find("    update-radius: 1\n"), std::string::npos) << after;
  std::size_t lines = 0;
  for (std::size_t from = 0; from < after.size(); ++lines) {
    const std::size_t newline = after.find('\n', from);
    // Also covers the last line, which has to keep its end. Stopping here keeps the cuts below
    // from working with a position that was not found.
    ASSERT_NE(newline, std::string::npos) << after;
    // The comparison with from protects an empty line, where the character before the newline
    // belongs to the line above.
    const bool crlf = newline > from && after[newline - 1] == '\r';
    const std::string line = after.substr(from, newline - from - (crlf ? 1 : 0));
    EXPECT_EQ(crlf, head.contains(line)) << line;
    from = newline + 1;
  }
  // The loop judges only the lines it meets, so the count is needed to notice one that was lost or
  // added.
  EXPECT_EQ(lines, static_cast<std::size_t>(std::ranges::count(std::string_view(kDefaultsOn), '\n')));
}

// A step of a save that fails names the file and the step, in the program's words.
TEST_F(AntiXrayWorlds, AFailedStepOfASaveNamesItsFile) {
  use("1.21.4");
  const fs::path file = server_ / "config" / "paper-world-defaults.yml";
  write_text(file, kDefaultsOn);
  // The new content is first written to this sibling name. A folder stands there instead, and the
  // child inside keeps it from being removed like an empty one, so opening it for writing fails
  // with error 21.
  fs::create_directories(server_ / "config" / ".paper-world-defaults.yml.quellorin.tmp" / "held");
  AntiXrayConfig config = files::read_anti_xray_config("srv").value().config;
  config.updateRadius = 1;
  auto refused = files::save_anti_xray_config("srv", config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file.string() + " 파일의 새 내용을 쓰지 못했습니다: Is a directory (os error 21)");
  // The settings file is untouched because the write to the sibling failed before it could take
  // the file's place.
  EXPECT_EQ(read_text(file), kDefaultsOn);

  // The safety copy's step names itself too.
  fs::remove_all(server_ / "config" / ".paper-world-defaults.yml.quellorin.tmp");
  // An existing backups folder could already hold a config folder, and then no plain file could be
  // put at that path.
  fs::remove_all(server_ / "backups");
  write_text(server_ / "backups" / "config", "a file where the folder belongs");
  refused = files::save_anti_xray_config("srv", config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "안티 엑스레이 설정 백업 복사본을 만들지 못했습니다: Not a directory (os error 20)");
  // The copy is made before any settings are written, so a backup that fails stops the save with
  // nothing changed.
  EXPECT_EQ(read_text(file), kDefaultsOn);
}

// What the program shows about the held values that no check refused on their own.
TEST_F(AntiXrayWorlds, ReadsAndTextsThatFollowTheWorldsFiles) {
  use("1.21.4");
  write_text(server_ / "world/paper-world.yml", kDefaultsOn);
  auto status = files::read_anti_xray_config("srv");
  ASSERT_TRUE(status) << status.error();
  // exists is true although the defaults file is missing, since the overworld's file supplies the
  // values. The path still names the defaults file, while the message names the file that was
  // read.
  EXPECT_TRUE(status->exists);
  EXPECT_EQ(status->configPath, (server_ / "config/paper-world-defaults.yml").string());
  EXPECT_EQ(status->message, "world/paper-world.yml 설정에서 안티 엑스레이 값을 불러왔습니다.");
  EXPECT_FALSE(status->config.protectNether);  // nothing there switches the nether on

  // Below 1.17 the highest height is the top of a 256-block world.
  fs::remove_all(server_);
  fs::create_directories(server_);
  use("1.16.5");
  write_text(server_ / "paper.yml", kLegacyDefaultOn);
  status = files::read_anti_xray_config("srv");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->config.maxBlockHeight, 64);  // max-block-height is not read there
  AntiXrayConfig config = status->config;
  // 272 is 17 * 16 and would be valid on a newer version. Only the lower limit of 256 refuses it,
  // and the message states that limit.
  config.maxBlockHeight = 272;
  EXPECT_EQ(files::save_anti_xray_config("srv", config).error(), "적용 최고 높이는 16부터 256 사이의 16단위 값이어야 합니다.");
  // 256 is the top value itself and shows that the limit is inclusive.
  config.maxBlockHeight = 256;
  EXPECT_TRUE(files::save_anti_xray_config("srv", config));
}

// A server without any anti-xray section gets the derived nether and end sections on its first save.
TEST_F(AntiXrayWorlds, TheFirstSaveWritesTheDerivedSections) {
  use("1.21.4");
  AntiXrayConfig config = files::default_anti_xray_config();
  config.enabled = true;
  auto saved = files::save_anti_xray_config("srv", config);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->config.protectNether);
  // With nothing on disk to inherit from, the nether section comes out complete, switch included.
  // Its hidden blocks are the nether's ores, its height is 128 and, under mode 1, its replacement
  // list is empty.
  EXPECT_EQ(read_text(server_ / "world_nether/paper-world.yml"),
            "anticheat:\n  anti-xray:\n    enabled: true\n    engine-mode: 1\n    hidden-blocks:\n    - ancient_debris\n"
            "    - nether_gold_ore\n    - nether_quartz_ore\n    lava-obscures: false\n    max-block-height: 128\n"
            "    replacement-blocks: []\n    update-radius: 2\n    use-permission: false\n");
  // The end is given the switch alone, as the other keys have no effect while it is off.
  EXPECT_EQ(read_text(server_ / "world_the_end/paper-world.yml"), "anticheat:\n  anti-xray:\n    enabled: false\n");
  const PaperWorlds paper = paper_reads(server_, "1.21.4");
  // The overworld and nether are on and the end is off, seen by the reader that shares no code
  // with the program's own read.
  EXPECT_TRUE(paper.overworld.enabled && paper.nether.enabled && !paper.end.enabled);
}

// A settings file that no anti-xray `enabled` stands in (a public template's file): the nether
// reads off, as Paper runs it, and switching anti-xray on leaves it off.
TEST_F(AntiXrayWorlds, WithNoSwitchAnywhereTheNetherReadsOffAndStaysOffWhenSwitchedOn) {
  struct Case {
    const char* label;
    const char* version;
    const char* file;
    std::string text;
  };
  // The switch is missing in different ways: cut out of a modern section, absent together with its
  // section, and cut out of the legacy default section.
  const Case cases[] = {
      {"a section without enabled", "1.21.4", "config/paper-world-defaults.yml",
       defaults_with("    enabled: true\n", "")},
      {"no anti-xray section", "1.21.4", "config/paper-world-defaults.yml",
       "_version: 30\nchunks:\n  auto-save-interval: default\n"},
      {"legacy: a default section without enabled", "1.18.2", "paper.yml",
       replaced(kLegacyDefaultOn, "      enabled: true\n", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(server_);
    fs::create_directories(server_);
    use(c.version);
    write_text(server_ / c.file, c.text);
    auto status = files::read_anti_xray_config("srv");
    ASSERT_TRUE(status) << status.error();
    EXPECT_FALSE(status->config.enabled);
    // Also guards the second half of the test: the config saved below carries this false along
    // unchanged.
    EXPECT_FALSE(status->config.protectNether);

    AntiXrayConfig config = status->config;
    config.enabled = true;
    auto saved = files::save_anti_xray_config("srv", config);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->config.enabled);
    // Once the defaults are on, a nether without a switch of its own would inherit that. Staying
    // off therefore takes an explicit value in the nether's section.
    EXPECT_FALSE(saved->config.protectNether);
    // The files are read again by the independent reader, which shows that the returned status
    // matches what the worlds will do.
    const PaperWorlds paper = paper_reads(server_, c.version);
    EXPECT_TRUE(paper.overworld.enabled);
    EXPECT_FALSE(paper.nether.enabled);
    EXPECT_FALSE(paper.end.enabled);
  }
}

// The text of `file` after it held `text` and a save changed the radius to 1.
std::string saved_with_radius_1(const fs::path& file, const std::string& text) {
  write_text(file, text);
  AntiXrayConfig config = files::read_anti_xray_config("srv").value().config;
  config.updateRadius = 1;
  auto saved = files::save_anti_xray_config("srv", config);
  EXPECT_TRUE(saved) << saved.error();
  return read_text(file);
}

// A CR LF file whose last line has no line end keeps it so where a save keeps that line last, and
// ends it in CR LF like the rest where the save writes lines after it.
TEST_F(AntiXrayWorlds, ACrLfFileWithoutALastLineEndKeepsItsLineEnds) {
  use("1.21.4");
  const fs::path file = server_ / "config/paper-world-defaults.yml";
  const std::string crlf = defaults_with("\n", "\r\n");
  // Cuts the final CR LF, two characters, and leaves the last value without a line end.
  const std::string unended = crlf.substr(0, crlf.size() - 2);
  // The last line belongs to chunks, behind the changed value, so the whole text must match except
  // for the one digit.
  EXPECT_EQ(saved_with_radius_1(file, unended), replaced(unended, "update-radius: 2", "update-radius: 1"));
  // The radius is not in this file, so it is appended after the last line. That line first needs
  // an end, and it has to be CR LF like those above it.
  EXPECT_EQ(saved_with_radius_1(file, "anticheat:\r\n  anti-xray:\r\n    enabled: true"),
            "anticheat:\r\n  anti-xray:\r\n    enabled: true\r\n    update-radius: 1\r\n");
}

// Paper opens its files with a header of comment lines: a save keeps it from its first line on,
// with the blank line after it and the file's line ends.
TEST_F(AntiXrayWorlds, ASaveKeepsTheFilesHeader) {
  use("1.21.4");
  const fs::path file = server_ / "config/paper-world-defaults.yml";
  // Includes a comment line with only a trailing space and a blank line at the close, two details
  // that a rewrite through a parsed tree would easily lose.
  const std::string header =
      "# This is the world defaults configuration file for Paper.\n"
      "# Some options may impact gameplay, so use with caution.\n"
      "# \n"
      "# Docs: https://docs.papermc.io/paper/reference/world-configuration\n"
      "\n";
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == std::string_view("\n") ? "LF" : "CR LF");
    // Converts header and body together, so the file has one kind of line end throughout.
    const std::string before = replaced(header + kDefaultsOn, "\n", end);
    EXPECT_EQ(saved_with_radius_1(file, before), replaced(before, "update-radius: 2", "update-radius: 1"));
  }
  // A file of only a header keeps it above what is written.
  const std::string after = saved_with_radius_1(file, "# only a header");
  EXPECT_TRUE(after.starts_with("# only a header\nanticheat:\n  anti-xray:\n    enabled: false\n")) << after;
}

}  // namespace
}  // namespace files_test
