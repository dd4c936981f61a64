/*
 * Reads and rewrites the server list on disk, with the file as the sole state and one mutex
 * guarding it. A lookup loads the list and copies a record out. A change holds the lock while it
 * loads, edits its local list and saves, so a failure before the save leaves the file as it was.
 * Loading also triggers the import when the marker is absent, before looking for the registry
 * itself.
 */
#include "commands/storage/registry.h"

#include <algorithm>

#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/migration.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "json/record.h"

namespace storage {
namespace fs = std::filesystem;
using ServerList = std::vector<ServerInstance>;

namespace {

// Recursive because calls nest on one thread: upsert_server holds it while save_servers and then
// write_servers_file take it again. A plain mutex would deadlock there.
std::recursive_mutex& registry_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::unexpected<std::string> not_found() { return std::unexpected(std::string(kServerNotFound)); }

}  // namespace

std::unique_lock<std::recursive_mutex> lock_registry() { return std::unique_lock(registry_mutex()); }

std::expected<ServerList, RegistryReadError> read_servers_file(const fs::path& path) {
  auto bytes = stored_file::read_managed_text(path);
  if (!bytes) return std::unexpected(RegistryReadError{RegistryReadError::File, std::move(bytes.error())});
  auto list = json::from_text<ServerList>(*bytes);
  if (!list) return std::unexpected(RegistryReadError{RegistryReadError::Json, std::move(list.error())});
  return std::move(*list);
}

std::expected<ServerList, std::string> load_servers() {
  auto lock = lock_registry();
  const fs::path root = TRY(servers_root_dir());
  std::error_code ec;
  // This check stays inside the lock, so two threads cannot both find the marker missing and
  // import at once.
  if (!fs::exists(fs::status(root / kMigrationMarkerName, ec))) TRY(migrate_server_index(root));

  const fs::path registry = root / "servers.json";
  if (!fs::exists(fs::status(registry, ec))) return ServerList{};
  auto list = read_servers_file(registry);
  // Callers of the load get just the text; the File or Json kind is dropped here.
  if (!list) return std::unexpected(std::move(list.error().text));
  return std::move(*list);
}

std::expected<void, std::string> write_servers_file(const fs::path& target, const ServerList& servers) {
  auto lock = lock_registry();
  if (auto replaced = replace_store_atomically(target, json::to_pretty(servers)); !replaced) {
    return std::unexpected(common::error_text(replaced.error().error));
  }
  return {};
}

std::expected<void, std::string> save_servers(const ServerList& servers) {
  auto lock = lock_registry();
  return write_servers_file(TRY(servers_root_dir()) / "servers.json", servers);
}

// Takes no lock of its own beyond the load's, since nothing is written back. The copy may be out
// of date once returned.
std::expected<ServerInstance, std::string> find_server_by_id(std::string_view id) {
  ServerList servers = TRY(load_servers());
  auto it = std::ranges::find(servers, id, &ServerInstance::id);
  if (it == servers.end()) return not_found();
  return std::move(*it);
}

std::expected<ServerInstance, std::string> upsert_server(const ServerInstance& server) {
  auto lock = lock_registry();
  ServerList servers = TRY(load_servers());
  if (auto it = std::ranges::find(servers, server.id, &ServerInstance::id); it != servers.end()) {
    *it = server;
  } else {
    // A new record goes to the front: adding C to [A, B] gives [C, A, B].
    servers.insert(servers.begin(), server);
  }
  TRY(save_servers(servers));
  return server;
}

std::expected<ServerInstance, std::string> set_server_status(std::string_view id, std::string_view status) {
  auto lock = lock_registry();
  ServerList servers = TRY(load_servers());
  std::optional<ServerInstance> changed;
  // No early exit, so records sharing an id all change together.
  for (auto& server : servers) {
    if (server.id != id) continue;
    server.status = status;
    if (status == ServerStatus::running) server.lastStartedAt = now_rfc3339();
    changed = server;
  }
  // Saving comes before the match check, so a failed save is reported even for an unknown id.
  TRY(save_servers(servers));
  if (!changed) return not_found();
  return std::move(*changed);
}

std::expected<ServerInstance, std::string> remove_server_record(std::string_view id) {
  auto lock = lock_registry();
  ServerList servers = TRY(load_servers());
  auto it = std::ranges::find(servers, id, &ServerInstance::id);
  if (it == servers.end()) return not_found();
  // Moved out before the erase, which invalidates the iterator.
  ServerInstance removed = std::move(*it);
  servers.erase(it);
  TRY(save_servers(servers));
  return removed;
}

}  // namespace storage
