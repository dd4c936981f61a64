#pragma once

// Looking after an installed core: asking its project for a newer build, fetching the core again
// with the replaced JAR kept in "backups/jars", and putting a kept JAR back. A server that runs
// never has its JAR changed, no "server.jar" is ever half-written (every change is a finished file
// renamed over it under the running-process lock), and core work on one server never overlaps.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/models/app_handle.h"
#include "commands/models/core_types.h"
#include "commands/models/claims.h"
#include "commands/models/server_instance.h"
#include "json/record.h"
#include "platform/folder_handle.h"

struct AppState;

// The reply of `check_core_update`.
struct CoreUpdateCheck {
  bool available = false;
  std::optional<std::string> current;
  std::optional<std::string> latest;
  std::string message;

  static const json::Kind& json_kind();
};

namespace core {

inline constexpr std::string_view kRunningJarText = "서버 실행 중에는 server.jar를 교체할 수 없습니다.";
inline constexpr std::string_view kNoKeptJarText = "백업된 server.jar가 없습니다.";
inline constexpr std::string_view kCoreJobBusyText =
    "이 서버의 코어 작업이 이미 진행 중입니다. 끝난 뒤 다시 시도하세요.";

// The cores whose builds the program follows itself: paper, folia, velocity, purpur, fabric.
bool is_update_target(std::string_view core);

// The core description must be the program's own, of the record's core, and an update target.
std::expected<void, std::string> require_managed_core(std::string_view record_core, const CoreMetadata& metadata);

// The name of the newest kept JAR in the held "backups/jars": of its entries but folders, the one
// with the latest last-modified time of its own (of equal times the one listed last); nothing when
// the folder cannot be listed or holds none. A link or a FIFO, socket or device chosen so is
// refused with a text naming it: it is never put back as "server.jar".
std::expected<std::optional<std::string>, std::string> newest_kept_jar(const platform::FolderHandle& jars);

// Holds core work on one server for as long as it lives; a second claim for the same server is
// refused with `kCoreJobBusyText`.
std::expected<Claim, std::string> claim_core_job(AppState& state, std::string server_id);

// Copies the server's "server.jar" into "backups/jars", installs its core again (by the record's
// `core` and `minecraftVersion`) and, when that fails, puts the copy back. The caller has found the
// server not running just before. The copy stays in every case.
std::expected<void, std::string> replace_core_jar(const AppHandle& app, const ServerInstance& server);

// The commands. Each takes the server's id.
std::expected<void, std::string> download_core(const AppHandle& app, std::string_view server_id);
std::expected<void, std::string> update_core(const AppHandle& app, std::string_view server_id);
// Changes nothing and answers also for a running server.
std::expected<CoreUpdateCheck, std::string> check_core_update(std::string_view server_id);
// Puts back the newest kept copy; the JAR it replaces is kept first as a "jar" backup.
std::expected<void, std::string> rollback_core(AppState& state, std::string_view server_id);

}  // namespace core
