#include "commands/storage/server_port.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "commands/storage/beneath.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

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

PortEntry port_entry(const PropertyMap& entries) {
  auto entry = entries.find(std::string(kServerPortKey));
  if (entry == entries.end()) return {};
  auto port = read_port_value(entry->second);
  if (port && *port == 0) port.reset();
  return {true, port};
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
