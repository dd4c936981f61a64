#include "commands/files/anti_xray.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "commands/files/paper_config.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"

namespace files {
namespace fs = std::filesystem;
namespace {

using Path = std::vector<std::string>;

constexpr std::string_view kHiddenLabel = "숨길 블록";
constexpr std::string_view kReplacementLabel = "대체 대상 블록";
constexpr std::size_t kMaxBlocks = 256;
constexpr std::size_t kMaxBlockNameBytes = 128;
bool is_block_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

constexpr std::array<std::string_view, 3> kNetherOres = {"ancient_debris", "nether_gold_ore", "nether_quartz_ore"};

// The settings Paper reads from an anti-xray section; `kFields` is the order a new section is written in.
enum class Field { Enabled, EngineMode, Height, Radius, Lava, Permission, Hidden, Replacement };
constexpr std::array kFields = {Field::Enabled, Field::EngineMode,  Field::Hidden, Field::Lava,
                                Field::Height,  Field::Replacement, Field::Radius, Field::Permission};
// The keys a world's own section may hold that the nether's derived section copies from the overworld.
constexpr std::array kCopiedFields = {Field::EngineMode, Field::Radius, Field::Lava, Field::Permission};

std::string_view key_of(Field field, bool section_index) {
  switch (field) {
    case Field::Enabled: return "enabled";
    case Field::EngineMode: return "engine-mode";
    case Field::Height: return section_index ? "max-chunk-section-index" : "max-block-height";
    case Field::Radius: return "update-radius";
    case Field::Lava: return "lava-obscures";
    case Field::Permission: return "use-permission";
    case Field::Hidden: return "hidden-blocks";
    case Field::Replacement: return "replacement-blocks";
  }
  return {};
}

bool differs(Field field, const AntiXrayConfig& a, const AntiXrayConfig& b) {
  switch (field) {
    case Field::Enabled: return a.enabled != b.enabled;
    case Field::EngineMode: return a.engineMode != b.engineMode;
    case Field::Height: return a.maxBlockHeight != b.maxBlockHeight;
    case Field::Radius: return a.updateRadius != b.updateRadius;
    case Field::Lava: return a.lavaObscures != b.lavaObscures;
    case Field::Permission: return a.usePermission != b.usePermission;
    case Field::Hidden: return a.hiddenBlocks != b.hiddenBlocks;
    case Field::Replacement: return a.replacementBlocks != b.replacementBlocks;
  }
  return false;
}

// Below 1.17 Paper hides the sections up to an index: blocks below (index + 1) × 16.
std::int64_t section_index_of(std::int32_t height) { return height / 16 - 1; }

void set_field(yaml::Node& section, Field field, const AntiXrayConfig& config, bool section_index) {
  const std::string_view key = key_of(field, section_index);
  switch (field) {
    case Field::Enabled: return yaml::set(section, key, yaml::Node::of_bool(config.enabled));
    case Field::EngineMode: return yaml::set(section, key, yaml::Node::of_int(config.engineMode));
    case Field::Height:
      return yaml::set(section, key,
                       yaml::Node::of_int(section_index ? section_index_of(config.maxBlockHeight) : config.maxBlockHeight));
    case Field::Radius: return yaml::set(section, key, yaml::Node::of_int(config.updateRadius));
    case Field::Lava: return yaml::set(section, key, yaml::Node::of_bool(config.lavaObscures));
    case Field::Permission: return yaml::set(section, key, yaml::Node::of_bool(config.usePermission));
    case Field::Hidden: return set_yaml_text_list(section, key, config.hiddenBlocks);
    case Field::Replacement: return set_yaml_text_list(section, key, config.replacementBlocks);
  }
}

void write_section(yaml::Node& section, const AntiXrayConfig& config, bool section_index) {
  for (Field field : kFields) set_field(section, field, config, section_index);
}

// A world's own anti-xray section: its file (relative to the server folder) and its key path there.
struct Place {
  fs::path file;
  Path keys;
};

// Where Paper looks for each world's anti-xray settings.
struct Places {
  bool legacy = false;
  bool section_index = false;
  Place defaults;
  Place overworld;
  Place nether;
  Place end;
};

Place defaults_place(bool legacy) {
  if (legacy) return {paper_settings_file(true), {"world-settings", "default", "anti-xray"}};
  return {paper_settings_file(false), {"anticheat", "anti-xray"}};
}

Places places_of(const ServerInstance& server, const platform::FolderHandle& folder, bool legacy,
                 std::string_view level_name) {
  Places places{legacy, uses_chunk_section_height(server.minecraftVersion), defaults_place(legacy), {}, {}, {}};
  if (legacy) {
    auto world = [&](std::string name) { return Place{places.defaults.file, {"world-settings", std::move(name), "anti-xray"}}; };
    places.overworld = world(std::string(level_name));
    places.nether = world(fmt::format("{}_nether", level_name));
    places.end = world(fmt::format("{}_the_end", level_name));
  } else {
    const WorldConfigPaths worlds = world_paper_config_paths(server.minecraftVersion, folder, level_name);
    const Path section = places.defaults.keys;
    places.overworld = {worlds.overworld, section};
    places.nether = {worlds.nether, section};
    places.end = {worlds.end, section};
  }
  return places;
}

// The files of one command, each read once; a change marks its file for writing.
class Documents {
 public:
  // Every file is read and written below the held server folder (paper_config.h).
  explicit Documents(std::shared_ptr<const platform::FolderHandle> server = nullptr) : server_(std::move(server)) {}

