#include "commands/files/server_properties.h"

#include <fmt/format.h>

#include <algorithm>

#include <filesystem>
#include <vector>

#include "commands/files/worlds.h"
#include "commands/models/stored_file.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/text.h"
#include "common/try.h"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUnsafeEntryText = "server.properties 항목이 안전하지 않습니다: {}";
constexpr std::string_view kNewFileHeader = "# Minecraft server properties\n";
constexpr std::string_view kPortKey = "server-port";

// What a server without the file is offered; the port comes from its record.
PropertyMap default_properties(std::uint16_t port) {
  return {
      {"allow-flight", "false"},
      {"allow-nether", "true"},
      {"difficulty", "normal"},
      {"enable-command-block", "false"},
      {"gamemode", "survival"},
      {"hardcore", "false"},
      {"max-players", "20"},
      {"motd", "Quellorin 서버"},
      {"online-mode", "true"},
      {"pvp", "true"},
      {"server-port", std::to_string(port)},
      {"simulation-distance", "10"},
      {"spawn-protection", "16"},
      {"view-distance", "10"},
      {"white-list", "false"},
  };
}

bool is_allowed_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// The first entry, in key order, whose key is empty or holds another character than the allowed
// ones, or whose value holds a line break: it could add or break lines of the file.
std::expected<void, std::string> check_payload(const PropertyMap& properties) {
  for (const auto& [key, value] : properties) {
    const bool safe = !key.empty() && std::ranges::all_of(key, is_allowed_key_character) &&
                      value.find_first_of("\n\r") == std::string::npos;
    if (!safe) return std::unexpected(fmt::format(kUnsafeEntryText, key));
  }
  return {};
}

// The first value, in key order, that Java's reading of the file would join to the next line or
// fail on, unless the file already holds it so: an old value never blocks a save.
std::expected<void, std::string> check_java_reading(std::string_view text, const PropertyMap& properties) {
  for (const auto& [key, value] : properties) {
    if (!java_reads_as_written(value) && !holds_value(text, key, value)) {
      return std::unexpected(fmt::format(kUnsafeEntryText, key));
    }
  }
  return {};
}

// The mirror of a saved port into every record of the server, as one load-change-save under the
// registry lock so that a status saved meanwhile by a process watcher is kept.
std::expected<void, std::string> mirror_port(std::string_view server_id, std::uint16_t port) {
  auto registry = storage::lock_registry();
  auto servers = TRY(storage::load_servers());
  for (auto& server : servers) {
    if (server.id == server_id) server.port = port;
  }
  return storage::save_servers(servers);
}

// A level name that the world import, the backups and the restore refuse (a folder such as
// "backups" or "mods", a server file such as "ops.json", more than one component) is not saved
// either.
std::expected<void, std::string> check_level_name(const fs::path& server_folder, const PropertyMap& properties) {
  auto level = properties.find("level-name");
  if (level == properties.end() || is_safe_level_name(server_folder, common::trim(level->second))) return {};
  return std::unexpected(fmt::format(kUnsafeEntryText, level->first));
}

}  // namespace

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path path = fs::path(server.path) / kServerPropertiesName;
  if (!storage::exists_following_links(path)) return default_properties(server.port);
  const std::string text = TRY(stored_file::read_text(path));
  return parse_server_properties(text);
}

std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  TRY(check_payload(payload.properties));
  TRY(check_level_name(server.path, payload.properties));
  const fs::path folder = server.path;
  const fs::path path = folder / kServerPropertiesName;
  const bool existed = storage::exists_following_links(path);
  const std::string text = existed ? TRY(stored_file::read_text(path)) : std::string(kNewFileHeader);
  TRY(check_java_reading(text, payload.properties));
  if (existed) TRY(storage::backup_existing_file(folder, kServerPropertiesName, "properties"));
  TRY(stored_file::write_text(path, rewrite_server_properties(text, payload.properties)));

  auto port = payload.properties.find(std::string(kPortKey));
  if (port == payload.properties.end()) return {};
  auto parsed = read_port_value(port->second);
  if (!parsed) return {};
  return mirror_port(server_id, *parsed);
}

}  // namespace files
