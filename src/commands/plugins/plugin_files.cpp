/*
 * Lists, adds and removes the jars of a server's plugins folder. The changing commands first
 * refuse while the server runs, then work through a held handle of the server folder and take a
 * backup before anything is replaced or deleted. Both ways of adding differ only in the function
 * that fills the temporary file; replace_plugin_file does the rest, and the map plugin's install
 * uses it as well. Failures travel up as text through TRY, which leaves the function at the first
 * one.
 */
#include "commands/plugins/plugin_files.h"

#include <fmt/format.h>

#include <system_error>

#include "commands/models/app_state.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/folder_transaction.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"

namespace plugins {
namespace fs = std::filesystem;
using platform::FolderHandle;
using platform::ItemType;

namespace {

constexpr std::string_view kRemoveRunning = "서버 실행 중에는 플러그인을 삭제할 수 없습니다.";
constexpr std::string_view kAddRunning = "서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.";
constexpr std::string_view kUnreadableName = "파일 이름을 읽지 못했습니다.";

// An empty `item` is passed when the folder itself failed, as on listing or syncing it.
std::unexpected<std::string> failed(const std::error_code& error, const FolderHandle& folder, const fs::path& item) {
  return std::unexpected(storage::step_error_text(error, folder.path_of(item)));
}

}  // namespace

// `created` is required by the call but not passed on: replace_plugin_file removes the temporary
// name after any failed fill, whether or not the file came into being.
std::expected<void, std::string> write_new_file(const FolderHandle& plugins, const fs::path& name, std::string_view bytes) {
  bool created = false;
  if (std::error_code ec = plugins.create(name, bytes, created)) return failed(ec, plugins, name);
  return {};
}

std::expected<FolderHandle, std::string> make_plugins_folder(const FolderHandle& server) {
  return storage::make_linkable_folder(server, "plugins");
}

std::expected<void, std::string> backup_plugins_folder(const FolderHandle& server, std::span<const std::string> changed) {
  return storage::copy_before_change(server, "plugins", changed, fs::path("backups") / "plugins" / storage::timestamp_text());
}

std::expected<std::vector<std::string>, std::string> old_map_plugin_jars(const FolderHandle& plugins) {
  auto entries = plugins.list();
  if (!entries) return failed(entries.error(), plugins, {});
  std::vector<std::string> out;
  for (const platform::ListedItem& entry : *entries) {
    const std::string& name = entry.name;
    // The extension is compared with its letter case and the rest of the name without:
    // "quellorinMAP-2.jar" is taken, "QuellorinMap.JAR" is not.
    if (!utf8::valid(name) || fs::path(name).extension() != ".jar") continue;
    if (common::ascii_lower(name).find("quellorinmap") != std::string::npos) out.push_back(name);
  }
  return out;
}

// The type is looked up first, so that a missing entry ends as a success and a folder as an error
// before the removal is reached.
std::expected<void, std::string> remove_plugin_entry(const FolderHandle& plugins, const std::string& name) {
  const platform::ItemInfo item = TRY(storage::item_info(plugins, name));
  if (item.type == ItemType::none) return {};
  if (item.type == ItemType::folder) return std::unexpected(common::error_text(std::make_error_code(std::errc::is_a_directory)));
  return storage::remove_entry(plugins, name);
}

PluginFileInfo plugin_file_info(const fs::path& file, std::uint64_t size) {
  PluginFileInfo info;
  info.fileName = storage::path_text(file.filename());
  // `name` is a view into info.fileName, so fileName must not change until the copy below is made.
  // "Foo.jar.jar" becomes "Foo", while "Foo.JAR" keeps its ending.
  std::string_view name = info.fileName;
  while (name.ends_with(".jar")) name.remove_suffix(4);
  info.name = std::string(name);
  info.path = storage::path_text(file);
  info.sizeBytes = size;
  return info;
}

std::expected<std::uint64_t, std::string> replace_plugin_file(
    const FolderHandle& plugins, std::string_view file_name,
    const std::function<std::expected<void, std::string>(const fs::path& temporary)>& fill) {
  // "Foo.jar" is written as ".Foo.jar.quellorin-tmp". Being in the same folder as the target, it
  // can be moved over it by a plain rename.
  const fs::path temporary = fmt::format(".{}.quellorin-tmp", file_name);
  const fs::path target{std::string(file_name)};
  // A leftover at the temporary name goes first (a link there goes as the link).
  std::expected<void, std::string> placed = storage::remove_entry(plugins, temporary);
  // Each step runs only while the one before it succeeded, so a failed fill never reaches the
  // rename and `placed` keeps the first error.
  if (placed) placed = fill(temporary);
  if (placed) placed = storage::rename_item(plugins, temporary, plugins, target);
  if (!placed) {
    (void)storage::remove_entry(plugins, temporary);
    // The outcome of the clean-up is dropped on purpose: the caller gets the error that stopped
    // the replacement, not one from the tidying after it.
    return std::unexpected(placed.error());
  }
  // Syncing the folder makes the rename itself last through a power loss. An error from here on is
  // returned with the new file already in place.
  if (auto synced = plugins.sync()) return failed(synced, plugins, {});
  const platform::ItemInfo placed_file = TRY(storage::item_info(plugins, target));
  return placed_file.size;
}

// There is no running check, so the list can be asked for while the server is up. The call is not
// purely a read: a missing plugins folder is made.
std::expected<std::vector<PluginFileInfo>, std::string> list_plugins(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  const FolderHandle plugins = TRY(make_plugins_folder(folder));
  auto entries = plugins.list();
  if (!entries) return failed(entries.error(), plugins, {});
  std::vector<PluginFileInfo> out;
  for (const platform::ListedItem& entry : *entries) {
    if (!common::ascii_iequals(fs::path(entry.name).extension().native(), ".jar")) continue;
    // The size the listing knows: a folder has none, as a Windows listing reports 0 for it, and a
    // link is not followed to learn one.
    std::uint64_t size = 0;
    if (entry.type == ItemType::file) {
      // The entry may vanish or change its type between the listing and this look. It then stays
      // in the list with size 0 instead of failing the whole call.
      if (auto info = plugins.info(entry.name); info && info->type == ItemType::file) size = info->size;
    }
    out.push_back(plugin_file_info(plugins.path_of(entry.name), size));
  }
  return out;
}

std::expected<bool, std::string> remove_plugin(AppState& state, std::string_view server_id, std::string_view file_name) {
  TRY(server::refuse_while_running(state, server_id, kRemoveRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::string name = TRY(storage::require_jar_file_name(file_name));
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  // The name goes along because a linked plugins folder has just the named entries copied. A
  // failed backup ends the call with the plugin still there.
  TRY(backup_plugins_folder(folder, std::span(&name, 1)));
  // Opened, not made: removing a plugin from a server without a plugins folder must not leave an
  // empty one behind.
  const auto plugins = TRY(storage::open_linkable_folder(folder, "plugins"));
  if (!plugins) return true;
  // A plugin file that is a link goes as the link: what it leads to stays.
  TRY(remove_plugin_entry(*plugins, name));
  return true;
}

std::expected<PluginFileInfo, std::string> add_plugin_file(AppState& state, std::string_view server_id,
                                                           std::string_view file_name,
                                                           std::span<const std::uint8_t> bytes) {
  TRY(server::refuse_while_running(state, server_id, kAddRunning));
  const std::string name = TRY(storage::require_jar_file_name(file_name));
  // The name and the content are checked before the server is looked up, so a refused upload makes
  // no folder and no backup.
  TRY(storage::inspect_jar_bytes(bytes));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  const FolderHandle plugins = TRY(make_plugins_folder(folder));
  TRY(backup_plugins_folder(folder, std::span(&name, 1)));
  // A view of the caller's bytes, not a copy. It is used only by the fill, which runs before this
  // function returns.
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto size = TRY(replace_plugin_file(plugins, name, [&](const fs::path& temporary) {
    return write_new_file(plugins, temporary, content);
  }));
  return plugin_file_info(plugins.path_of(name), size);
}

std::expected<PluginFileInfo, std::string> add_plugin_from_path(AppState& state, std::string_view server_id,
                                                                std::string_view jar_path) {
  TRY(server::refuse_while_running(state, server_id, kAddRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  const FolderHandle plugins = TRY(make_plugins_folder(folder));
  const fs::path source{std::string(jar_path)};
  // The inspection comes before the backup, so a file it refuses costs no backup copy, though the
  // plugins folder has been made by then.
  TRY(storage::inspect_picked_jar(source));
  const std::string last = source.filename().native();
  // Taken before the name is checked: a valid JAR under another name still leaves its backup.
  TRY(backup_plugins_folder(folder, std::span(&last, 1)));
  // filename() is empty for a path that ends in a separator and can be "." or "..", none of which
  // names a file to create.
  if (last.empty() || last == "." || last == ".." || !utf8::valid(last)) return std::unexpected(std::string(kUnreadableName));
  const std::string name = TRY(storage::require_jar_file_name(last));
  // The picked file lies outside any server folder: a link there is followed, as picked.
  const auto size = TRY(replace_plugin_file(plugins, name, [&](const fs::path& temporary) {
    return storage::copy_picked_file(source, plugins, temporary);
  }));
  return plugin_file_info(plugins.path_of(name), size);
}

}  // namespace plugins
