#include "commands/storage/server_items.h"

#include <algorithm>
#include <string>

#include "commands/storage/beneath.h"
#include "commands/storage/properties_text.h"
#include "commands/storage/server_folders.h"
#include "common/text.h"
#include "common/winpath.h"

namespace storage {
namespace {

// What the cores (vanilla, Paper and its forks, Spigot, Fabric, Quilt, Forge, NeoForge, Sponge,
// Velocity, BungeeCord, Waterfall) and the JVM write into a server folder, beside the program's
// own items: launchers, player lists, settings, caches, libraries and logs.
constexpr std::string_view kSoftwareItems[] = {
    "run.sh", "run.bat", "user_jvm_args.txt", "ops.json", "whitelist.json", "banned-players.json",
    "banned-ips.json", "usercache.json", "usernamecache.json", "ops.txt", "white-list.txt",
    "banned-players.txt", "banned-ips.txt", "server-icon.png", "bukkit.yml", "spigot.yml", "paper.yml",
    "purpur.yml", "pufferfish.yml", "commands.yml", "help.yml", "permissions.yml", "wepif.yml",
    "version_history.json", ".console_history", "versions", "bundler", "debug", ".fabric", ".quilt",
    "fabric-server-launch.jar", "fabric-server-launcher.properties", "quilt-server-launch.jar",
    "quilt-server-launcher.properties", "defaultconfigs", "velocity.toml", "forwarding.secret", "lang",
    "waterfall.yml", "modules.yml", "modules", "locations.yml", "quellorin-market-lock.json",
    "installer.log", "server.log", "server.log.lck", "session.lock"};

// Files named after a pattern: the installers' logs, the proxies' logs, the JVM's crash reports and
// the launch settings the program set aside as damaged.
bool is_written_log(std::string_view lower) {
  if (lower.ends_with(".jar.log")) return true;  // "forge-1.20.1-47.2.0-installer.jar.log"
  if (lower.starts_with("proxy.log")) return true;
  if (lower.starts_with("runtime.invalid-") && lower.ends_with(".json")) return true;  // damaged settings set aside
  return (lower.starts_with("hs_err_pid") || lower.starts_with("replay_pid")) && lower.ends_with(".log");
}

}  // namespace

std::string level_name_of(const platform::FolderHandle& server) {
  auto bytes = read_properties_bytes(server);
  if (!bytes || !*bytes) return "world";
  const PropertyMap entries = parse_server_properties(**bytes);
  auto level = entries.find("level-name");
  if (level == entries.end()) return "world";
  const std::string value(common::trim(level->second));
  if (value.empty() || value.find('\0') != std::string::npos || !common::winpath::is_single_normal_component(value)) {
    return "world";
  }
  return std::string(common::winpath::components(value).front().text);
}

bool is_server_item(std::string_view name, std::string_view level) {
  const std::string lower = common::ascii_lower(name);
  if (is_own_item_name(lower)) return true;
  if (std::ranges::find(kSoftwareItems, lower) != std::end(kSoftwareItems)) return true;
  if (is_written_log(lower)) return true;
  const std::string world = common::ascii_lower(level.empty() ? std::string_view("world") : level);
  return lower == world || lower == world + "_nether" || lower == world + "_the_end";
}

}  // namespace storage
