#include "commands/fixes/diagnostic_fixes.h"

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <memory>

#include "commands/core/core_maintenance.h"
#include "commands/core/new_server_files.h"
#include "commands/files/server_properties.h"
#include "commands/models/app_state.h"
#include "commands/models/server_instance.h"
#include "commands/server/port_check.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "platform/shell.h"

namespace fixes {
namespace fs = std::filesystem;
namespace {

// The free port goes through the editor's own save: only the port's lines change (in the file's
// own line ends), the old file gets its backup copy, and the record takes the port. A proxy's port
// changes in its own file, where it reads it.
std::expected<std::string, std::string> change_port(const AppHandle& app, const ServerInstance& server) {
  // Its port is free on this PC and not the port of another of the program's running servers; the
  // new one is one the port check recommends.
  PortCheckResult check = server::check_port_among_servers(app.state(), server.port, server.id);
  if (check.available) return std::string("현재 포트를 사용할 수 있습니다.");
  // Every port of the suggestion range is taken too: nothing is written.
  if (!check.suggestedPort) return std::unexpected(check.message);
  const std::uint16_t port = *check.suggestedPort;
  const std::string_view file = storage::port_place(server.core).name;
  // The same turn as a save from the editor, so neither writes over the other's change.
  Claim turn = app.state().settings_saves.take(fmt::format("{}/{}", server.id, file));
  TRY(files::save_port_setting(server.id, port));
  return fmt::format("{} 포트를 {}{} 변경했습니다.", file, port,
                     common::particle_after(std::to_string(port), common::Particle::direction));
}

// "mods" or "plugins", made below the held server folder (a link the user made there followed).
std::expected<std::string, std::string> create_folder(const ServerInstance& server, std::string_view name) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  TRY(storage::make_linkable_folder(folder, name));
  return fmt::format("{} 폴더를 생성했습니다.", name);
}

// The opener belongs to the event-loop thread: the call is posted there and its answer awaited.
std::expected<void, std::string> open_on_loop(platform::Shell& shell, std::string target) {
  auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto future = answer->get_future();
  shell.post([&shell, answer, target = std::move(target)] { answer->set_value(shell.open(target)); });
  return future.get();
}

std::expected<std::string, std::string> open_properties(const AppHandle& app, const ServerInstance& server) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  if (TRY(storage::item_info(folder, files::kServerPropertiesName)).type == platform::ItemType::none) {
    TRY(files::replace_properties_file(folder, fmt::format("server-port={}\n", server.port)));
  }
  TRY(open_on_loop(app.shell(), folder.path_of(files::kServerPropertiesName).native()));
  return std::string("server.properties를 열었습니다.");
}

std::expected<std::string, std::string> redownload_core(const AppHandle& app, const ServerInstance& server) {
  TRY(server::refuse_while_running(app.state(), server.id, kRunningRedownloadText));
  TRY(core::replace_core_jar(app, server));
  return std::string("server.jar를 다시 다운로드했습니다.");
}

}  // namespace

std::expected<std::string, std::string> apply_diagnostic_fix(const AppHandle& app, std::string_view server_id,
                                                             std::string_view fix,
                                                             const server::JavaSearchPlaces& java_places) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  if (fix == "accept_eula") {
    TRY(core::write_eula_file(server.path));
    return std::string("EULA 동의 처리를 완료했습니다.");
  }
  if (fix == "detect_java") return fmt::format("Java {}개를 감지했습니다.", server::detect_java_versions(java_places).size());
  if (fix == "change_port") return change_port(app, server);
  if (fix == "create_mods") return create_folder(server, "mods");
  if (fix == "create_plugins") return create_folder(server, "plugins");
  if (fix == "recommend_ram") {
    return std::string("권장 RAM: Paper/Purpur는 4096MB, Fabric 모드 서버는 6144MB 이상부터 확인하세요.");
  }
  if (fix == "open_properties") return open_properties(app, server);
  if (fix == "redownload_core") return redownload_core(app, server);
  return std::unexpected(std::string(kUnknownFixText));
}

}  // namespace fixes