  const platform::FolderHandle& server() const { return *server_; }

  // Something stands at the file's name (a link, which its read then refuses, counts).
  std::expected<bool, std::string> stands(const fs::path& path) const { return paper_file_stands(*server_, path); }

  std::expected<void, std::string> load(const fs::path& path) {
    if (find(path)) return {};
    yaml::Node document = TRY(read_yaml_config(*server_, path));
    files_.push_back({path, std::move(document), false});
    return {};
  }

  const yaml::Node* section(const Place& place) const {
    const yaml::Node* document = find(place.file);
    return document ? find_yaml_mapping(*document, place.keys) : nullptr;
  }

  // The place's section, made where missing; its file will be written.
  std::expected<yaml::Node*, std::string> change(const Place& place) {
    TRY(load(place.file));
    File& file = *std::ranges::find(files_, place.file, &File::path);
    yaml::Node* section = TRY(ensure_yaml_mapping_path(file.document, place.keys));
    file.changed = true;
    return section;
  }

  // Writes the changed files in the order they were first read.
  std::expected<void, std::string> flush() {
    for (File& file : files_) {
      if (!file.changed) continue;
      TRY(write_yaml_config(*server_, file.path, file.document));
      file.changed = false;
    }
    return {};
  }

 private:
  struct File {
    fs::path path;
    yaml::Node document;
    bool changed = false;
  };

  const yaml::Node* find(const fs::path& path) const {
    auto found = std::ranges::find(files_, path, &File::path);
    return found == files_.end() ? nullptr : &found->document;
  }

