#include "commands/storage/server_folders.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "commands/storage/data_dir.h"
#include "commands/storage/registry.h"
#include "commands/storage/text_stand_in.h"
#include "commands/storage/timestamps.h"

namespace storage {
namespace fs = std::filesystem;
using models::ServerInstance;

namespace {

constexpr int kNumberedCandidates = 9999;

// Stand-ins for the core-key lookups until they are on main.
bool core_uses_mods(std::string_view core) {
  constexpr std::array<std::string_view, 7> keys{"forge", "neoforge", "fabric", "arclight", "mohist", "youer", "custom"};
  return std::ranges::find(keys, core) != keys.end();
}
bool core_uses_plugins(std::string_view core) {
  constexpr std::array<std::string_view, 10> keys{"paper",  "folia",  "purpur", "velocity", "waterfall",
                                                  "spongevanilla", "arclight", "mohist", "youer", "custom"};
  return std::ranges::find(keys, core) != keys.end();
}

bool forbidden_in_folder_name(std::uint32_t cp) {
  constexpr std::string_view kForbidden = "<>:\"/\\|?*";
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp < 0x80 && kForbidden.find(static_cast<char>(cp)) != kForbidden.npos);
}

bool is_reserved_device_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// The names the records already have, looked up once per candidate.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<ServerInstance>& servers) {
    for (const auto& server : servers) names_.insert(server.name);
  }
  bool contains(const std::string& name) const { return names_.contains(name); }

 private:
  std::unordered_set<std::string> names_;
};

std::string numbered(std::string_view base, int number) { return fmt::format("{}({})", base, number); }

std::string time_stamped(std::string_view base) { return fmt::format("{}({})", base, timestamp_text()); }

}  // namespace

std::string server_name_or_default(std::string_view name) {
  std::string_view trimmed = detail::trim(name);
  return std::string(trimmed.empty() ? kDefaultServerName : trimmed);
}

std::string server_folder_name(std::string_view name) {
  const std::string base = server_name_or_default(name);
  std::string replaced;
  replaced.reserve(base.size());
  for (std::size_t i = 0; i < base.size();) {
    auto d = detail::decode_utf8(base, i);
    if (forbidden_in_folder_name(d.cp)) {
      replaced += '_';
    } else {
      replaced.append(base, i, d.length);
    }
    i += d.length;
  }
  std::string_view folder = detail::trim(replaced);
  while (!folder.empty() && folder.front() == '.') folder.remove_prefix(1);
  while (!folder.empty() && folder.back() == '.') folder.remove_suffix(1);
  if (folder.empty()) return std::string(kDefaultServerName);
  if (is_reserved_device_name(folder)) return fmt::format("{}_server", folder);
  return std::string(folder);
}

std::string unique_server_name(std::string_view name, const std::vector<ServerInstance>& servers) {
  const std::string base = server_name_or_default(name);
  const TakenNames taken(servers);
  if (!taken.contains(base)) return base;
  for (int number = 1; number <= kNumberedCandidates; ++number) {
    std::string candidate = numbered(base, number);
    if (!taken.contains(candidate)) return candidate;
  }
  return time_stamped(base);
}

std::expected<std::pair<std::string, fs::path>, std::string> new_server_name_and_folder(std::string_view name) {
  auto servers = load_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  const std::string base = server_name_or_default(name);
  auto root = servers_root_dir();
  if (!root) return std::unexpected(std::move(root.error()));

  const TakenNames taken(*servers);
  for (int number = 0; number <= kNumberedCandidates; ++number) {
    std::string candidate = number == 0 ? base : numbered(base, number);
    if (taken.contains(candidate)) continue;
    fs::path folder = *root / server_folder_name(candidate);
    std::error_code ec;
    if (fs::exists(fs::status(folder, ec))) continue;
    return std::pair{std::move(candidate), std::move(folder)};
  }
  std::string candidate = time_stamped(base);
  fs::path folder = *root / server_folder_name(candidate);
  return std::pair{std::move(candidate), std::move(folder)};
}

std::expected<void, std::string> ensure_server_folders(const fs::path& server_dir, std::string_view core) {
  std::vector<fs::path> folders{server_dir / "logs", server_dir / "backups" / "jars", server_dir / "backups" / "mods",
                                server_dir / "backups" / "plugins", server_dir / "backups" / "worlds"};
  if (core_uses_mods(core)) folders.push_back(server_dir / "mods");
  if (core_uses_plugins(core)) folders.push_back(server_dir / "plugins");
  for (const auto& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return {};
}

}  // namespace storage
