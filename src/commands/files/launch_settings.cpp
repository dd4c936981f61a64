#include "commands/files/launch_settings.h"

#include <fmt/format.h>

#include <algorithm>

#include <vector>

#include "commands/server/java.h"
#include "commands/server/launch_command.h"
#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_port.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "json/record.h"
#include "platform/launcher_script.h"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kMinRamMb = 512;
constexpr std::uint32_t kMaxRamMb = 131072;
constexpr std::string_view kAcceptedEncodings[] = {"UTF-8", "CP949", "MS949"};
// Refused in a Java path as sent: it is written between double quotes into "start.bat".
constexpr std::string_view kJavaPathRefused = "\n\r\"";
// Line breaks, and what chains or redirects commands in "start.bat".
constexpr std::string_view kExtraArgsRefused = "\n\r&|<>";
constexpr fs::perms kLauncherPermissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec;

std::string text_or(std::string_view text, std::string_view fallback) {
  std::string_view trimmed = common::trim(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// The Windows script keeps the extra arguments as one piece and always names an encoding; the
// process that a start runs splits them and leaves a blank encoding out.
std::string start_bat_text(const RuntimeConfig& config) {
  const std::string extra(common::trim(config.extraArgs));
  const std::string java_line = fmt::format(
      "\"{0}\" -Xms{1}M -Xmx{1}M{2} -Dfile.encoding={3}{4} -jar \"{5}\"{6}",
      java_program(config), config.ramMb, config.preTouchMemory ? " -XX:+AlwaysPreTouch" : "",
      text_or(config.encoding, "UTF-8"), extra.empty() ? "" : " " + extra, config.jarName,
      config.nogui ? " nogui" : "");
  return fmt::format("@echo off\r\ncd /d \"%~dp0\"\r\n{}\r\npause\r\n", java_line);
}

// The program and its arguments as one list of words.
std::vector<std::string> command_words(const ProcessCommand& command) {
  std::vector<std::string> words{command.program};
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  return words;
}

// A "runtime.json" that no longer reads as settings (cut short by a crash, edited by hand) holds
// the user's JVM options: it is set aside under a name of its own before the new one is written.
// Whatever stands at the name that is not such a file (a link, a FIFO, one past the bound) is set
// aside as well, never read: the new file is written in its place.
std::expected<void, std::string> set_aside_damaged_settings(const platform::FolderHandle& server) {
  if (TRY(storage::item_info(server, kRuntimeConfigFileName)).type == platform::ItemType::none) return {};
  const auto text = storage::read_managed_file(server, kRuntimeConfigFileName, stored_file::kRecordReadLimit);
  if (text && *text && utf8::valid(**text) && json::from_text<RuntimeConfig>(**text)) return {};
  const std::string aside = fmt::format("runtime.invalid-{}.json", storage::make_timestamped_id("save"));
  if (std::error_code ec = server.rename(kRuntimeConfigFileName, server, aside, platform::RenameMode::no_replace)) {
    return std::unexpected(fmt::format("손상된 runtime.json을 보존하지 못했습니다: {}", common::error_text(ec)));
  }
  return {};
}

bool contains_any(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

// Checks 1 to 6 of a save, in their order; the first failure is the answer.
std::expected<RuntimeConfig, std::string> checked_settings(RuntimeConfig config) {
  config.jarName = TRY(storage::require_jar_file_name(config.jarName));
  TRY(check_memory_and_port(config.ramMb, config.port));
  if (std::ranges::find(kAcceptedEncodings, config.encoding) == std::end(kAcceptedEncodings)) {
    return std::unexpected(std::string(kUnsupportedEncodingText));
  }
  if (config.javaPath) {
    if (contains_any(*config.javaPath, kJavaPathRefused)) return std::unexpected(std::string(kJavaPathCharactersText));
    const std::string java(common::trim(*config.javaPath));
    if (!java.empty() && !server::probe_java(java)) {
      return std::unexpected(fmt::format(kJavaProbeFailedText, java));
    }
  }
  if (contains_any(config.extraArgs, kExtraArgsRefused)) return std::unexpected(std::string(kExtraArgsCharactersText));
  return config;
}

// Java path (trimmed, none when blank), memory and port into every record with the id, as one
// load-change-save under the registry lock; gives the first of them.
std::expected<ServerInstance, std::string> store_in_records(std::string_view server_id, const RuntimeConfig& config) {
  auto registry = storage::lock_registry();
  auto servers = TRY(storage::load_servers());
  std::optional<std::string> java;
  if (config.javaPath && !common::is_blank(*config.javaPath)) java = std::string(common::trim(*config.javaPath));
  std::optional<ServerInstance> first;
  for (auto& server : servers) {
    if (server.id != server_id) continue;
    server.javaPath = java;
    server.ramMb = config.ramMb;
    server.port = config.port;
    if (!first) first = server;
  }
  if (!first) return std::unexpected(std::string(storage::kServerNotFound));
  TRY(storage::save_servers(servers));
  return *first;
}

}  // namespace

std::expected<void, std::string> check_memory_and_port(std::uint32_t ram_mb, std::uint16_t port) {
  if (ram_mb < kMinRamMb || ram_mb > kMaxRamMb) return std::unexpected(std::string(kMemoryRangeText));
  if (port == 0) return std::unexpected(std::string(kPortRangeText));
  return {};
}

std::expected<RuntimeConfig, std::string> read_runtime_config(std::string_view server_id) {
  const ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::optional<platform::FolderHandle> folder = TRY(storage::hold_folder_if_present(server.path));
  if (!folder) return default_runtime_config(server);
  RuntimeConfig config = TRY(read_runtime_config_or_defaults(server, *folder));
  // The port shown is the one the server will bind, as the server list shows it, also when
  // server.properties was changed outside the program.
  if (auto entry = storage::read_server_port_entry(*folder, server.core); entry && *entry && (*entry)->port) {
    config.port = *(*entry)->port;
  }
  return config;
}

std::expected<RuntimeConfig, std::string> save_runtime_config(std::string_view server_id, RuntimeConfig config) {
  config = TRY(checked_settings(std::move(config)));
  // A proxy has no server.properties for the page to save the port into beside these settings:
  // its port goes into its own file first, where the proxy reads it.
  if (const ServerInstance found = TRY(storage::find_server_by_id(server_id)); is_proxy(core_row(found.core))) {
    TRY(storage::save_server_port(TRY(storage::hold_folder(found.path)), found.core, config.port, config.jarName));
  }
  const ServerInstance server = TRY(store_in_records(server_id, config));
  const platform::FolderHandle folder = TRY(storage::hold_folder(server.path));
  TRY(write_runtime_config(folder, config));
  TRY(write_start_script(folder, config));
  return config;
}

std::expected<void, std::string> write_start_script(const platform::FolderHandle& server, const RuntimeConfig& config) {
  TRY(storage::replace_server_file(server, std::string(kStartScriptName), start_bat_text(config)));
  storage::ReplaceOptions executable;
  executable.permissions = kLauncherPermissions;
  return storage::replace_server_file(server, std::string(platform::kLauncherScriptName),
                                      platform::launcher_script_text(command_words(build_java_command(config))),
                                      executable);
}

std::expected<void, std::string> write_start_script(const fs::path& server_folder, const RuntimeConfig& config) {
  return write_start_script(TRY(storage::hold_folder(server_folder)), config);
}

std::expected<void, std::string> write_runtime_config(const platform::FolderHandle& server, const RuntimeConfig& config) {
  TRY(set_aside_damaged_settings(server));
  return storage::replace_server_file(server, std::string(kRuntimeConfigFileName), json::to_pretty(config));
}

std::expected<void, std::string> write_runtime_config(const fs::path& server_folder, const RuntimeConfig& config) {
  return write_runtime_config(TRY(storage::hold_folder(server_folder)), config);
}

}  // namespace files
