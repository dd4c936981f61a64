#include "commands/server/launch.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "commands/models/core_types.h"
#include "commands/server/console.h"
#include "commands/server/console_answers.h"
#include "commands/server/java.h"
#include "commands/server/launch_command.h"
#include "commands/server/port_check.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "platform/folder_handle.h"
#include "platform/process.h"

namespace server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUpdateInProgress =
    "Quellorin 앱 업데이트를 준비하거나 설치하는 동안에는 서버를 시작할 수 없습니다.";
constexpr std::string_view kJavaUnreadable = "선택한 Java 실행 파일을 확인할 수 없습니다: {}\nJava 관리에서 경로를 다시 선택하세요.";
// The first blank takes what the version is the version of: "Minecraft", or a proxy's own name.
constexpr std::string_view kJavaTooOld =
    "{} {} 서버에는 Java {} 이상이 필요합니다. 현재 선택된 Java는 {}입니다.\n서버 설정에서 Java {}을 선택하세요.";
constexpr std::string_view kJavaTooNew =
    "{} {} 서버에 선택한 Java {}는 너무 최신이라 모드나 플러그인이 실행되지 않을 수 있습니다.\n"
    "권장 Java는 {}입니다. 서버 설정에서 서버별 Java를 변경하세요.";

// Names whose presence makes a folder startable; the ".bat" ones are only markers here, since
// this system runs the ".sh" launchers.
constexpr std::string_view kLaunchMarkers[] = {"server.jar", "run.sh", "start.sh", "run.bat", "start.bat"};
constexpr std::string_view kLaunchScripts[] = {"run.sh", "start.sh"};

// The stored JAR name must name a file of the server folder itself: a path in it would start
// whatever file it leads to.
std::expected<void, std::string> check_jar_name(const std::string& jar_name) {
  auto plain = storage::plain_file_name(jar_name, "JAR 파일");
  if (!plain) return std::unexpected(plain.error());
  if (*plain != jar_name) return std::unexpected(std::string("JAR 파일 이름이 안전하지 않습니다."));
  return {};
}

// Whether anything stands at the name in the server folder (a link counts, as itself).
std::expected<bool, std::string> stands(const platform::FolderHandle& folder, std::string_view name) {
  const platform::ItemInfo info = TRY(storage::item_info(folder, name));
  return info.type != platform::ItemType::none;
}

std::expected<ProcessCommand, std::string> choose_launch(const ServerInstance& server, const RuntimeConfig& config,
                                                         const platform::FolderHandle& folder) {
  TRY(check_jar_name(config.jarName));
  if (TRY(stands(folder, config.jarName))) {
    TRY(check_java_compatibility(server, config));
    return build_java_command(config);
  }
  for (std::string_view script : kLaunchScripts) {
    if (!TRY(stands(folder, script))) continue;
    TRY(check_script_java(server, config));
    return build_script_command(script, config);
  }
  return std::unexpected(std::string(kNothingToLaunch));
}

// The child is gone again when the start cannot complete: nothing would read its output or
// notice its end.
std::string abandon_start(platform::ChildProcess& child, std::string_view error) {
  (void)child.kill();
  (void)child.wait();
  return spawn_error_text(error);
}

}  // namespace

std::string spawn_error_text(std::string_view error) { return fmt::format("서버 실행에 실패했습니다: {}", error); }

common::Poisonable<std::unordered_map<std::string, RunningServer>>::Guard lock_servers(AppState& state) {
  return state.servers.lock();
}

std::expected<void, std::string> check_java_compatibility(const ServerInstance& server, const RuntimeConfig& config) {
  const JavaRequirement need = server_java_requirement(server.core, server.minecraftVersion);
  std::string program = java_program(config);
  auto java = probe_java(program);
  if (!java) return std::unexpected(fmt::format(kJavaUnreadable, program));
  std::uint32_t found = java->majorVersion;
  const CoreRow& row = core_row(server.core);
  const std::string_view product = is_proxy(row) ? row.display_name : "Minecraft";
  if (found < need.major) {
    return std::unexpected(fmt::format(kJavaTooOld, product, server.minecraftVersion, need.major, found, need.major));
  }
  if (need.newest && found > *need.newest) {
    return std::unexpected(fmt::format(kJavaTooNew, product, server.minecraftVersion, found, need.major));
  }
  return {};
}

