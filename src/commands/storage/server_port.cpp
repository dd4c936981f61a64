/*
 * Finds and changes a server's port in one of three settings files, chosen from its core through a
 * small table. Reads turn that file into one common entry form. Saves read the text, edit it, stop
 * when nothing changed, copy the standing file into a backup and only then replace it. The lookup
 * by path also keeps its last answers in a table that threads share under one mutex, and reuses an
 * answer while the file's identity, size and time of change stay the same.
 */
#include "commands/storage/server_port.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/proxy_settings.h"
#include "common/text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "server.properties";
// The first row is also the fallback of `port_place`, so server.properties must stay in front.
constexpr PortPlace kPlaces[] = {
    {SettingsFile::ServerProperties, kFileName, kServerPortKey},
    {SettingsFile::VelocityToml, kVelocitySettingsName, "bind"},
    {SettingsFile::BungeeConfig, kBungeeSettingsName, "host"},
};

// The texts of a settings file's read, write and backup copy, naming the file.
std::string read_failed(std::string_view file, std::string_view reason) {
  // The object particle depends on how the file's name ends, so it is computed:
  // "server.properties" takes "를".
  return fmt::format("{}{} 읽지 못했습니다: {}", file, common::particle_after(file, common::Particle::object), reason);
}
std::string write_failed(std::string_view file, std::string_view reason) {
  return fmt::format("{}{} 저장하지 못했습니다: {}", file, common::particle_after(file, common::Particle::object), reason);
}
std::string backup_failed(std::string_view file, std::string_view reason) {
  return fmt::format("{} 백업 복사본을 만들지 못했습니다: {}", file, reason);
}

// A settings file replaced through a hidden sibling renamed over its name, keeping the permission
// bits of the file it replaces.
std::expected<void, std::string> replace_settings_file(const platform::FolderHandle& server, std::string_view name,
                                                       std::string_view bytes) {
  // Only a regular file hands its mode on; with nothing or another type at the name, the options
  // keep their defaults.
  ReplaceOptions options;
  auto current = server.info(name);
  if (current && current->type == platform::ItemType::file) options.permissions = static_cast<fs::perms>(current->mode);
  return replace_server_file(server, name, bytes, options);
}

// A proxy's file through the managed read (1 MiB, as server.properties); nothing when there is none.
std::expected<std::optional<std::string>, std::string> read_proxy_file(const platform::FolderHandle& server,
                                                                       std::string_view name) {
  auto bytes = read_managed_file(server, name, kPropertiesReadLimit);
  if (!bytes) return std::unexpected(read_failed(name, bytes.error()));
  // An absent file passes through as an empty optional, so callers can tell it from a failed read.
  return std::move(*bytes);
}

PortEntry address_entry(const std::optional<std::string>& address) {
  if (!address) return {};
  return {true, address_port(*address), *address};
}

// A file changed this recently may change again within the same tick of the file system's clock
// without its time moving: its answer is not kept, so the next look reads it again.
constexpr std::int64_t kSettledNs = 1'000'000'000;

// One remembered answer and the state of the file it was read from. An empty `port` is an answer
// too: a file that gave none is not read again until it changes.
struct Look {
  platform::FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<std::uint16_t> port;
};

// Identity tells apart another file renamed over the name, even one of equal size; size and time
// tell an edit in place.
bool same_file(const Look& look, const platform::ItemInfo& info) {
  return look.identity == info.identity && look.size == info.size && look.modified_ns == info.modified_ns;
}

bool settled(const platform::ItemInfo& info) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A file changed 0.4 s ago gives 400,000,000, below the limit, and is not settled; one changed 3
  // s ago is. A time in the future gives a negative difference, so that file is read at each look.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - info.modified_ns >= kSettledNs;
}

