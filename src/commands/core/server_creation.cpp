#include "commands/core/server_creation.h"

#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <vector>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_install.h"
#include "commands/core/external_jar.h"
#include "commands/core/jar_upload.h"
#include "commands/core/new_server_files.h"
#include "commands/files/launch_settings.h"
#include "commands/models/core_types.h"
#include "commands/models/runtime_config.h"
#include "commands/mods/installed_mods.h"
#include "commands/mods/recommended_mods.h"
#include "commands/server/java.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/timestamps.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"

namespace core {
namespace fs = std::filesystem;
namespace {

// The folder a path names, for comparing two records' folders: symbolic links of the existing
// part resolved, "." and ".." folded, no separator at the end.
fs::path folder_identity(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) out = fs::absolute(folder, ec);
  out = out.lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

std::expected<void, std::string> check_folder_unused(const fs::path& folder, const std::vector<ServerInstance>& servers) {
  const fs::path wanted = folder_identity(folder);
  for (const auto& other : servers) {
    if (folder_identity(other.path) == wanted) return std::unexpected(std::string(kFolderInUseText));
  }
  return {};
}

RuntimeConfig new_runtime_config(const CreateServerRequest& request, const std::optional<std::string>& java) {
  RuntimeConfig config;
  config.javaPath = java;
  config.ramMb = request.ramMb;
  config.port = request.port;
  config.encoding = "UTF-8";
  config.jarName = std::string(kServerJarName);
  config.nogui = true;
  config.extraArgs = "";
  config.preTouchMemory = true;
  return config;
}

std::expected<void, std::string> write_base_files(const fs::path& folder, const CreateServerRequest& request,
                                                  const RuntimeConfig& config) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  TRY(storage::ensure_server_folders(folder, request.core));
  TRY(write_new_server_properties(folder, request.port));
  TRY(write_eula_file(folder));
  TRY(files::write_runtime_config(folder, config));
  TRY(files::write_start_script(folder, config));
  return {};
}

ServerInstance new_server_record(std::string id, const std::string& name, const fs::path& folder,
                                 const CreateServerRequest& request, const std::optional<std::string>& java) {
  ServerInstance server;
  server.id = std::move(id);
  server.name = name;
  server.path = folder.string();
  server.minecraftVersion = request.minecraftVersion;
  server.core = request.core;
  server.coreDisplayName = std::string(core_display_name(request.core));
  server.ramMb = request.ramMb;
  server.port = request.port;
  server.status = std::string(ServerStatus::stopped);
  server.javaPath = java;
  server.createdAt = storage::now_rfc3339();
  server.lastStartedAt = std::nullopt;
  server.autoUpdate = false;
  server.updateNotifications = true;
  return server;
}

std::expected<std::string, std::string> checked_fabric_loader(const std::string& version) {
  std::string trimmed(common::trim(version));
  if (!storage::is_plain_version(trimmed))
    return std::unexpected(std::string("모드팩의 Fabric Loader 버전 형식이 올바르지 않습니다."));
  return trimmed;
}

std::expected<void, std::string> install_core(const AppHandle& app, const ServerInstance& server,
                                              const CreateServerRequest& request) {
  const CoreRow& row = core_row(request.core);
  switch (row.provision) {
    case JarProvision::UserJar:
      if (request.externalJarBytes)
        return install_external_jar_bytes(server, request.externalJarFileName.value_or(std::string(kServerJarName)),
                                          *request.externalJarBytes);
      if (request.externalJarPath) return install_external_jar_path(server, *request.externalJarPath);
      return std::unexpected(std::string("외부 코어 JAR 경로가 필요합니다."));
    case JarProvision::Installer:
      return write_installer_core_metadata(server);
    case JarProvision::AutomaticDownload:
    case JarProvision::Refused:
      break;
  }
  // A modpack names the exact Fabric loader its server needs.
  if (row.family == CoreFamily::Fabric && request.coreVersion) {
    auto loader = TRY(checked_fabric_loader(*request.coreVersion));
    return resolve_fabric_server_jar(app, server, loader);
  }
  return install_core_jar(app, server);
}

// One creation at a time: each chooses its name and folder from the registry and the disk, and
// the record only enters the registry at the very end.
std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::string> pick_java_among(std::span<const JavaInstallation> installations,
                                           std::uint32_t required_major) {
  // The required major; without one, the lowest newer major the launch check still accepts (a new
  // Paper 1.21.4 server otherwise got no Java and fell back to an older one on PATH).
  std::optional<std::uint32_t> major;
  const std::optional<std::uint32_t> newest = server::newest_allowed_java_major(required_major);
  for (const auto& candidate : installations) {
    const std::uint32_t found = candidate.majorVersion;
    if (found == required_major) {
      major = found;
      break;
    }
    if (found > required_major && (!newest || found <= *newest) && (!major || found < *major)) major = found;
  }
  if (!major) return std::nullopt;
  // The first of the best rank: a real installation before a shim, then the shorter path.
  const JavaInstallation* chosen = nullptr;
  server::JavaCandidateRank best;
  for (const auto& candidate : installations) {
    if (candidate.majorVersion != *major) continue;
    auto rank = server::java_candidate_rank(candidate);
    if (chosen == nullptr || rank < best) {
      chosen = &candidate;
      best = rank;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  return chosen->path;
}

std::expected<fs::path, std::string> server_folder_from_request(std::string_view typed) {
  if (typed == "~" || typed.starts_with("~/")) {
    auto home = common::env_value("HOME");
    if (!home || home->empty()) return std::unexpected(std::string(kRelativeFolderText));
    return fs::path(*home) / fs::path(typed.substr(typed == "~" ? 1 : 2));
  }
  fs::path folder(typed);
  if (!folder.is_absolute()) return std::unexpected(std::string(kRelativeFolderText));
  return folder;
}

std::optional<std::string> pick_java_for_version(std::string_view minecraft_version) {
  auto installations = server::detect_java_versions();
  return pick_java_among(installations, server::required_java_major(minecraft_version));
}

namespace {

// The recommended mods failed, not the core: the text names the step and its service's reason,
// and how to make the server without them.
std::string recommended_mods_failure(std::string_view reason) {
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return fmt::format("추천 모드 설치에 실패해 서버를 만들지 않았습니다: {}. '기본 추천 모드 자동 설치'를 끄면 추천 모드 없이 만들 수 있습니다.",
                     reason);
}

// The recommended Fabric mods inside their transaction; the installed list is not used further.
// A failure's text is the whole reply.
std::expected<void, std::string> install_recommended(const ServerInstance& server) {
  auto transaction = mods::backup_mods_for_install(server.path);
  if (!transaction) return std::unexpected(recommended_mods_failure(transaction.error()));
  auto installed = mods::install_recommended_mods(server);
  if (installed) return {};
  // A restore that failed too says so in its own words: the mods folder is not as it was.
  if (auto restored = mods::restore_mods_folder(server.path, *transaction); !restored) {
    return std::unexpected(mods::failed_rollback_text(installed.error(), restored.error()));
  }
  return std::unexpected(recommended_mods_failure(installed.error()));
}

}  // namespace

std::expected<ServerInstance, std::string> create_server(const AppHandle& app, const CreateServerRequest& request) {
  // A JAR the page uploaded for this creation is the program's own file: gone once it ends.
  const UploadedJarRelease uploaded(request.externalJarPath);
  if (!request.eulaAccepted) return std::unexpected(std::string(kEulaRequiredText));
  // Refused before anything is written, with the launch settings' own texts; the files written
  // below would otherwise carry settings that no later save accepts.
  TRY(files::check_memory_and_port(request.ramMb, request.port));

  std::lock_guard one_at_a_time(creation_mutex());
  std::string name = storage::server_name_or_default(request.name);
  auto servers = TRY(storage::load_servers());

  fs::path folder;
  if (request.folderPath && !common::is_blank(*request.folderPath)) {
    name = storage::unique_server_name(name, servers);
    folder = TRY(server_folder_from_request(*request.folderPath));
    // Two records on one folder would share every file, and deleting one would take the other.
    TRY(check_folder_unused(folder, servers));
  } else {
    auto [chosen_name, chosen_folder] = TRY(storage::new_server_name_and_folder(name));
    name = std::move(chosen_name);
    folder = std::move(chosen_folder);
  }

  std::string id = storage::make_timestamped_id(name);
  std::error_code ec;
  const bool keep = fs::exists(folder, ec);
  const std::optional<std::string> java = pick_java_for_version(request.minecraftVersion);
  const RuntimeConfig config = new_runtime_config(request, java);

  if (auto written = write_base_files(folder, request, config); !written) {
    remove_failed_server_folder(folder, keep);
    return std::unexpected(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", written.error()));
  }

  const ServerInstance server = new_server_record(std::move(id), name, folder, request, java);
  if (auto installed = install_core(app, server, request); !installed) {
    remove_failed_server_folder(folder, keep);
    return std::unexpected(fmt::format("서버 코어 설치에 실패했습니다: {}", installed.error()));
  }
  const bool fabric = core_row(server.core).family == CoreFamily::Fabric;
  if (fabric && request.installRecommendedMods) {
    if (auto installed = install_recommended(server); !installed) {
      remove_failed_server_folder(folder, keep);
      return std::unexpected(installed.error());
    }
  }

  return storage::upsert_server(server);
}

}  // namespace core
