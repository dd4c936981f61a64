#include "commands/plugins/plugin_files.h"

#include <fmt/format.h>

#include <system_error>

#include "commands/models/app_state.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/durable_write.h"

namespace plugins {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRemoveRunning = "서버 실행 중에는 플러그인을 삭제할 수 없습니다.";
constexpr std::string_view kAddRunning = "서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.";
constexpr std::string_view kUnreadableName = "파일 이름을 읽지 못했습니다.";

}  // namespace

std::error_code remove_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) return std::make_error_code(std::errc::is_a_directory);
  fs::remove(path, ec);
  return ec;
}

std::expected<fs::path, std::string> make_plugins_folder(const fs::path& server_folder) {
  fs::path folder = server_folder / "plugins";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return folder;
}

std::expected<void, std::string> backup_plugins_folder(const fs::path& server_folder) {
  // Below the held folder: a "plugins" kept elsewhere is copied through its link, and the copy
  // lands in the server's own "backups", never through a link there.
  const auto server = TRY(storage::hold_folder_if_present(server_folder));
  if (!server) return {};
  const auto folder = TRY(storage::open_linkable_folder(*server, "plugins"));
  if (!folder) return {};
  return storage::copy_tree(*folder, *server, fs::path("backups") / "plugins" / storage::timestamp_text(),
                            storage::InnerLinks::copy_as_link);
}

std::expected<void, std::string> remove_old_map_plugin_jars(const fs::path& plugins_folder) {
  std::error_code ec;
  if (!fs::exists(plugins_folder, ec)) return {};
  fs::directory_iterator entries(plugins_folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::unexpected(common::error_text(ec));
    const fs::path& path = entries->path();
    const std::string name = path.filename().native();
    if (!utf8::valid(name) || path.extension() != ".jar") continue;
    if (common::ascii_lower(name).find("quellorinmap") == std::string::npos) continue;
    if (auto removed = remove_file(path)) return std::unexpected(common::error_text(removed));
  }
  return {};
}

PluginFileInfo plugin_file_info(const fs::path& file, std::uint64_t size) {
  PluginFileInfo info;
  info.fileName = storage::path_text(file.filename());
  std::string_view name = info.fileName;
  while (name.ends_with(".jar")) name.remove_suffix(4);
  info.name = std::string(name);
  info.path = storage::path_text(file);
  info.sizeBytes = size;
  return info;
}

std::expected<std::uint64_t, std::string> replace_plugin_file(
    const fs::path& folder, std::string_view file_name,
    const std::function<std::error_code(const fs::path& temporary)>& fill) {
  const fs::path temporary = folder / fmt::format(".{}.quellorin-tmp", file_name);
  const fs::path target = folder / std::string(file_name);
  // A leftover at the temporary name goes first: the fill would write through a link standing there.
  std::expected<void, std::string> placed = storage::remove_entry_if_present(temporary);
  if (placed) {
    if (std::error_code filled = fill(temporary)) placed = std::unexpected(common::error_text(filled));
  }
  if (placed) placed = storage::rename_path(temporary, target);
  if (!placed) {
    (void)storage::remove_entry_if_present(temporary);
    return std::unexpected(placed.error());
  }
  if (auto synced = platform::sync_folder(folder)) return std::unexpected(common::error_text(synced));
  std::error_code ec;
  const auto size = fs::file_size(target, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return size;
}

std::expected<std::vector<PluginFileInfo>, std::string> list_plugins(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = TRY(make_plugins_folder(server.path));
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  std::vector<PluginFileInfo> out;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::unexpected(common::error_text(ec));
    const fs::path& path = entries->path();
    if (!common::ascii_iequals(path.extension().native(), ".jar")) continue;
    // The size the listing knows: a folder has none, as a Windows listing reports 0 for it.
    std::error_code size_ec;
    std::uint64_t size = entries->is_directory(size_ec) ? 0 : entries->file_size(size_ec);
    out.push_back(plugin_file_info(path, size_ec ? 0 : size));
  }
  return out;
}

std::expected<bool, std::string> remove_plugin(AppState& state, std::string_view server_id, std::string_view file_name) {
  TRY(server::refuse_while_running(state, server_id, kRemoveRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::string name = TRY(storage::require_jar_file_name(file_name));
  TRY(backup_plugins_folder(server.path));
  const fs::path file = fs::path(server.path) / "plugins" / name;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return true;
  if (auto removed = remove_file(file)) return std::unexpected(common::error_text(removed));
  return true;
}

std::expected<PluginFileInfo, std::string> add_plugin_file(AppState& state, std::string_view server_id,
                                                           std::string_view file_name,
                                                           std::span<const std::uint8_t> bytes) {
  TRY(server::refuse_while_running(state, server_id, kAddRunning));
  const std::string name = TRY(storage::require_jar_file_name(file_name));
  TRY(storage::inspect_jar_bytes(bytes));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = TRY(make_plugins_folder(server.path));
  TRY(backup_plugins_folder(server.path));
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto size = TRY(replace_plugin_file(folder, name, [&](const fs::path& temporary) {
    return platform::write_file_synced(temporary, content);
  }));
  return plugin_file_info(folder / name, size);
}

std::expected<PluginFileInfo, std::string> add_plugin_from_path(AppState& state, std::string_view server_id,
                                                                std::string_view jar_path) {
  TRY(server::refuse_while_running(state, server_id, kAddRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = TRY(make_plugins_folder(server.path));
  const fs::path source{std::string(jar_path)};
  TRY(storage::inspect_jar_file(source));
  // Taken before the name is checked: a valid JAR under another name still leaves its backup.
  TRY(backup_plugins_folder(server.path));
  const std::string last = source.filename().native();
  if (last.empty() || last == "." || last == ".." || !utf8::valid(last)) return std::unexpected(std::string(kUnreadableName));
  const std::string name = TRY(storage::require_jar_file_name(last));
  const auto size = TRY(replace_plugin_file(folder, name, [&](const fs::path& temporary) {
    std::error_code ec;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    return ec;
  }));
  return plugin_file_info(folder / name, size);
}

}  // namespace plugins