std::expected<void, std::string> check_script_java(const ServerInstance& server, const RuntimeConfig& config) {
  if (install_mode_for_core(server.core) == install_mode::kInstaller) return check_java_compatibility(server, config);
  return {};
}

std::expected<ServerInstance, std::string> start_server(const AppHandle& app, AppState& state, std::string_view id) {
  Claim turn = state.power_turns.take(std::string(id));
  return start_server_in_turn(app, state, id, turn);
}

std::expected<ServerInstance, std::string> start_server_in_turn(const AppHandle& app, AppState& state,
                                                                std::string_view id, const Claim&) {
  // A backup of the server copies its files, a restore or an import swaps them: the start waits for
  // it, and holds the job until its process is in the table, so that a backup asked for meanwhile
  // is refused rather than copying a world the server has begun to write.
  Claim copies = state.backup_jobs.take(std::string(id));
  // Held to the end, so two starts never interleave and no update phase change overlaps one.
  auto gate = state.update_gate.lock();
  if (state.update_phase.load() != static_cast<std::uint8_t>(UpdatePhase::Idle)) {
    return std::unexpected(std::string(kUpdateInProgress));
  }
  {
    auto servers = lock_servers(state);
    if (servers->contains(std::string(id))) return set_status_and_notify(app, id, ServerStatus::running);
  }

  ServerInstance server = TRY(storage::find_server_by_id(id));
  fs::path folder = server.path;
  // Every look and write of the start is taken beneath the folder held here.
  std::optional<platform::FolderHandle> found = TRY(storage::hold_folder_if_present(folder));
  if (!found) return std::unexpected(std::string(kNothingToLaunch));
  platform::FolderHandle held = std::move(*found);
  bool startable = false;
  for (std::string_view marker : kLaunchMarkers) {
    startable = startable || TRY(stands(held, marker));
  }
  if (!startable) return std::unexpected(std::string(kNothingToLaunch));
  RuntimeConfig config = TRY(read_runtime_config_or_defaults(server, held));
  const std::uint16_t port = TRY(settle_start_port(server, config.jarName));
  ProcessCommand command = TRY(choose_launch(server, config, held));

  platform::SpawnRequest request{command.program, command.arguments, folder, command.environment, command.script};
  std::optional<std::string> log_refused;
  const std::shared_ptr<const ConsoleLog> log = start_console_log(std::move(held), log_refused);
  append_console_line(app, id, *log, kStartNotice);
  // Told once, at the start: the console shows every line, the log keeps none.
  if (log_refused) append_console_line(app, id, *log, *log_refused);
  auto spawned = platform::spawn_process(request);
  if (!spawned) return std::unexpected(spawn_error_text(common::error_text(spawned.error())));
  auto& child = *spawned->process;
  auto streams = std::make_shared<ConsoleStreams>(2);
  auto marks = std::make_shared<ConsoleMarks>();
  marks->log = log;

  if (auto reader = spawn_console_reader(app, std::string(id), log, std::move(spawned->output), streams, marks);
      !reader) {
    return std::unexpected(abandon_start(child, reader.error()));
  }
  if (auto reader = spawn_console_reader(app, std::string(id), log, std::move(spawned->error), streams, marks);
      !reader) {
    return std::unexpected(abandon_start(child, reader.error()));
  }
  {
    auto servers = lock_servers(state);
    servers->insert_or_assign(std::string(id),
                              RunningServer{spawned->process, std::move(spawned->input), nullptr, std::move(marks), port});
  }
  if (auto watcher = spawn_process_watcher(app, std::string(id), log, spawned->process, streams); !watcher) {
    lock_servers(state)->erase(std::string(id));
    return std::unexpected(abandon_start(child, watcher.error()));
  }
  return set_status_and_notify(app, id, ServerStatus::running);
}

}  // namespace server