// The last looks, by folder. A server removed from the list leaves its entry until the program
// ends; there are only ever as many as folders listed.
std::mutex looks_mutex;
// The reference may be used only while `looks_mutex` is held, as both blocks of `server_file_port`
// do.
std::unordered_map<std::string, Look>& looks() {
  static std::unordered_map<std::string, Look> table;
  return table;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_properties_text(const platform::FolderHandle& server) {
  auto bytes = read_properties_bytes(server);
  if (!bytes) return std::unexpected(read_failed(kFileName, bytes.error()));
  return std::move(*bytes);
}

std::expected<void, std::string> replace_properties_file(const platform::FolderHandle& server, std::string_view bytes) {
  return replace_settings_file(server, kFileName, bytes);
}

// `exists` is passed apart from `text` because a file yet to be made already has its header as
// text. A failed backup returns before the replacement, so the standing file is left as it was.
std::expected<void, std::string> write_properties_changes(const platform::FolderHandle& server, bool exists,
                                                          std::string_view text, const PropertyMap& changes) {
  if (exists) {
    if (auto copied = backup_existing_file(server, kFileName, "properties"); !copied) {
      return std::unexpected(backup_failed(kFileName, copied.error()));
    }
  }
  if (auto written = replace_properties_file(server, rewrite_server_properties(text, changes)); !written) {
    return std::unexpected(write_failed(kFileName, written.error()));
  }
  return {};
}

std::expected<void, std::string> save_properties_port(const platform::FolderHandle& server, std::uint16_t port) {
  const std::optional<std::string> bytes = TRY(read_properties_text(server));
  const std::string text = bytes ? *bytes : std::string(kNewPropertiesHeader);
  const PropertyMap changes = changed_properties(parse_server_properties(text), {{std::string(kServerPortKey), std::to_string(port)}});
  // With no change left, the save succeeds without a backup or a write.
  if (changes.empty()) return {};
  return write_properties_changes(server, bytes.has_value(), text, changes);
}

PortEntry port_entry(const PropertyMap& entries) {
  auto entry = entries.find(std::string(kServerPortKey));
  if (entry == entries.end()) return {};
  auto port = read_port_value(entry->second);
  // Zero is no port a server can be reached at: "server-port=0" gives a present entry with value
  // "0" and no port.
  if (port && *port == 0) port.reset();
  return {true, port, entry->second};
}

PortPlace port_place(std::string_view core) {
  for (const PortPlace& place : kPlaces) {
    if (place.file == core_row(core).settings) return place;
  }
  return kPlaces[0];
}

std::expected<std::optional<PortEntry>, std::string> read_server_port_entry(const platform::FolderHandle& server,
                                                                            std::string_view core) {
  const PortPlace place = port_place(core);
  if (place.file == SettingsFile::ServerProperties) {
    const std::optional<std::string> bytes = TRY(read_properties_text(server));
    // Nothing here means no file; a file without the key gives an entry whose `present` is false.
    if (!bytes) return std::nullopt;
    return port_entry(parse_server_properties(*bytes));
  }
  const std::optional<std::string> bytes = TRY(read_proxy_file(server, place.name));
  if (!bytes) return std::nullopt;
  if (place.file == SettingsFile::VelocityToml) return address_entry(velocity_bind(*bytes));
  // Unlike the Velocity reader, this one can fail on the text itself, which is reported as a
  // failed read.
  auto host = bungee_host(*bytes);
  if (!host) return std::unexpected(read_failed(place.name, host.error()));
  return address_entry(*host);
}

std::expected<void, std::string> save_server_port(const platform::FolderHandle& server, std::string_view core,
                                                  std::uint16_t port, std::string_view jar_name) {
  const PortPlace place = port_place(core);
  if (place.file == SettingsFile::ServerProperties) return save_properties_port(server, port);
  const std::optional<std::string> bytes = TRY(read_proxy_file(server, place.name));
  std::string text;
  if (place.file == SettingsFile::VelocityToml) {
    text = bytes ? with_velocity_bind(*bytes, port) : new_velocity_settings(server, jar_name, port);
  } else {
    // The host found is not used: this call only checks that the text can be read, so that a bad
    // file is reported as a read failure before any edit. A missing file counts as empty text.
    if (auto host = bungee_host(bytes.value_or(std::string())); !host) return std::unexpected(read_failed(place.name, host.error()));
    auto written = with_bungee_port(bytes.value_or(std::string()), port);
    if (!written) return std::unexpected(write_failed(place.name, written.error()));
    text = std::move(*written);
  }
  // A missing file has nothing to compare with and goes on to be written, without a backup.
  if (bytes && text == *bytes) return {};
  if (bytes) {
    if (auto copied = backup_existing_file(server, place.name, "properties"); !copied) {
      return std::unexpected(backup_failed(place.name, copied.error()));
    }
  }
  if (auto written = replace_settings_file(server, place.name, text); !written) {
    return std::unexpected(write_failed(place.name, written.error()));
  }
  return {};
}

// The lock is released while the file is read, so a slow disk does not hold up lookups of other
// servers. Two threads may then read the same file at once, and the later one's answer stays in
// the table.
std::optional<std::uint16_t> server_file_port(const fs::path& server_folder, std::string_view core) {
  const std::string_view name = port_place(core).name;
  const fs::path file = server_folder / name;
  auto held = hold_folder_if_present(server_folder);
  if (!held || !*held) return std::nullopt;
  const FolderHandle& server = **held;
  auto info = server.info(name);
  // Nothing a read would take (no file, a link, a FIFO): no port, and nothing to keep.
  if (!info || info->type != platform::ItemType::file) return std::nullopt;
  {
    std::lock_guard lock(looks_mutex);
    auto known = looks().find(file.native());
    if (known != looks().end() && same_file(known->second, *info)) return known->second.port;
  }
  // Looked at before the read: a change made meanwhile gives the next look another file.
  std::optional<std::uint16_t> port;
  // A failed read and a missing file both leave the port empty; the reason is dropped here.
  if (auto entry = read_server_port_entry(server, core); entry && *entry) port = (*entry)->port;
  std::lock_guard lock(looks_mutex);
  if (settled(*info)) {
    looks().insert_or_assign(file.native(), Look{info->identity, info->size, info->modified_ns, port});
  } else {
    // An older answer is dropped as well, since it describes a state the file no longer has.
    looks().erase(file.native());
  }
  return port;
}

}  // namespace storage
