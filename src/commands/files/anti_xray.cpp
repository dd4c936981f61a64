#include "commands/files/anti_xray.h"

#include <fmt/format.h>

#include <algorithm>

#include <limits>
#include <set>
#include <utility>

#include "commands/files/paper_config.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/filters.h"
#include "commands/storage/registry.h"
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

// Where the three sections are in a layout.
struct Sections {
  fs::path settings_file;  // relative to the server folder
  Path settings;
  Path nether;  // in the nether's per-world file (modern) or in "paper.yml" (legacy)
  Path end;
};

Sections sections_of(bool legacy, std::string_view level_name) {
  if (legacy) {
    return {paper_settings_file(true),
            {"world-settings", "default", "anti-xray"},
            {"world-settings", fmt::format("{}_nether", level_name), "anti-xray"},
            {"world-settings", fmt::format("{}_the_end", level_name), "anti-xray"}};
  }
  return {paper_settings_file(false), {"anticheat", "anti-xray"}, {"anticheat", "anti-xray"}, {"anticheat", "anti-xray"}};
}

bool is_block_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

template <class T>
T in_range_or(std::optional<std::int64_t> value, T fallback) {
  if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) return fallback;
  return static_cast<T>(*value);
}

// The settings of a section found in a file; what is missing or of another type keeps its default.
AntiXrayConfig config_from_section(const yaml::Node& section) {
  const AntiXrayConfig defaults = default_anti_xray_config();
  AntiXrayConfig config = defaults;
  config.enabled = yaml_bool(section, "enabled").value_or(false);
  config.engineMode = in_range_or<std::uint8_t>(yaml_integer(section, "engine-mode"), 1);
  config.maxBlockHeight = in_range_or<std::int32_t>(yaml_integer(section, "max-block-height"), 64);
  config.updateRadius = in_range_or<std::uint8_t>(yaml_integer(section, "update-radius"), 2);
  config.lavaObscures = yaml_bool(section, "lava-obscures").value_or(false);
  config.usePermission = yaml_bool(section, "use-permission").value_or(false);
  config.hiddenBlocks = yaml_text_list(section, "hidden-blocks").value_or(defaults.hiddenBlocks);
  config.replacementBlocks = yaml_text_list(section, "replacement-blocks").value_or(std::vector<std::string>{});
  return config;
}

std::optional<bool> nether_flag(const yaml::Node& document, const Path& section) {
  const yaml::Node* found = find_yaml_mapping(document, section);
  if (!found) return std::nullopt;
  return yaml_bool(*found, "enabled");
}

std::unexpected<std::string> refused(std::string_view text) { return std::unexpected(std::string(text)); }

// The nine checks of a save, in order.
std::expected<void, std::string> check_settings(const AntiXrayConfig& config, bool legacy, bool version_26,
                                                bool current_mode_3) {
  const std::uint8_t mode = config.engineMode;
  if (mode < 1 || mode > 3) return refused("엔진 모드는 1, 2 또는 3만 사용할 수 있습니다.");
  if (mode == 3 && (legacy || (!version_26 && !current_mode_3))) {
    return refused("이 Minecraft 버전에서는 엔진 모드 3을 보장할 수 없습니다. 모드 1 또는 2를 선택하세요.");
  }
  if (config.maxBlockHeight < 16 || config.maxBlockHeight > 320 || config.maxBlockHeight % 16 != 0) {
    return refused("적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다.");
  }
  if (config.updateRadius != 1 && config.updateRadius != 2) {
    return refused("블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다.");
  }
  TRY(validate_block_list(kHiddenLabel, config.hiddenBlocks));
  TRY(validate_block_list(kReplacementLabel, config.replacementBlocks));
  if (config.enabled && config.hiddenBlocks.empty()) {
    return refused("안티 엑스레이를 켜려면 숨길 블록을 하나 이상 입력하세요.");
  }
  if (config.enabled && mode >= 2 && config.replacementBlocks.empty()) {
    return refused("엔진 모드 2 또는 3은 대체 대상 블록이 하나 이상 필요합니다.");
  }
  if (mode >= 2 && hides_container_blocks(config.hiddenBlocks)) {
    return refused(
        "엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요.");
  }
  return {};
}

