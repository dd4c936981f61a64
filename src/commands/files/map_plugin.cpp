#include "commands/files/map_plugin.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"
#include "commands/server/port_check.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/text.h"
#include "common/try.h"
#include "platform/shell.h"

namespace files {
namespace fs = std::filesystem;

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

std::optional<fs::path> first_existing(std::initializer_list<fs::path> candidates) {
  for (const auto& candidate : candidates) {
    if (storage::exists_following_links(candidate)) return candidate;
  }
  return std::nullopt;
}

// The first two kinds name their file whether it exists or not; the other two take the first
// candidate that exists.
std::optional<fs::path> config_path(std::string_view kind, const fs::path& base) {
  if (kind == "quellorin") return base / "plugins" / "QuellorinMap" / "config.yml";
  if (kind == "dynmap") return base / "plugins" / "dynmap" / "configuration.txt";
  if (kind == "bluemap") return first_existing({base / "bluemap" / "core.conf", base / "plugins" / "BlueMap" / "core.conf"});
  return first_existing({base / "plugins" / "Pl3xMap" / "config.yml", base / "pl3xmap" / "config.yml"});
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

std::optional<DetectedMapPlugin> detect_map_plugin(const fs::path& folder) {
  std::error_code ec;
  (void)fs::status(folder, ec);
  if (ec) return std::nullopt;
  fs::path base = folder.parent_path();
  if (base.empty() || base == folder) return std::nullopt;

  fs::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  // An entry that cannot be read ends the listing here, as the rest cannot be reached.
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const fs::path& path = entries->path();
    // Exactly "jar": an upper-case ".JAR" is not a plugin file; folders named so count.
    if (path.extension() != ".jar") continue;
    std::string name = storage::path_text(path.filename());
    std::string lower = common::ascii_lower(name);
    for (const auto& row : kPluginRows) {
      if (lower.find(row.marker) == std::string::npos) continue;
      return DetectedMapPlugin{name, config_path(row.kind, base), std::string(row.kind), std::string(row.name), row.port};
    }
  }
  return std::nullopt;
}

std::optional<DetectedMapPlugin> detect_server_map_plugin(const fs::path& server_folder) {
  if (auto found = detect_map_plugin(server_folder / "plugins")) return found;
  return detect_map_plugin(server_folder / "mods");
}

std::expected<MapPluginStatus, std::string> read_dynmap_status(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MapPluginStatus status;
  status.supportedServer = core_uses_plugins(server.core);
  status.port = kNoPluginPort;
  status.enabled = true;
  auto plugin = detect_server_map_plugin(server.path);
  if (!plugin) {
    status.kind = "none";
    status.message = status.supportedServer ? kInstallHint : kUnsupportedHint;
  } else {
    status.installed = true;
    status.kind = plugin->kind;
    status.pluginName = plugin->pluginName;
    status.pluginFile = plugin->pluginFile;
    status.port = plugin->defaultPort;
    if (plugin->configPath) {
      status.configPath = storage::path_text(*plugin->configPath);
      // A missing, unreadable or non-UTF-8 file leaves the defaults.
      std::string text = stored_file::read_text(*plugin->configPath).value_or(std::string());
      read_config_lines(text, plugin->kind, status.port, status.enabled);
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