  std::shared_ptr<const platform::FolderHandle> server_;
  std::deque<File> files_;  // stable addresses while files are added
};

// Paper's inheritance: a world takes each key from its own section, else from the defaults'. A value
// of another type counts as missing there, as Bukkit's getters take it.
struct Chain {
  const yaml::Node* own = nullptr;
  const yaml::Node* defaults = nullptr;
};

Chain chain_of(const Documents& documents, const Places& places, const Place& world) {
  return {documents.section(world), documents.section(places.defaults)};
}

template <class Read>
auto inherited(const Chain& chain, std::string_view key, Read read) -> decltype(read(*chain.own, key)) {
  for (const yaml::Node* section : {chain.own, chain.defaults}) {
    if (!section) continue;
    if (auto value = read(*section, key)) return value;
  }
  return std::nullopt;
}

template <class T>
std::optional<T> yaml_integer_in(const yaml::Node& section, std::string_view key) {
  const auto value = yaml_integer(section, key);
  if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*value);
}

// The settings a world runs with; a key no section holds keeps its default.
AntiXrayConfig config_of(const Chain& chain, bool section_index) {
  const AntiXrayConfig defaults = default_anti_xray_config();
  AntiXrayConfig config = defaults;
  config.enabled = inherited(chain, key_of(Field::Enabled, false), yaml_bool).value_or(false);
  config.engineMode = inherited(chain, key_of(Field::EngineMode, false), yaml_integer_in<std::uint8_t>).value_or(1);
  if (section_index) {
    // Paper caps the index at 15, the top section of a 256-block world.
    const std::int64_t index = inherited(chain, key_of(Field::Height, true), yaml_integer).value_or(3);
    config.maxBlockHeight = static_cast<std::int32_t>((std::clamp<std::int64_t>(index, -1, 15) + 1) * 16);
  } else {
    config.maxBlockHeight = inherited(chain, key_of(Field::Height, false), yaml_integer_in<std::int32_t>).value_or(64);
  }
  config.updateRadius = inherited(chain, key_of(Field::Radius, false), yaml_integer_in<std::uint8_t>).value_or(2);
  config.lavaObscures = inherited(chain, key_of(Field::Lava, false), yaml_bool).value_or(false);
  config.usePermission = inherited(chain, key_of(Field::Permission, false), yaml_bool).value_or(false);
  config.hiddenBlocks = inherited(chain, key_of(Field::Hidden, false), yaml_text_list).value_or(defaults.hiddenBlocks);
  config.replacementBlocks =
      inherited(chain, key_of(Field::Replacement, false), yaml_text_list).value_or(std::vector<std::string>{});
  return config;
}

// The nether's own switch, or the one it inherits. Where no section says, Paper keeps it off, and
// so does the switch wherever a settings file stands. Only a server without any reads on, so that
// its first save protects the nether with the overworld.
bool protects_nether(const Chain& nether, bool settings_exist) {
  return inherited(nether, "enabled", yaml_bool).value_or(!settings_exist);
}

bool names_nether_ores(const std::vector<std::string>& blocks) {
  return std::ranges::any_of(blocks, [](const std::string& b) { return std::ranges::find(kNetherOres, b) != kNetherOres.end(); });
}

// A server's anti-xray files as Paper reads them.
struct Loaded {
  ServerInstance server;
  Places places;
  Documents documents;
  AntiXrayConfig config;  // the overworld's settings, and whether the nether is protected
  bool own_section_in_own_file = false;  // modern: the overworld's file holds a section
  bool settings_exist = false;           // the settings file stands, or the overworld's own section
  bool any_section = false;              // any of the defaults', overworld's or nether's sections
};

std::expected<Loaded, std::string> load_anti_xray(ServerInstance server) {
  Loaded loaded;
  loaded.documents = Documents(std::make_shared<const platform::FolderHandle>(TRY(storage::hold_folder(server.path))));
  const platform::FolderHandle& folder = loaded.documents.server();
  const bool legacy = uses_legacy_paper_layout(server.minecraftVersion, folder);
  const Place defaults = defaults_place(legacy);
  if (TRY(loaded.documents.stands(defaults.file))) TRY(loaded.documents.load(defaults.file));
  const std::string level_name = TRY(paper_level_name(folder));
  loaded.places = places_of(server, folder, legacy, level_name);
  const Places& places = loaded.places;
  for (const Place* world : {&places.overworld, &places.nether}) {
    if (TRY(loaded.documents.stands(world->file))) TRY(loaded.documents.load(world->file));
  }
  const Documents& documents = loaded.documents;
  loaded.config = config_of(chain_of(documents, places, places.overworld), places.section_index);
  loaded.own_section_in_own_file = !legacy && documents.section(places.overworld);
  loaded.settings_exist = TRY(documents.stands(places.defaults.file)) || loaded.own_section_in_own_file;
  loaded.config.protectNether = protects_nether(chain_of(documents, places, places.nether), loaded.settings_exist);
  loaded.any_section = documents.section(places.defaults) || documents.section(places.overworld) ||
                       documents.section(places.nether);
  loaded.server = std::move(server);
  return loaded;
}

std::unexpected<std::string> refused(std::string_view text) { return std::unexpected(std::string(text)); }

// What a save changes: the fields whose value differs from what was read.
struct Changes {
  std::array<bool, kFields.size()> fields{};
  bool protect_nether = false;
  bool operator[](Field field) const { return fields[static_cast<std::size_t>(field)]; }
  bool any() const { return protect_nether || std::ranges::any_of(fields, std::identity{}); }
};

// The nine checks of a save, in order, each only where the save changes a field it reads.
std::expected<void, std::string> check_settings(const AntiXrayConfig& config, const Changes& changed, bool legacy,
                                                bool version_26, bool current_mode_3, bool section_index) {
  const std::uint8_t mode = config.engineMode;
  if (changed[Field::EngineMode]) {
    if (mode < 1 || mode > 3) return refused("엔진 모드는 1, 2 또는 3만 사용할 수 있습니다.");
    if (mode == 3 && (legacy || (!version_26 && !current_mode_3))) {
      return refused("이 Minecraft 버전에서는 엔진 모드 3을 보장할 수 없습니다. 모드 1 또는 2를 선택하세요.");
    }
  }
  // Below 1.17 a world is 256 blocks high.
  const std::int32_t top = section_index ? 256 : 320;
  if (changed[Field::Height] && (config.maxBlockHeight < 16 || config.maxBlockHeight > top || config.maxBlockHeight % 16 != 0)) {
    return std::unexpected(fmt::format("적용 최고 높이는 16부터 {} 사이의 16단위 값이어야 합니다.", top));
  }
  if (changed[Field::Radius] && config.updateRadius != 1 && config.updateRadius != 2) {
    return refused("블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다.");
  }
  if (changed[Field::Hidden]) TRY(validate_block_list(kHiddenLabel, config.hiddenBlocks));
  if (changed[Field::Replacement]) TRY(validate_block_list(kReplacementLabel, config.replacementBlocks));
  if ((changed[Field::Enabled] || changed[Field::Hidden]) && config.enabled && config.hiddenBlocks.empty()) {
    return refused("안티 엑스레이를 켜려면 숨길 블록을 하나 이상 입력하세요.");
  }
  if ((changed[Field::Enabled] || changed[Field::EngineMode] || changed[Field::Replacement]) && config.enabled &&
      mode >= 2 && config.replacementBlocks.empty()) {
    return refused("엔진 모드 2 또는 3은 대체 대상 블록이 하나 이상 필요합니다.");
  }
  if ((changed[Field::EngineMode] || changed[Field::Hidden]) && mode >= 2 && hides_container_blocks(config.hiddenBlocks)) {
    return refused(
        "엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요.");
  }
  return {};
}

// A server without any anti-xray section yet: the defaults' section and the derived nether and end
// sections, each file written before the next is changed.
std::expected<void, std::string> write_first_sections(Loaded& loaded, const AntiXrayConfig& config) {
  const Places& places = loaded.places;
  Documents& documents = loaded.documents;
  write_section(*TRY(documents.change(places.defaults)), config, places.section_index);
  TRY(documents.flush());
  if (!places.legacy && !TRY(documents.stands(places.nether.file)) && !TRY(documents.stands(places.end.file)) &&
      !config.enabled) {
    return {};
  }
  write_section(*TRY(documents.change(places.nether)), nether_anti_xray_config(config), places.section_index);
  TRY(documents.flush());
  yaml::set(*TRY(documents.change(places.end)), "enabled", yaml::Node::of_bool(false));
  return documents.flush();
}

// A save of some values: each goes where the world takes it from; the nether and the end follow
// only where their effective settings would otherwise change against the user's choice.
std::expected<void, std::string> write_changes(Loaded& loaded, const AntiXrayConfig& before, const AntiXrayConfig& after,
                                               const Changes& changed) {
  const Places& places = loaded.places;
  Documents& documents = loaded.documents;
  TRY(documents.load(places.end.file));
  const bool index = places.section_index;
  const AntiXrayConfig nether_before = config_of(chain_of(documents, places, places.nether), index);

  for (Field field : kFields) {
    if (!changed[field]) continue;
    const yaml::Node* own = documents.section(places.overworld);
    const bool own_holds = own && yaml::find(*own, key_of(field, index));
    set_field(*TRY(documents.change(own_holds ? places.overworld : places.defaults)), field, after, index);
  }

  // A copied key the nether holds with the overworld's old value takes its new one.
  for (Field field : kCopiedFields) {
    const yaml::Node* own = documents.section(places.nether);
    if (!changed[field] || !own || !yaml::find(*own, key_of(field, index))) continue;
    if (differs(field, config_of(Chain{own, nullptr}, index), before)) continue;
    set_field(*TRY(documents.change(places.nether)), field, after, index);
  }
  const bool switched = changed[Field::Enabled] || changed.protect_nether;
  const bool nether_on = after.enabled && after.protectNether;
  if (switched && config_of(chain_of(documents, places, places.nether), index).enabled != nether_on) {
    yaml::set(*TRY(documents.change(places.nether)), "enabled", yaml::Node::of_bool(nether_on));
  }
  // The nether's lists fit its blocks and its mode: derived where it is switched on with the
  // overworld's ores only, and anew when its mode changes.
  const AntiXrayConfig nether_after = config_of(chain_of(documents, places, places.nether), index);
  const bool mode_changed = nether_after.engineMode != nether_before.engineMode;
  if (nether_after.enabled && (switched || mode_changed) && (mode_changed || !names_nether_ores(nether_after.hiddenBlocks))) {
    AntiXrayConfig source = after;
    source.engineMode = nether_after.engineMode;
    const AntiXrayConfig derived = nether_anti_xray_config(source);
    const yaml::Node* own = documents.section(places.nether);
    const bool own_height = own && yaml::find(*own, key_of(Field::Height, index));
    yaml::Node& section = *TRY(documents.change(places.nether));
    set_field(section, Field::Hidden, derived, index);
    if (!own_height) set_field(section, Field::Height, derived, index);
    set_field(section, Field::Replacement, derived, index);
  }
  // The end has no ores to hide: switched off where the save turns the protection or the nether's
  // switch, and left as it is by a save of other values (a radius the nether holds in its own
  // section is no reason to touch the end's file).
  if (switched && config_of(chain_of(documents, places, places.end), index).enabled) {
    yaml::set(*TRY(documents.change(places.end)), "enabled", yaml::Node::of_bool(false));
  }
  return documents.flush();
}

}  // namespace

