#pragma once

// The server registry, servers.json in the servers folder: a JSON array of server records with no
// copy in memory. Every operation reads the whole file; every change rewrites it whole.
//
// One process-wide lock covers every load, and every load-change-save cycle, so no change made on
// one thread (commands, process watchers, the scheduler) is lost to another's save. Code outside
// this module that loads, changes and saves the list itself holds `lock_registry()` across the
// whole cycle; the lock is recursive, so the operations below may be called while holding it.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/server_instance.h"

namespace storage {

inline constexpr std::string_view kServerNotFound = "서버를 찾을 수 없습니다.";

std::unique_lock<std::recursive_mutex> lock_registry();

// The records of servers.json in file order (empty when there is no file). Runs the one-time import
// of older registries first while its marker is missing.
std::expected<std::vector<ServerInstance>, std::string> load_servers();

// Replaces servers.json with the whole list. Never runs the import.
std::expected<void, std::string> save_servers(const std::vector<ServerInstance>& servers);

// The atomic replacement of `target` with the list in its pretty form.
std::expected<void, std::string> write_servers_file(const std::filesystem::path& target,
                                                    const std::vector<ServerInstance>& servers);

// A copy of the first record with this id (compared byte for byte).
std::expected<ServerInstance, std::string> find_server_by_id(std::string_view id);

// Replaces the first record with the same id in its place, or puts the record first.
std::expected<ServerInstance, std::string> upsert_server(const ServerInstance& server);

// Sets the status of every record with the id ("running" also stamps `lastStartedAt`) and saves,
// also when none matched; gives a copy of the last changed record.
std::expected<ServerInstance, std::string> set_server_status(std::string_view id, std::string_view status);

// Removes the first record with the id and saves; gives the removed record.
std::expected<ServerInstance, std::string> remove_server_record(std::string_view id);

// Reading one registry file, for the load and for the import of older registries, which treat the
// two kinds of failure differently.
struct RegistryReadError {
  enum Kind { File, Json } kind;
  std::string text;  // the file system's or the JSON reader's own text
};
std::expected<std::vector<ServerInstance>, RegistryReadError> read_servers_file(
    const std::filesystem::path& path);

}  // namespace storage
