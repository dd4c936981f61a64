#pragma once

// The one-click fixes that go with the log diagnosis: each acts on one server's folder and answers
// one sentence for the user. The caller names the fix by its key.

#include <expected>
#include <string>
#include <string_view>

#include "commands/models/app_handle.h"
#include "commands/server/java.h"

namespace fixes {

inline constexpr std::string_view kUnknownFixText = "지원하지 않는 자동 해결 작업입니다.";
inline constexpr std::string_view kRunningRedownloadText = "서버 실행 중에는 server.jar를 다시 다운로드할 수 없습니다.";

// The server is looked up first, then the key ("accept_eula", "detect_java", "change_port",
// "create_mods", "create_plugins", "recommend_ram", "open_properties", "redownload_core"; compared
// exactly). `java_places` is where "detect_java" looks.
std::expected<std::string, std::string> apply_diagnostic_fix(
    const AppHandle& app, std::string_view server_id, std::string_view fix,
    const server::JavaSearchPlaces& java_places = server::JavaSearchPlaces::system_places());

}  // namespace fixes