AntiXrayConfig default_anti_xray_config() {
  AntiXrayConfig config;
  config.enabled = false;
  config.engineMode = 1;
  config.maxBlockHeight = 64;
  config.updateRadius = 2;
  config.lavaObscures = false;
  config.usePermission = false;
  config.protectNether = true;
  config.hiddenBlocks = {"chest",
                         "coal_ore",
                         "deepslate_coal_ore",
                         "copper_ore",
                         "deepslate_copper_ore",
                         "raw_copper_block",
                         "diamond_ore",
                         "deepslate_diamond_ore",
                         "emerald_ore",
                         "deepslate_emerald_ore",
                         "gold_ore",
                         "deepslate_gold_ore",
                         "iron_ore",
                         "deepslate_iron_ore",
                         "raw_iron_block",
                         "lapis_ore",
                         "deepslate_lapis_ore",
                         "redstone_ore",
                         "deepslate_redstone_ore"};
  return config;
}

std::vector<std::string> normalize_block_list(std::vector<std::string> blocks) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (std::string& block : common::normalize_categories(std::move(blocks))) {
    if (seen.insert(block).second) kept.push_back(std::move(block));
  }
  return kept;
}

std::expected<void, std::string> validate_block_list(std::string_view label, const std::vector<std::string>& blocks) {
  if (blocks.size() > kMaxBlocks) return std::unexpected(fmt::format("{}은 최대 256개까지 입력할 수 있습니다.", label));
  for (const std::string& block : blocks) {
    if (block.size() > kMaxBlockNameBytes || !std::ranges::all_of(block, is_block_name_character)) {
      return std::unexpected(fmt::format("{}에 올바르지 않은 블록 ID가 있습니다: {}", label, block));
    }
  }
  return {};
}

