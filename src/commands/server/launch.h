#pragma once

// Starting a managed server: the Java process (or the folder's launcher script) with piped
// standard streams in its own process group, its console captured, a watcher on its end, and its
// status saved as "running".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"

namespace server {

inline constexpr std::string_view kNothingToLaunch = "실행할 server.jar 또는 실행 스크립트가 없습니다.";
inline constexpr std::string_view kStartNotice =
    "Quellorin: 서버를 백그라운드에서 시작합니다. 창을 따로 띄우지 않고 이 콘솔에 로그를 표시합니다.";

// Waits for the server's turn in `power_turns` (a stop or restart of it under way ends first).
std::expected<ServerInstance, std::string> start_server(const AppHandle& app, AppState& state, std::string_view id);
// The start for a caller that holds the server's turn already (a restart).
std::expected<ServerInstance, std::string> start_server_in_turn(const AppHandle& app, AppState& state,
                                                                std::string_view id, const Claim& turn);

// Nothing when the chosen Java fits the server's Minecraft version, else the refusal.
std::expected<void, std::string> check_java_compatibility(const ServerInstance& server, const RuntimeConfig& config);
// The same for a launcher script, which only Forge and NeoForge servers have Java checked for.
std::expected<void, std::string> check_script_java(const ServerInstance& server, const RuntimeConfig& config);

// "서버 실행에 실패했습니다: {}".
std::string spawn_error_text(std::string_view error);

common::Poisonable<std::unordered_map<std::string, RunningServer>>::Guard lock_servers(AppState& state);

}  // namespace server
