/*
 * Merges server records from a fixed list of other servers.json locations into the registry, then
 * leaves a marker file. The registry lock is held until the function returns, so reading, merging
 * and writing form one step. Records gather in one in-memory list, which reaches the disk only
 * when something was added. The marker comes last, so a failure before it leaves the import to run
 * again.
 */
#include "commands/storage/migration.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/durable_write.h"
#include "platform/program_file.h"

namespace storage {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadableRegistry = "현재 서버 목록을 읽지 못해 마이그레이션을 중단했습니다: {}";

// A path's parent as the import sees it: none for an empty path and for a bare root.
std::optional<fs::path> parent_of(const fs::path& path) {
  // The parent_path() of a bare root is that root again, so this test is what ends the climb.
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::vector<fs::path> candidate_files(const fs::path& servers_dir) {
  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) {
    candidates.push_back(cwd / "servers" / "servers.json");
    candidates.push_back(cwd / "quellorin" / "servers" / "servers.json");
    if (auto parent = parent_of(cwd)) candidates.push_back(*parent / "servers" / "servers.json");
  }
  if (auto program = platform::program_file_path()) {
    if (auto folder = parent_of(*program)) candidates.push_back(*folder / "servers" / "servers.json");
  }
  // Two levels up: a servers folder of /data/app/servers gives /data/app, then /data, hence the
  // candidate /data/servers/servers.json.
  if (auto data_dir = parent_of(servers_dir)) {
    if (auto home = parent_of(*data_dir)) candidates.push_back(*home / "servers" / "servers.json");
  }
  return candidates;
}

std::string folded(const std::string& text) { return common::ascii_lower(utf8::sanitize(text)); }

}  // namespace

std::expected<void, std::string> migrate_server_index(const fs::path& servers_dir) {
  auto lock = lock_registry();
  const fs::path registry = servers_dir / "servers.json";
  std::error_code ec;

  // A registry that does not read stops the import, so nothing is merged into a list that would
  // then overwrite it.
  std::vector<ServerInstance> current;
  const bool registry_exists = fs::exists(fs::status(registry, ec));
  if (registry_exists) {
    auto list = read_servers_file(registry);
    if (!list) {
      if (list.error().kind == RegistryReadError::File) return std::unexpected(std::move(list.error().text));
      return std::unexpected(fmt::format(fmt::runtime(kUnreadableRegistry), list.error().text));
    }
    current = std::move(*list);
  }

  // The first record with a given id or path wins: the registry's over imported ones, earlier
  // candidates over later ones.
  std::set<std::string> seen_candidates;
  std::size_t imported = 0;
  for (const fs::path& candidate : candidate_files(servers_dir)) {
    // Several routes can lead to one file, as when the program is started from its own folder.
    if (!seen_candidates.insert(folded(candidate.string())).second) continue;
    // Compares spelling only. The registry reached by another spelling is read again, but its
    // records are already known, so none is added.
    if (candidate == registry) continue;
    if (!fs::is_regular_file(fs::status(candidate, ec))) continue;
    auto records = read_servers_file(candidate);
    // Unlike the registry, a candidate that does not read is passed over without stopping the
    // import.
    if (!records) continue;

    // Rebuilt for each candidate from the merged list, so records taken from earlier candidates
    // count as known too.
    std::set<std::string> known_ids, known_paths;
    for (const auto& server : current) {
      known_ids.insert(common::ascii_lower(server.id));
      known_paths.insert(common::ascii_lower(server.path));
    }
    for (auto& server : *records) {
      std::string id = common::ascii_lower(server.id);
      std::string path = common::ascii_lower(server.path);
      // One match, id or path, is enough to drop a record. Adding both keys below also catches
      // repeats within the same file.
      if (known_ids.contains(id) || known_paths.contains(path)) continue;
      known_ids.insert(std::move(id));
      known_paths.insert(std::move(path));
      current.push_back(std::move(server));
      ++imported;
    }
  }

  if (imported > 0) {
    if (registry_exists) {
      const fs::path backups = servers_dir / "migration-backups";
      fs::create_directories(backups, ec);
      if (ec) return std::unexpected(common::error_text(ec));
      // Must precede the write below, which replaces the contents being copied.
      TRY(copy_file_replacing(registry, backups / fmt::format("{}-servers.json", timestamp_text())));
    }
    TRY(write_servers_file(registry, current));
  }

  // Written beside and moved into place, so a marker never stands half-written.
  const fs::path marker = servers_dir / kMigrationMarkerName;
  fs::path temporary_marker = marker;
  // The extension starts at the last dot of the name, so the temporary file is
  // ".migration-2.1.tmp", in the same folder as the marker.
  temporary_marker.replace_extension("tmp");
  const std::string text =
      fmt::format("version=2.1.0\nimported={}\ncompletedAt={}\n", imported, now_rfc3339());
  if (auto write_error = platform::write_file_synced(temporary_marker, text)) {
    return std::unexpected(common::error_text(write_error));
  }
  // If this fails after the registry was written, the next run finds those records known and does
  // not add them twice.
  fs::rename(temporary_marker, marker, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return {};
}

}  // namespace storage