bool hides_container_blocks(const std::vector<std::string>& blocks) {
  return std::ranges::any_of(blocks, [](const std::string& b) {
    return b == "chest" || b == "ender_chest" || b == "spawner";
  });
}

AntiXrayConfig nether_anti_xray_config(const AntiXrayConfig& config) {
  AntiXrayConfig nether = config;
  nether.enabled = config.enabled && config.protectNether;
  nether.maxBlockHeight = 128;
  if (config.engineMode < 2) {
    nether.hiddenBlocks = {"ancient_debris", "nether_gold_ore", "nether_quartz_ore"};
    nether.replacementBlocks = {};
  } else {
    nether.hiddenBlocks = {"ancient_debris", "bone_block",        "glowstone",        "magma_block",
                           "nether_bricks",  "nether_gold_ore",   "nether_quartz_ore", "polished_blackstone_bricks"};
    if (std::ranges::find(config.hiddenBlocks, "air") != config.hiddenBlocks.end()) {
      nether.hiddenBlocks.insert(nether.hiddenBlocks.begin(), "air");
    }
    nether.replacementBlocks = {"basalt", "blackstone", "gravel", "netherrack", "soul_sand", "soul_soil"};
  }
  return nether;
}

std::expected<AntiXrayStatus, std::string> read_anti_xray_config(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  AntiXrayStatus status;
  status.config = default_anti_xray_config();
  if (!is_paper_family(server.core)) {
    status.layout = std::string(kLayoutUnsupported);
    status.message = fmt::format("{} 코어는 Paper 내장 안티 엑스레이 자동 설정 대상이 아닙니다.", server.coreDisplayName);
    return status;
  }
  const Loaded loaded = TRY(load_anti_xray(std::move(server)));
  const platform::FolderHandle& folder = loaded.documents.server();
  const Places& places = loaded.places;
  status.config = loaded.config;

  status.supported = true;
  status.layout = std::string(places.legacy ? kLayoutLegacy : kLayoutModern);
  status.configPath = storage::path_text(folder.path_of(places.defaults.file));
  status.supportsEngineMode3 = major_version_at_least_26(loaded.server.minecraftVersion) || status.config.engineMode == 3;
  const bool settings_exist = TRY(loaded.documents.stands(places.defaults.file));
  status.exists = settings_exist || loaded.own_section_in_own_file;
  if (status.exists) {
    const fs::path& source = settings_exist ? places.defaults.file : places.overworld.file;
    // Named as it lies in the server folder.
    status.message = fmt::format("{} 설정에서 안티 엑스레이 값을 불러왔습니다.", utf8::sanitize(source.generic_string()));
  } else {
    status.message = "아직 Paper 설정 파일이 없습니다. 저장하면 안전한 기본 설정 파일을 만듭니다.";
  }
  return status;
}

