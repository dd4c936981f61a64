#include "commands/storage/server_items.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "commands/storage/adoption_record.h"
#include "commands/storage/beneath.h"
#include "commands/storage/properties_text.h"
#include "commands/storage/server_folders.h"
#include "common/regex.h"
#include "common/text.h"
#include "common/winpath.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using platform::ItemType;
using platform::NameCase;

// What the cores (vanilla, Paper and its forks, Spigot, Fabric, Quilt, Forge, NeoForge, Sponge,
// Velocity, BungeeCord, Waterfall) and the JVM write into a server folder under names no user
// gives their own files, beside the program's own items: launchers, player lists, settings.
constexpr std::string_view kSoftwareItems[] = {
    "run.sh", "run.bat", "user_jvm_args.txt", "ops.json", "whitelist.json", "banned-players.json",
    "banned-ips.json", "usercache.json", "usernamecache.json", "ops.txt", "white-list.txt",
    "banned-players.txt", "banned-ips.txt", "server-icon.png", "bukkit.yml", "spigot.yml", "paper.yml",
    "purpur.yml", "pufferfish.yml", "commands.yml", "help.yml", "permissions.yml", "wepif.yml",
    "version_history.json", ".console_history", "bundler", ".fabric", ".quilt",
    "fabric-server-launch.jar", "fabric-server-launcher.properties", "quilt-server-launch.jar",
    "quilt-server-launcher.properties", "defaultconfigs", "velocity.toml", "forwarding.secret",
    "waterfall.yml", "modules.yml", "locations.yml", "quellorin-market-lock.json", "server.log.lck",
    "session.lock"};

// The generic names: folders a user keeps of their own as well. Each is the server's only when
// every file in it, at any depth, is one a server writes there ("*" stands for any run of
// characters); folders of any name may hold them.
constexpr std::string_view kLogFiles[] = {"latest.log", "debug*.log", "*.log.gz", "quellorin-console.log"};
// Maven-style trees of JARs with their checksums and descriptions; Forge's and NeoForge's
// installers add their launch arguments, mappings and MCP configuration beside them.
constexpr std::string_view kLibraryFiles[] = {"*.jar",         "*.sha1",         "*.json",
                                              "unix_args.txt", "win_args.txt",   "*-mappings.txt",
                                              "*-mappings-merged.txt", "mcp_config-*.zip"};
constexpr std::string_view kJarFiles[] = {"*.jar", "*.sha1", "*.json"};
// The settings files of the cores and their mods.
constexpr std::string_view kConfigFiles[] = {"*.yml",  "*.yaml", "*.toml", "*.json", "*.json5",
                                             "*.properties", "*.cfg", "*.conf", "*.snbt", "*.txt"};
// Velocity's translations.
constexpr std::string_view kLangFiles[] = {"*.properties", "*.json"};
// The reports of the game's /debug, /perf and /jfr.
constexpr std::string_view kDebugFiles[] = {"*.txt", "*.zip", "*.jfr"};

struct GenericFolder {
  std::string_view name;
  std::span<const std::string_view> files;
};

constexpr GenericFolder kGenericFolders[] = {
    {"logs", kLogFiles},       {"libraries", kLibraryFiles}, {"versions", kJarFiles}, {"modules", kJarFiles},
    {"cache", kJarFiles},      {"config", kConfigFiles},     {"lang", kLangFiles},    {"debug", kDebugFiles},
};

// Generic files: the server's only when they begin as a server's log does.
constexpr std::string_view kGenericLogs[] = {"server.log", "installer.log"};

// A log line's start: a time stamp (with a date or without) and a level, in the forms the servers
// and proxies write: "2013-06-01 12:00:00 [INFO]", "[12:00:00] [Server thread/INFO]",
// "[12:00:00 INFO]", "[01Jan2024 12:00:00.000] [main/INFO]".
constexpr std::string_view kLogLineStart =
    R"(^\[?(?:\d{4}-\d{2}-\d{2}[ T]|\d{2}[A-Za-z]{3}\d{4} )?\d{2}:\d{2}:\d{2}(?:[.,]\d{1,9})?\]?\s+\[?)"
    R"((?:[^\]\[/]*/)?(?:INFO|WARN|WARNING|ERROR|SEVERE|FINE|FINER|FINEST|CONFIG|DEBUG|TRACE|FATAL)\])";
constexpr std::size_t kFirstLineBytes = 512;

