/*
 * Puts the embedded map plugin into a server's plugins folder. The running server and the
 * unsupported core are refused before a folder is opened or made; after that the old copies are
 * listed, backed up and deleted, and the new file goes through the replace step shared with the
 * other plugin commands.
 */
#include "commands/plugins/map_plugin_install.h"

#include "commands/models/core_types.h"
#include "commands/plugins/map_plugin_archive.h"
#include "commands/plugins/plugin_files.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "common/try.h"

namespace plugins {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunning = "서버 실행 중에는 Quellorin 지도를 설치하거나 교체할 수 없습니다.";
constexpr std::string_view kUnsupportedCore = "Quellorin 지도 플러그인은 Paper, Purpur, Folia 계열 서버에서만 자동 설치합니다.";
constexpr std::string_view kFileName = "QuellorinMap.jar";

}  // namespace

std::expected<PluginFileInfo, std::string> install_dynmap_plugin(AppState& state, std::string_view server_id) {
  TRY(server::refuse_while_running(state, server_id, kRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (!core_uses_plugins(server.core)) return std::unexpected(std::string(kUnsupportedCore));

  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  const storage::FolderHandle plugins = TRY(make_plugins_folder(folder));
  // Listed before the backup, because a plugins folder reached through a link is backed up by
  // these names only. A "QuellorinMap.jar" from an earlier install matches as well, so it is
  // deleted before the new one is written.
  std::vector<std::string> changed = TRY(old_map_plugin_jars(plugins));
  TRY(backup_plugins_folder(folder, changed));
  for (const std::string& name : changed) TRY(remove_plugin_entry(plugins, name));
  const auto bytes = map_plugin_archive();
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto size = TRY(replace_plugin_file(plugins, kFileName, [&](const fs::path& temporary) {
    return write_new_file(plugins, temporary, content);
  }));
  PluginFileInfo info = plugin_file_info(plugins.path_of(kFileName), size);
  info.name = "QuellorinMap";
  return info;
}

}  // namespace plugins