std::expected<AntiXrayStatus, std::string> save_anti_xray_config(std::string_view server_id, AntiXrayConfig config) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (!is_paper_family(server.core)) {
    return std::unexpected(std::string("안티 엑스레이 자동 설정은 Paper, Purpur, Folia 서버에서만 지원합니다."));
  }
  Loaded loaded = TRY(load_anti_xray(std::move(server)));
  const AntiXrayConfig before = loaded.config;
  const Places& places = loaded.places;

  // Only what the user changed is normalised, checked and written; the rest stays as held.
  Changes changed;
  for (Field field : kFields) changed.fields[static_cast<std::size_t>(field)] = differs(field, config, before);
  changed.protect_nether = config.protectNether != before.protectNether;
  if (changed[Field::Hidden]) config.hiddenBlocks = normalize_block_list(std::move(config.hiddenBlocks));
  if (changed[Field::Replacement]) config.replacementBlocks = normalize_block_list(std::move(config.replacementBlocks));
  AntiXrayConfig after = config;
  if (!changed[Field::Hidden]) after.hiddenBlocks = before.hiddenBlocks;
  if (!changed[Field::Replacement]) after.replacementBlocks = before.replacementBlocks;
  TRY(check_settings(after, changed, places.legacy, major_version_at_least_26(loaded.server.minecraftVersion),
                     before.engineMode == 3, places.section_index));

  std::vector<std::pair<std::string, fs::path>> copies{{"paper-default", places.defaults.file}};
  if (!places.legacy) {
    copies.emplace_back("overworld", places.overworld.file);
    copies.emplace_back("nether", places.nether.file);
    copies.emplace_back("end", places.end.file);
  }
  const std::optional<fs::path> backup = TRY(backup_anti_xray_files(loaded.documents.server(), copies));

  if (!loaded.any_section) {
    TRY(write_first_sections(loaded, after));
  } else if (changed.any()) {
    TRY(write_changes(loaded, before, after, changed));
  }

  AntiXrayStatus status = TRY(read_anti_xray_config(server_id));
  if (backup) status.backupPath = utf8::sanitize(backup->string());
  status.message = status.config.enabled ? "안티 엑스레이 설정을 저장했습니다. 서버를 재시작하면 적용됩니다."
                                         : "안티 엑스레이를 껐습니다. 서버를 재시작하면 적용됩니다.";
  return status;
}

}  // namespace files