bool glob_matches(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

// Files named after a pattern: the installers' logs, the proxies' logs, the JVM's crash reports and
// the launch settings the program set aside as damaged.
bool is_written_log(std::string_view name) {
  if (name.ends_with(".jar.log")) return true;  // "forge-1.20.1-47.2.0-installer.jar.log"
  if (name.starts_with("proxy.log")) return true;
  if (name.starts_with("runtime.invalid-") && name.ends_with(".json")) return true;  // damaged settings set aside
  return (name.starts_with("hs_err_pid") || name.starts_with("replay_pid")) && name.ends_with(".log");
}

const GenericFolder* generic_folder(std::string_view compared) {
  for (const GenericFolder& row : kGenericFolders) {
    if (row.name == compared) return &row;
  }
  return nullptr;
}

// The folder `name` of `top` holds nothing but `row`'s files, at any depth, each folder's names
// compared by its own rule. A link, a FIFO, socket or device, another mount or a folder that
// cannot be read makes it no server's: what it holds cannot be told.
bool holds_only(const platform::FolderHandle& top, std::string_view name, const GenericFolder& row) {
  auto top_mount = top.mount_id({});
  auto own_mount = top.mount_id(name);
  if (!top_mount || !own_mount || *top_mount != *own_mount) return false;
  std::vector<fs::path> waiting{fs::path(name)};
  while (!waiting.empty()) {
    const fs::path relative = std::move(waiting.back());
    waiting.pop_back();
    auto folder = top.folder(relative);
    if (!folder) return false;
    auto mount = folder->mount_id({});
    auto listing = folder->list();
    if (!mount || !listing) return false;
    const NameCase rule = folder->name_case();
    for (const platform::ListedItem& entry : *listing) {
      if (entry.type == ItemType::folder) {
        auto inner = folder->mount_id(entry.name);
        if (!inner || *inner != *mount) return false;
        waiting.push_back(relative / entry.name);
        continue;
      }
      if (entry.type != ItemType::file) return false;
      const std::string compared = compared_name(rule, entry.name);
      if (std::ranges::none_of(row.files, [&](std::string_view pattern) { return glob_matches(pattern, compared); })) {
        return false;
      }
    }
  }
  return true;
}

// The regular file `name` of `folder` begins with a server log's line.
bool begins_as_server_log(const platform::FolderHandle& folder, std::string_view name) {
  static const std::optional<common::Regex> form = [] {
    auto compiled = common::Regex::compile(kLogLineStart);
    return compiled ? std::optional<common::Regex>(std::move(*compiled)) : std::nullopt;
  }();
  auto file = folder.open_file(name);
  if (!file || !form) return false;
  std::string head(kFirstLineBytes, '\0');
  std::size_t used = 0;
  while (used < head.size()) {
    auto n = file->read(head.data() + used, head.size() - used);
    if (!n || *n == 0) break;
    used += *n;
  }
  head.resize(used);
  const std::string_view line = std::string_view(head).substr(0, head.find('\n'));
  return form->matches_anywhere(line);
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

ServerItems::ServerItems(const platform::FolderHandle& folder)
    : folder_(folder), rule_(folder.name_case()), level_(level_name_of(folder)) {
  auto record = read_adoption_record(folder);
  if (!record || !*record) return;
  recorded_ = std::move((*record)->serverItems);
  // The JARs and scripts its old launcher named: its core under a release name, a loader's JAR.
  for (std::string& name : (*record)->launcherItems) recorded_.push_back(std::move(name));
}

bool ServerItems::recorded(std::string_view name) const {
  return std::ranges::any_of(recorded_, [&](const std::string& item) { return same_name(rule_, item, name); });
}

bool ServerItems::is_server_item(std::string_view name) const {
  const std::string compared = compared_name(rule_, name);
  // Generic names go by what they hold, whoever named them: a record's name too, as the user may
  // have put files of their own there since.
  if (const GenericFolder* row = generic_folder(compared)) {
    auto info = folder_.info(name);
    return info && info->type == ItemType::folder && holds_only(folder_, name, *row);
  }
  if (std::ranges::find(kGenericLogs, compared) != std::end(kGenericLogs)) {
    auto info = folder_.info(name);
    return info && info->type == ItemType::file && begins_as_server_log(folder_, name);
  }
  if (is_own_item_name(name, rule_)) return true;
  if (std::ranges::find(kSoftwareItems, compared) != std::end(kSoftwareItems)) return true;
  if (is_written_log(compared)) return true;
  const std::string world = compared_name(rule_, level_);
  if (compared == world || compared == world + "_nether" || compared == world + "_the_end") return true;
  return recorded(name);
}

}  // namespace storage