// Reads a file, changes it with `change` and writes it back.
template <class Change>
std::expected<void, std::string> rewrite(const fs::path& path, Change change) {
  yaml::Node document = TRY(read_yaml_config(path));
  TRY(change(document));
  return write_yaml_config(path, document);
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
  for (std::string& block : storage::normalize_categories(std::move(blocks))) {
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

std::expected<void, std::string> write_anti_xray_section(yaml::Node& document, std::span<const std::string> path,
                                                         const AntiXrayConfig& config) {
  yaml::Node& section = *TRY(ensure_yaml_mapping_path(document, path));
  yaml::set(section, "enabled", yaml::Node::of_bool(config.enabled));
  yaml::set(section, "engine-mode", yaml::Node::of_int(config.engineMode));
  set_yaml_text_list(section, "hidden-blocks", config.hiddenBlocks);
  yaml::set(section, "lava-obscures", yaml::Node::of_bool(config.lavaObscures));
  yaml::set(section, "max-block-height", yaml::Node::of_int(config.maxBlockHeight));
  set_yaml_text_list(section, "replacement-blocks", config.replacementBlocks);
  yaml::set(section, "update-radius", yaml::Node::of_int(config.updateRadius));
  yaml::set(section, "use-permission", yaml::Node::of_bool(config.usePermission));
  return {};
}

std::expected<void, std::string> disable_anti_xray_section(yaml::Node& document, std::span<const std::string> path) {
  yaml::Node& section = *TRY(ensure_yaml_mapping_path(document, path));
  yaml::set(section, "enabled", yaml::Node::of_bool(false));
  return {};
}

std::expected<AntiXrayStatus, std::string> read_anti_xray_config(std::string_view server_id) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  AntiXrayStatus status;
  status.config = default_anti_xray_config();
  if (!is_paper_family(server.core)) {
    status.layout = std::string(kLayoutUnsupported);
    status.message = fmt::format("{} 코어는 Paper 내장 안티 엑스레이 자동 설정 대상이 아닙니다.", server.coreDisplayName);
    return status;
  }
  const fs::path folder = server.path;
  const bool legacy = uses_legacy_paper_layout(server.minecraftVersion, folder);
  const fs::path settings_path = folder / paper_settings_file(legacy);
  bool mode_3 = false;
  const bool settings_exist = storage::exists_following_links(settings_path);
  std::optional<yaml::Node> settings;
  if (settings_exist) {
    settings = TRY(read_yaml_config(settings_path));
    const Sections where = sections_of(legacy, "");
    if (const yaml::Node* section = find_yaml_mapping(*settings, where.settings)) {
      status.config = config_from_section(*section);
      mode_3 = status.config.engineMode == 3;
    }
  }
  const std::string level_name = TRY(paper_level_name(folder));
  const Sections where = sections_of(legacy, level_name);
  std::optional<bool> nether;
  if (!legacy) {
    const fs::path nether_file = world_paper_config_paths(server.minecraftVersion, folder, level_name).nether;
    if (storage::exists_following_links(nether_file)) nether = nether_flag(TRY(read_yaml_config(nether_file)), where.nether);
  } else if (settings) {
    nether = nether_flag(*settings, where.nether);
  }
  status.config.protectNether = settings_exist ? nether == true : nether.value_or(true);

  status.supported = true;
  status.layout = std::string(legacy ? kLayoutLegacy : kLayoutModern);
  status.configPath = storage::path_text(settings_path);
  status.supportsEngineMode3 = major_version_at_least_26(server.minecraftVersion) || mode_3;
  status.exists = storage::exists_following_links(settings_path);
  status.message = status.exists ? fmt::format("{} 설정에서 안티 엑스레이 값을 불러왔습니다.",
                                               utf8::sanitize(paper_settings_file(legacy).generic_string()))
                                 : "아직 Paper 설정 파일이 없습니다. 저장하면 안전한 기본 설정 파일을 만듭니다.";
  return status;
}

std::expected<AntiXrayStatus, std::string> save_anti_xray_config(std::string_view server_id, AntiXrayConfig config) {
  auto current = read_anti_xray_config(server_id);
  const bool current_mode_3 = current && current->config.engineMode == 3;
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (!is_paper_family(server.core)) {
    return std::unexpected(std::string("안티 엑스레이 자동 설정은 Paper, Purpur, Folia 서버에서만 지원합니다."));
  }
  const fs::path folder = server.path;
  const bool legacy = uses_legacy_paper_layout(server.minecraftVersion, folder);
  config.hiddenBlocks = normalize_block_list(std::move(config.hiddenBlocks));
  config.replacementBlocks = normalize_block_list(std::move(config.replacementBlocks));
  TRY(check_settings(config, legacy, major_version_at_least_26(server.minecraftVersion), current_mode_3));

  const std::string level_name = TRY(paper_level_name(folder));
  const Sections where = sections_of(legacy, level_name);
  const fs::path settings_path = folder / where.settings_file;
  const WorldConfigPaths worlds = world_paper_config_paths(server.minecraftVersion, folder, level_name);
  std::vector<std::pair<std::string, fs::path>> copies{{"paper-default", settings_path}};
  if (!legacy) {
    copies.emplace_back("nether", worlds.nether);
    copies.emplace_back("end", worlds.end);
  }
  const std::optional<fs::path> backup = TRY(backup_anti_xray_files(folder, copies));

  const AntiXrayConfig nether = nether_anti_xray_config(config);
  if (legacy) {
    TRY(rewrite(settings_path, [&](yaml::Node& document) -> std::expected<void, std::string> {
      TRY(write_anti_xray_section(document, where.settings, config));
      TRY(write_anti_xray_section(document, where.nether, nether));
      return disable_anti_xray_section(document, where.end);
    }));
  } else {
    TRY(rewrite(settings_path, [&](yaml::Node& document) { return write_anti_xray_section(document, where.settings, config); }));
    if (storage::exists_following_links(worlds.nether) || storage::exists_following_links(worlds.end) || config.enabled) {
      TRY(rewrite(worlds.nether, [&](yaml::Node& document) { return write_anti_xray_section(document, where.nether, nether); }));
      TRY(rewrite(worlds.end, [&](yaml::Node& document) { return disable_anti_xray_section(document, where.end); }));
    }
  }

  AntiXrayStatus status = TRY(read_anti_xray_config(server_id));
  if (backup) status.backupPath = utf8::sanitize(backup->string());
  status.message = status.config.enabled ? "안티 엑스레이 설정을 저장했습니다. 서버를 재시작하면 적용됩니다."
                                         : "안티 엑스레이를 껐습니다. 서버를 재시작하면 적용됩니다.";
  return status;
}

}  // namespace files
