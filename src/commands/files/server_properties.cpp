#include "commands/files/server_properties.h"

#include <fmt/format.h>

#include <algorithm>

#include <filesystem>
#include <vector>

#include "commands/files/launch_settings.h"
#include "commands/files/worlds.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_port.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUnsafeEntryText = "server.properties 항목이 안전하지 않습니다: {}";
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

// The first changed or added entry, in key order, whose key is empty or holds another character
// than the allowed ones: it could not be written as a line of its own. A key the file holds
// without a name (a merge marker "=======") is named by its line. An entry the save leaves as it
// is stays the file's own, whatever its key.
std::expected<void, std::string> check_keys(const PropertyMap& changes, std::string_view text) {
  for (const auto& [key, value] : changes) {
    if (!key.empty() && std::ranges::all_of(key, is_allowed_key_character)) continue;
    if (!key.empty()) return std::unexpected(fmt::format(kUnsafeEntryText, key));
    const std::string line = describe_key_line(text, key).value_or(fmt::format("\"={}\"", value));
    return std::unexpected(fmt::format(kUnsafeEntryText, line));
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

// A changed level name that the world import, the backups and the restore refuse (a folder such
// as "backups" or "mods", a server file such as "ops.json", anything in the folder but a world,
// more than one component) is not saved either; `changes` holds the values as the server will
// read them.
std::expected<void, std::string> check_changed_level_name(const storage::FolderHandle& server, const PropertyMap& changes) {
  auto level = changes.find("level-name");
  if (level == changes.end() || is_safe_level_name(server, common::trim(level->second))) return {};
  return std::unexpected(fmt::format(kUnsafeEntryText, level->first));
}


// A changed port that is not one from 1 to 65535 as the mirror reads it is refused before anything
// is written: the server would fall back to its default while every screen showed the old port.
std::expected<void, std::string> check_changed_port(const PropertyMap& changes) {
  const storage::PortEntry port = storage::port_entry(changes);
  if (port.present && !port.port) return std::unexpected(std::string(kPortRangeText));
  return {};
}

}  // namespace

std::expected<std::optional<PropertyMap>, std::string> read_properties_file(const storage::FolderHandle& server) {
  auto bytes = TRY(storage::read_properties_text(server));
  if (!bytes) return std::nullopt;
  return parse_server_properties(*bytes);
}

std::expected<std::optional<PropertyMap>, std::string> read_properties_file(const fs::path& server_folder) {
  const auto server = storage::hold_folder_if_present(server_folder);
  if (!server || !*server) return std::nullopt;  // no folder, no file
  return read_properties_file(**server);
}

namespace {

std::optional<std::string> trimmed_entry(const std::optional<PropertyMap>& read, std::string_view key) {
  if (!read) return std::nullopt;
  auto entry = read->find(std::string(key));
  if (entry == read->end()) return std::nullopt;
  return std::string(common::trim(entry->second));
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_trimmed_property(const storage::FolderHandle& server,
                                                                             std::string_view key) {
  return trimmed_entry(TRY(read_properties_file(server)), key);
}

std::expected<std::optional<std::string>, std::string> read_trimmed_property(const fs::path& server_folder,
                                                                             std::string_view key) {
  return trimmed_entry(TRY(read_properties_file(server_folder)), key);
}

std::expected<PropertyMap, std::string> read_server_properties(std::string_view server_id) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  auto read = folder ? TRY(read_properties_file(*folder)) : std::nullopt;
  if (!read) return default_properties(server.port);
  return std::move(*read);
}

std::expected<void, std::string> save_port_setting(std::string_view server_id, std::uint16_t port) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (!is_proxy(core_row(server.core))) {
    ServerPropertiesPayload payload;
    payload.properties = {{std::string(kPortKey), std::to_string(port)}};
    return save_server_properties(server_id, payload);
  }
  TRY(storage::save_server_port(TRY(storage::hold_folder(server.path)), server.core, port));
  return mirror_port(server_id, port);
}

std::expected<void, std::string> save_server_properties(std::string_view server_id,
                                                        const ServerPropertiesPayload& payload) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const storage::FolderHandle held = TRY(storage::hold_folder(server.path));
  const std::optional<std::string> bytes = TRY(storage::read_properties_text(held));
  const std::string text = bytes ? *bytes : std::string(storage::kNewPropertiesHeader);
  // Only what the user changed is judged and written; a line the file holds stays as it is.
  const PropertyMap changes = changed_properties(parse_server_properties(text), payload.properties);
  TRY(check_keys(changes, text));
  PropertyMap read_back;
  for (const auto& [key, value] : changes) read_back.emplace(key, typed_property_value(value));
  TRY(check_changed_level_name(held, read_back));
  TRY(check_changed_port(read_back));
  TRY(storage::write_properties_changes(held, bytes.has_value(), text, changes));

  auto port = payload.properties.find(std::string(kPortKey));
  if (port == payload.properties.end()) return {};
  auto changed_port = read_back.find(port->first);
  auto parsed = read_port_value(changed_port != read_back.end() ? changed_port->second : port->second);
  if (!parsed || *parsed == 0) return {};
  return mirror_port(server_id, *parsed);
}

}  // namespace files
