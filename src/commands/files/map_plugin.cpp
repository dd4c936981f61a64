#include "commands/files/map_plugin.h"

#include <fmt/format.h>

#include <array>

#include "commands/files/server_items.h"
#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"
#include "commands/server/port_check.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;
using platform::FolderHandle;

namespace {

constexpr std::uint16_t kNoPluginPort = 8124;

constexpr std::string_view kInstallHint = "Quellorin 지도 플러그인을 설치하면 월드 탭에서 실시간 지도를 볼 수 있습니다.";
constexpr std::string_view kUnsupportedHint = "현재 코어에서는 Quellorin 지도 플러그인 자동 설치를 지원하지 않습니다.";
constexpr std::string_view kDetectedHint = "{} 플러그인이 감지되었습니다. 서버가 켜져 있으면 실시간 지도를 볼 수 있습니다.";
constexpr std::string_view kDisabledHint = "지도 플러그인은 감지되었지만 웹 지도가 꺼져 있을 수 있습니다. 설정 파일을 확인하세요.";

struct PluginRow {
  std::string_view kind;
  std::string_view name;
  std::string_view marker;  // what the lower-case file name must contain
  std::uint16_t port;
};

// Tested in this order for every file.
constexpr std::array<PluginRow, 4> kPluginRows{{
    {"quellorin", "QuellorinMap", "quellorinmap", 8124},
    {"dynmap", "Dynmap", "dynmap", 8123},
    {"bluemap", "BlueMap", "bluemap", 8100},
    {"pl3xmap", "Pl3xMap", "pl3xmap", 8080},
}};

// The first candidate that stands (a link there counts, and its read is refused).
std::optional<fs::path> first_standing(const FolderHandle& server, std::initializer_list<fs::path> candidates) {
  for (const auto& candidate : candidates) {
    if (server_item_info(server, candidate).value_or(platform::ItemInfo{}).type != platform::ItemType::none) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The first two kinds name their file whether it exists or not; the other two take the first
// candidate that exists. Relative to the server folder.
std::optional<fs::path> config_path(std::string_view kind, const FolderHandle& server) {
  if (kind == "quellorin") return fs::path("plugins") / "QuellorinMap" / "config.yml";
  if (kind == "dynmap") return fs::path("plugins") / "dynmap" / "configuration.txt";
  if (kind == "bluemap") {
    return first_standing(server, {fs::path("bluemap") / "core.conf", fs::path("plugins") / "BlueMap" / "core.conf"});
  }
  return first_standing(server, {fs::path("plugins") / "Pl3xMap" / "config.yml", fs::path("pl3xmap") / "config.yml"});
}

// The configuration's text: none when it is missing, cannot be read or is no UTF-8; refused
// naming it when it is a link, a FIFO, socket or device, or past the bound.
std::expected<std::optional<std::string>, std::string> config_text(const FolderHandle& server, const fs::path& relative) {
  const auto folder = TRY(server_item_folder(server, relative.parent_path(), false));
  if (!folder) return std::nullopt;
  auto bytes = TRY(read_server_item(*folder, relative.filename(), server.path_of(relative), stored_file::kRecordReadLimit));
  if (!bytes || !utf8::valid(*bytes)) return std::nullopt;
  return bytes;
}

// The plugin among the entries of one of the followed folders.
std::optional<DetectedMapPlugin> plugin_in(const FolderHandle& server, std::string_view name) {
  auto folder = storage::open_linkable_folder(server, name);
  if (!folder || !*folder) return std::nullopt;
  auto entries = (*folder)->list();
  if (!entries) return std::nullopt;
  for (const platform::ListedItem& entry : *entries) {
    const fs::path path(entry.name);
    // Exactly "jar": an upper-case ".JAR" is not a plugin file; folders named so count.
    if (path.extension() != ".jar") continue;
    std::string file = storage::path_text(path);
    std::string lower = common::ascii_lower(file);
    for (const auto& row : kPluginRows) {
      if (lower.find(row.marker) == std::string::npos) continue;
      return DetectedMapPlugin{file, config_path(row.kind, server), std::string(row.kind), std::string(row.name), row.port};
    }
  }
  return std::nullopt;
}

// ASCII digits with one optional leading plus sign, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  auto value = common::read_unsigned_decimal(text);
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// The port and switch lines of any plugin's configuration, whatever its format: lines are trimmed,
// so indentation and nesting do not matter, and the last line of each kind wins.
void read_config_lines(std::string_view text, std::string_view kind, std::uint16_t& port, bool& enabled) {
  for (std::string_view raw : common::split_lines(text)) {
    std::string_view line = common::trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    std::optional<std::uint16_t> found;
    bool port_line = false;
    for (std::string_view prefix : {"webserver-port:", "web-port:", "port:"}) {
      if (line.starts_with(prefix)) {
        found = parse_port(common::trim(line.substr(prefix.size())));
        port_line = true;
        break;
      }
    }
    if (!port_line && line.starts_with("port =")) {
      found = parse_port(trim_quotes(common::trim(line.substr(6))));
      port_line = true;
    }
    if (port_line) {
      if (found) port = *found;
      continue;
    }
    bool switch_line = false;
    for (std::string_view prefix : {"webserver-enabled:", "web-enabled:"}) {
      if (line.starts_with(prefix)) {
        enabled = common::ascii_iequals(common::trim(line.substr(prefix.size())), "true");
        switch_line = true;
        break;
      }
    }
    if (switch_line) continue;
    if (kind == "bluemap" && line.starts_with("enabled") && line.find("false") != std::string_view::npos) {
      enabled = false;
    }
  }
}

}  // namespace

std::optional<DetectedMapPlugin> detect_server_map_plugin(const FolderHandle& server) {
  if (auto found = plugin_in(server, "plugins")) return found;
  return plugin_in(server, "mods");
}

std::expected<MapPluginStatus, std::string> read_dynmap_status(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MapPluginStatus status;
  status.supportedServer = core_uses_plugins(server.core);
  status.port = kNoPluginPort;
  status.enabled = true;
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  const auto plugin = folder ? detect_server_map_plugin(*folder) : std::nullopt;
  if (!plugin) {
    status.kind = "none";
    status.message = status.supportedServer ? kInstallHint : kUnsupportedHint;
  } else {
    status.installed = true;
    status.kind = plugin->kind;
    status.pluginName = plugin->pluginName;
    status.pluginFile = plugin->pluginFile;
    status.port = plugin->defaultPort;
    if (plugin->config) {
      status.configPath = storage::path_text(folder->path_of(*plugin->config));
      // A missing, unreadable or non-UTF-8 file leaves the defaults.
      const std::optional<std::string> text = TRY(config_text(*folder, *plugin->config));
      read_config_lines(text.value_or(std::string()), plugin->kind, status.port, status.enabled);
    }
  }
  std::string lan_ip = server::get_lan_ip();
  status.localUrl = fmt::format("http://127.0.0.1:{}/", status.port);
  status.lanUrl = fmt::format("http://{}:{}/", lan_ip, status.port);
  if (plugin) status.message = status.enabled ? fmt::format(fmt::runtime(kDetectedHint), status.pluginName.value()) : std::string(kDisabledHint);
  return status;
}

std::expected<void, std::string> open_dynmap_map(platform::Shell& shell, std::string_view server_id) {
  MapPluginStatus status = TRY(read_dynmap_status(server_id));
  return shell.open(status.localUrl);
}

}  // namespace files
