#include "commands/storage/server_folders.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "commands/models/core_types.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "commands/storage/tree_swap.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/utf8.h"
#include "common/winpath.h"
#include "common/try.h"
#include "platform/folder_handle.h"

namespace storage {
namespace fs = std::filesystem;

namespace {

constexpr int kNumberedCandidates = 9999;

// Items of a server folder that the program or the server keeps for themselves. A world of such
// a name would be replaced, backed up into or restored over them: an import into "backups" would put
// its safety copy inside the very folder it then removes.
constexpr std::string_view kOwnItems[] = {"backups",   "plugins", "mods",     "logs",
                                          "config",    "crash-reports", "libraries", "cache",
                                          "start.bat", "start.sh", "modpack-lock.json", "quellorin-modpack.json"};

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
  std::string_view trimmed = common::trim(name);
  return std::string(trimmed.empty() ? kDefaultServerName : trimmed);
}

std::string server_folder_name(std::string_view name) {
  const std::string base = server_name_or_default(name);
  std::string replaced;
  replaced.reserve(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    auto c = static_cast<unsigned char>(base[i]);
    auto next = i + 1 < base.size() ? static_cast<unsigned char>(base[i + 1]) : 0;
    if (c < 0x80 && (common::winpath::is_forbidden_name_char(c) || c == 0x7F)) {
      replaced += '_';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F, the C1 controls
      replaced += '_';
      ++i;
    } else if (c >= 0xF0) {
      // Left out: the JVM cannot load a JAR from a path holding a character beyond U+FFFF (an
      // emoji), so a server named with one could never start from its own folder.
      i += utf8::decode(base, i).length - 1;
    } else {
      replaced += static_cast<char>(c);
    }
  }
  std::string_view folder = common::trim(replaced);
  while (!folder.empty() && folder.front() == '.') folder.remove_prefix(1);
  while (!folder.empty() && folder.back() == '.') folder.remove_suffix(1);
  if (folder.empty()) return std::string(kDefaultServerName);
  if (common::winpath::is_reserved_device_name(folder)) return fmt::format("{}_server", folder);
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
  const TakenNames taken(TRY(load_servers()));
  const std::string base = server_name_or_default(name);
  const fs::path root = TRY(servers_root_dir());
  const FolderHandle servers = TRY(hold_folder(root));

  for (int number = 0; number <= kNumberedCandidates; ++number) {
    std::string candidate = number == 0 ? base : numbered(base, number);
    if (taken.contains(candidate)) continue;
    // Anything at the name takes it, a dangling link too; a name that cannot be looked at as well.
    auto there = servers.info(server_folder_name(candidate));
    if (!there || there->type != platform::ItemType::none) continue;
    fs::path folder = root / server_folder_name(candidate);
    return std::pair{std::move(candidate), std::move(folder)};
  }
  std::string candidate = time_stamped(base);
  fs::path folder = root / server_folder_name(candidate);
  return std::pair{std::move(candidate), std::move(folder)};
}

std::expected<void, std::string> ensure_server_folders(const fs::path& server_dir, std::string_view core) {
  const FolderHandle server = TRY(hold_new_folder(server_dir));
  std::vector<fs::path> folders{"logs", fs::path("backups") / "jars", fs::path("backups") / "mods",
                                fs::path("backups") / "plugins", fs::path("backups") / "worlds"};
  for (const auto& folder : folders) TRY(make_folder(server, folder));
  // A content folder the user keeps elsewhere through a link stays the link.
  if (core_uses_mods(core)) TRY(make_linkable_folder(server, "mods"));
  if (core_uses_plugins(core)) TRY(make_linkable_folder(server, "plugins"));
  return {};
}

namespace {

// `name` as its folder compares it with the lower-case names above.
bool is_own_compared(std::string_view name) {
  if (name.starts_with(".quellorin")) return true;
  if (std::ranges::find(kOwnItems, name) != std::end(kOwnItems)) return true;
  if (std::ranges::find(kFullBackupFiles, name) != std::end(kFullBackupFiles)) return true;
  return is_restore_sibling_name(name);
}

}  // namespace

bool is_own_item_name(std::string_view name) { return is_own_compared(common::ascii_lower(name)); }

bool is_own_item_name(std::string_view name, platform::NameCase rule) {
  return is_own_compared(compared_name(rule, name));
}

bool is_restore_sibling_name(std::string_view name) {
  return (name.starts_with(".file-") || name.starts_with(".folder-")) && name.ends_with("-restore");
}

bool is_backup_staging_name(std::string_view name) { return name.starts_with(kBackupStagingPrefix); }

std::optional<std::string> recover_server_folder(std::string_view server_id, const fs::path& server_folder) {
  if (auto held = hold_folder_if_present(server_folder); held && *held) {
    const FolderHandle* server = &**held;
    for (std::string_view folder : kBackupKindFolders) {
      auto holder = server->folder(fs::path("backups") / folder);
      if (!holder) continue;
      auto listing = holder->list();
      if (!listing) continue;
      for (const platform::ListedItem& entry : *listing) {
        if (is_backup_staging_name(entry.name)) (void)remove_item(*holder, entry.name);
      }
    }
  }
  return recover_swaps(server_id, server_folder);
}

}  // namespace storage
