#include "commands/storage/registry.h"

#include <algorithm>

#include "commands/storage/atomic_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/migration.h"
#include "commands/storage/timestamps.h"
#include "json/record.h"
#include "platform/files.h"

namespace storage {
namespace fs = std::filesystem;
using models::ServerInstance;
using ServerList = std::vector<ServerInstance>;

namespace {

std::recursive_mutex& registry_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::unexpected<std::string> not_found() { return std::unexpected(std::string(kServerNotFound)); }

}  // namespace

std::unique_lock<std::recursive_mutex> lock_registry() { return std::unique_lock(registry_mutex()); }

std::expected<ServerList, RegistryReadError> read_servers_file(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::unexpected(RegistryReadError{RegistryReadError::File, bytes.error().message()});
  auto list = json::from_text<ServerList>(*bytes);
  if (!list) return std::unexpected(RegistryReadError{RegistryReadError::Json, std::move(list.error())});
  return std::move(*list);
}

std::expected<ServerList, std::string> load_servers() {
  auto lock = lock_registry();
  auto root = servers_root_dir();
  if (!root) return std::unexpected(std::move(root.error()));

  std::error_code ec;
  if (!fs::exists(fs::status(*root / kMigrationMarkerName, ec))) {
    if (auto migrated = migrate_server_index(*root); !migrated) return std::unexpected(std::move(migrated.error()));
  }

  const fs::path registry = *root / "servers.json";
  if (!fs::exists(fs::status(registry, ec))) return ServerList{};
  auto list = read_servers_file(registry);
  if (!list) return std::unexpected(std::move(list.error().text));
  return std::move(*list);
}

std::expected<void, std::string> write_servers_file(const fs::path& target, const ServerList& servers) {
  auto lock = lock_registry();
  if (auto replaced = replace_file_atomically(target, json::to_pretty(servers)); !replaced) {
    return std::unexpected(replaced.error().error.message());
  }
  return {};
}

std::expected<void, std::string> save_servers(const ServerList& servers) {
  auto lock = lock_registry();
  auto root = servers_root_dir();
  if (!root) return std::unexpected(std::move(root.error()));
  return write_servers_file(*root / "servers.json", servers);
}

std::expected<ServerInstance, std::string> find_server_by_id(std::string_view id) {
  auto servers = load_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  auto it = std::ranges::find(*servers, id, &ServerInstance::id);
  if (it == servers->end()) return not_found();
  return std::move(*it);
}

std::expected<ServerInstance, std::string> upsert_server(const ServerInstance& server) {
  auto lock = lock_registry();
  auto servers = load_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  if (auto it = std::ranges::find(*servers, server.id, &ServerInstance::id); it != servers->end()) {
    *it = server;
  } else {
    servers->insert(servers->begin(), server);
  }
  if (auto saved = save_servers(*servers); !saved) return std::unexpected(std::move(saved.error()));
  return server;
}

std::expected<ServerInstance, std::string> set_server_status(std::string_view id, std::string_view status) {
  auto lock = lock_registry();
  auto servers = load_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  std::optional<ServerInstance> changed;
  for (auto& server : *servers) {
    if (server.id != id) continue;
    server.status = status;
    if (status == models::ServerStatus::running) server.lastStartedAt = now_rfc3339();
    changed = server;
  }
  if (auto saved = save_servers(*servers); !saved) return std::unexpected(std::move(saved.error()));
  if (!changed) return not_found();
  return std::move(*changed);
}

std::expected<ServerInstance, std::string> remove_server_record(std::string_view id) {
  auto lock = lock_registry();
  auto servers = load_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  auto it = std::ranges::find(*servers, id, &ServerInstance::id);
  if (it == servers->end()) return not_found();
  ServerInstance removed = std::move(*it);
  servers->erase(it);
  if (auto saved = save_servers(*servers); !saved) return std::unexpected(std::move(saved.error()));
  return removed;
}

}  // namespace storage
