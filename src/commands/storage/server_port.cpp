#include "commands/storage/server_port.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "server.properties";
constexpr std::string_view kReadFailedText = "server.properties를 읽지 못했습니다: {}";
constexpr std::string_view kWriteFailedText = "server.properties를 저장하지 못했습니다: {}";
constexpr std::string_view kBackupFailedText = "server.properties 백업 복사본을 만들지 못했습니다: {}";

// A file changed this recently may change again within the same tick of the file system's clock
// without its time moving: its answer is not kept, so the next look reads it again.
constexpr std::int64_t kSettledNs = 1'000'000'000;

struct Look {
  platform::FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<std::uint16_t> port;
};

bool same_file(const Look& look, const platform::ItemInfo& info) {
  return look.identity == info.identity && look.size == info.size && look.modified_ns == info.modified_ns;
}

bool settled(const platform::ItemInfo& info) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - info.modified_ns >= kSettledNs;
}

// The last looks, by folder. A server removed from the list leaves its entry until the program
// ends; there are only ever as many as folders listed.
std::mutex looks_mutex;
std::unordered_map<std::string, Look>& looks() {
  static std::unordered_map<std::string, Look> table;
  return table;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_properties_text(const platform::FolderHandle& server) {
  auto bytes = read_properties_bytes(server);
  if (!bytes) return std::unexpected(fmt::format(kReadFailedText, bytes.error()));
  return std::move(*bytes);
}

std::expected<void, std::string> replace_properties_file(const platform::FolderHandle& server, std::string_view bytes) {
  ReplaceOptions options;
  auto current = server.info(kFileName);
  if (current && current->type == platform::ItemType::file) options.permissions = static_cast<fs::perms>(current->mode);
  return replace_server_file(server, kFileName, bytes, options);
}

std::expected<void, std::string> write_properties_changes(const platform::FolderHandle& server, bool exists,
                                                          std::string_view text, const PropertyMap& changes) {
  if (exists) {
    if (auto copied = backup_existing_file(server, kFileName, "properties"); !copied) {
      return std::unexpected(fmt::format(kBackupFailedText, copied.error()));
    }
  }
  if (auto written = replace_properties_file(server, rewrite_server_properties(text, changes)); !written) {
    return std::unexpected(fmt::format(kWriteFailedText, written.error()));
  }
  return {};
}

std::expected<void, std::string> save_properties_port(const platform::FolderHandle& server, std::uint16_t port) {
  const std::optional<std::string> bytes = TRY(read_properties_text(server));
  const std::string text = bytes ? *bytes : std::string(kNewPropertiesHeader);
  const PropertyMap changes = changed_properties(parse_server_properties(text), {{std::string(kServerPortKey), std::to_string(port)}});
  if (changes.empty()) return {};
  return write_properties_changes(server, bytes.has_value(), text, changes);
}

PortEntry port_entry(const PropertyMap& entries) {
  auto entry = entries.find(std::string(kServerPortKey));
  if (entry == entries.end()) return {};
  auto port = read_port_value(entry->second);
  if (port && *port == 0) port.reset();
  return {true, port, entry->second};
}

std::expected<std::optional<PortEntry>, std::string> read_port_entry(const platform::FolderHandle& server) {
  const std::optional<std::string> bytes = TRY(read_properties_bytes(server));
  if (!bytes) return std::nullopt;
  return port_entry(parse_server_properties(*bytes));
}

std::optional<std::uint16_t> properties_port(const fs::path& server_folder) {
  const fs::path file = server_folder / "server.properties";
  auto held = hold_folder_if_present(server_folder);
  if (!held || !*held) return std::nullopt;
  const FolderHandle& server = **held;
  auto info = server.info("server.properties");
  // Nothing a read would take (no file, a link, a FIFO): no port, and nothing to keep.
  if (!info || info->type != platform::ItemType::file) return std::nullopt;
  {
    std::lock_guard lock(looks_mutex);
    auto known = looks().find(file.native());
    if (known != looks().end() && same_file(known->second, *info)) return known->second.port;
  }
  // Looked at before the read: a change made meanwhile gives the next look another file.
  std::optional<std::uint16_t> port;
  if (auto bytes = read_properties_bytes(server); bytes && *bytes) {
    port = port_entry(parse_server_properties(**bytes)).port;
  }
  std::lock_guard lock(looks_mutex);
  if (settled(*info)) {
    looks().insert_or_assign(file.native(), Look{info->identity, info->size, info->modified_ns, port});
  } else {
    looks().erase(file.native());
  }
  return port;
}

}  // namespace storage
