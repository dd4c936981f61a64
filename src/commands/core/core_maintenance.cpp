#include "commands/core/core_maintenance.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "commands/core/core_download.h"
#include "commands/core/core_http.h"
#include "commands/core/core_install.h"
#include "commands/core/new_server_files.h"
#include "commands/models/app_state.h"
#include "commands/server/status.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_records.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/writer.h"

const json::Kind& CoreUpdateCheck::json_kind() {
  static const json::RecordDesc desc("CoreUpdateCheck", {
      json::field<&CoreUpdateCheck::available>("available"),
      json::field<&CoreUpdateCheck::current>("current", json::Optional),
      json::field<&CoreUpdateCheck::latest>("latest", json::Optional),
      json::field<&CoreUpdateCheck::message>("message"),
  });
  return desc.kind;
}

namespace core {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::json;

constexpr std::string_view kJarBackupKind = "jars";
constexpr std::string_view kNotManagedText = "이 코어는 Quellorin 자동 관리 대상이 아니므로 업데이트할 수 없습니다.";
constexpr std::string_view kNotTargetText = "이 코어는 Quellorin 자동 업데이트 대상이 아닙니다.";
constexpr std::string_view kNoStableLoaderText = "안정 Fabric Loader 버전을 찾지 못했습니다.";
// A restore or rollback copies into this file first, so that "server.jar" only ever changes by a
// rename of a whole file.
constexpr std::string_view kPutBackTempName = ".server.jar.quellorin-restore";
// The highest number a same-second "jar" backup folder takes.
constexpr unsigned kMaxJarBackupNumber = 9999;

// Copies `source` beside "server.jar" and renames the copy over it, once the server is found not
// running under the lock. A failed copy leaves "server.jar" as it was and no temporary file.
std::expected<void, std::string> put_back_jar(AppState& state, const ServerInstance& server, const fs::path& source) {
  const fs::path folder(server.path);
  const fs::path temp = folder / kPutBackTempName;
  std::error_code ec;
  if (storage::exists_not_following_links(temp)) {
    fs::remove(temp, ec);  // left by an interrupted put-back
    if (ec) return std::unexpected(common::error_text(ec));
  }
  if (auto copied = storage::copy_file_replacing(source, temp); !copied) {
    fs::remove(temp, ec);
    return copied;
  }
  return swap_in_jar(state, server.id, temp, folder / kServerJarName, kRunningJarText);
}

// A new folder "jar-{stamp}" in "backups/jars" (a same-second one gets "({n})" after the stamp,
// so an earlier backup is never reused).
std::expected<fs::path, std::string> new_jar_backup_folder(const fs::path& jars) {
  const std::string stamp = storage::timestamp_text();
  for (unsigned n = 0; n <= kMaxJarBackupNumber; ++n) {
    fs::path candidate = jars / (n == 0 ? fmt::format("jar-{}", stamp) : fmt::format("jar-{}({})", stamp, n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec && ec != std::errc::file_exists) return std::unexpected(common::error_text(ec));
  }
  return std::unexpected(fmt::format("백업 폴더 이름을 만들지 못했습니다: jar-{}", stamp));
}

// The JAR that a rollback replaces, kept as a "jar" backup. No "server.jar": nothing to keep. A
// failed copy leaves no backup folder behind.
std::expected<void, std::string> keep_replaced_jar(const fs::path& folder) {
  const fs::path jar = folder / kServerJarName;
  if (!storage::exists_not_following_links(jar)) return {};
  const fs::path jars = folder / "backups" / kJarBackupKind;
  std::error_code ec;
  fs::create_directories(jars, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  const fs::path backup = TRY(new_jar_backup_folder(jars));
  if (auto copied = storage::copy_file_replacing(jar, backup / kServerJarName); !copied) {
    fs::remove_all(backup, ec);
    return copied;
  }
  return {};
}

// After a rollback the build in place is unknown: a recorded build becomes null, so the update
// check offers the newest one. A missing or unreadable description is left as it is.
std::expected<void, std::string> forget_recorded_build(const ServerInstance& server) {
  auto metadata = read_core_metadata(server);
  if (!metadata || !metadata->build || metadata->build->is_null()) return {};
  metadata->build.reset();
  if (auto written = write_core_metadata(server, *metadata); !written) {
    return std::unexpected(fmt::format("server.jar는 되돌렸지만 core.json을 갱신하지 못했습니다: {}", written.error()));
  }
  return {};
}

std::expected<std::string, std::string> newest_build(platform::HttpClient& client, std::string_view core,
                                                     const std::string& minecraft_version) {
  const BuildService service = core_row(core).builds;
  if (service == BuildService::PaperMc) {
    PaperBuild build = TRY(latest_paper_build(client, core, minecraft_version));
    return std::to_string(build.id);
  }
  TRY(storage::require_plain_version(minecraft_version));
  if (service == BuildService::Purpur) {
    Json reply = TRY(get_json(
        client, fmt::format("{}/v2/purpur/{}/latest", service_url(CoreService::Purpur), minecraft_version), "purpur"));
    return json_value_text(json::member_or_null(reply, "build"));
  }
  Json loaders = TRY(get_json(
      client, fmt::format("{}/v2/versions/loader/{}", service_url(CoreService::FabricMeta), minecraft_version),
      "fabric"));
  if (auto loader = choose_fabric_loader(loaders, std::nullopt, minecraft_version)) return *loader;
  return std::unexpected(std::string(kNoStableLoaderText));
}

}  // namespace

bool is_update_target(std::string_view core) {
  // The update serves exactly the cores whose builds the program downloads itself.
  return core_row(core).provision == JarProvision::AutomaticDownload;
}

std::expected<void, std::string> require_managed_core(std::string_view record_core, const CoreMetadata& metadata) {
  if (!metadata.managedByQuellorin || metadata.core != record_core || !is_update_target(metadata.core)) {
    return std::unexpected(std::string(kNotManagedText));
  }
  return {};
}

std::optional<fs::path> newest_file_in_dir(const fs::path& folder) {
  std::optional<fs::path> chosen;
  fs::file_time_type chosen_time;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->status(entry_ec)) || entry_ec) continue;
    fs::file_time_type time = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) continue;
    if (!chosen || time >= chosen_time) {
      chosen = it->path();
      chosen_time = time;
    }
  }
  return chosen;
}

std::expected<Claim, std::string> claim_core_job(AppState& state, std::string server_id) {
  return state.core_jobs.try_take(std::move(server_id), kCoreJobBusyText);
}

std::expected<void, std::string> replace_core_jar(const AppHandle& app, const ServerInstance& server) {
  Claim job = TRY(claim_core_job(app.state(), server.id));
  const std::optional<fs::path> kept = TRY(storage::backup_existing_file(server.path, kServerJarName, kJarBackupKind));
  auto installed = install_core_jar(app, server);
  if (installed) return {};
  const std::string& error = installed.error();
  // The download refused its swap: "server.jar" was never touched.
  if (error.starts_with(kDownloadCancelledText)) return std::unexpected(error);
  if (!kept) return std::unexpected(error);
  if (auto restored = put_back_jar(app.state(), server, *kept); !restored) {
    return std::unexpected(
        fmt::format("코어 다운로드 실패 후 이전 JAR 복원에도 실패했습니다: {} / {}", error, restored.error()));
  }
  return std::unexpected(fmt::format("코어 다운로드 실패로 이전 JAR를 복원했습니다: {}", error));
}

std::expected<void, std::string> download_core(const AppHandle& app, std::string_view server_id) {
  TRY(server::refuse_while_running(app.state(), server_id, kRunningJarText));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  return replace_core_jar(app, server);
}

std::expected<void, std::string> update_core(const AppHandle& app, std::string_view server_id) {
  TRY(server::refuse_while_running(app.state(), server_id, kRunningJarText));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  CoreMetadata metadata = TRY(read_core_metadata(server));
  TRY(require_managed_core(server.core, metadata));
  return replace_core_jar(app, server);
}

std::expected<CoreUpdateCheck, std::string> check_core_update(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  CoreMetadata metadata = TRY(read_core_metadata(server));
  const Json recorded = metadata.build ? metadata.build->get() : Json();
  if (!metadata.managedByQuellorin || !is_update_target(metadata.core)) {
    CoreUpdateCheck reply;
    // Here the recorded value is shown in its JSON form, a text with its quotation marks.
    if (!recorded.is_null()) reply.current = json::write_compact(recorded);
    reply.message = kNotTargetText;
    return reply;
  }
  auto client = TRY(core_http_client());
  const std::string latest = TRY(newest_build(client, metadata.core, metadata.minecraftVersion));
  CoreUpdateCheck reply;
  if (!recorded.is_null()) reply.current = json_value_text(recorded);
  reply.available = !reply.current || *reply.current != latest;
  reply.message = reply.available ? fmt::format("새 빌드가 있습니다: {}", latest) : std::string("최신 빌드입니다.");
  reply.latest = latest;
  return reply;
}

std::expected<void, std::string> rollback_core(AppState& state, std::string_view server_id) {
  TRY(server::refuse_while_running(state, server_id, kRunningJarText));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  Claim job = TRY(claim_core_job(state, server.id));
  const fs::path folder(server.path);
  // Only regular files are chosen, so the "jar" backup folders made below are never put back here.
  const std::optional<fs::path> chosen = newest_file_in_dir(folder / "backups" / kJarBackupKind);
  if (!chosen) return std::unexpected(std::string(kNoKeptJarText));
  TRY(keep_replaced_jar(folder));
  TRY(put_back_jar(state, server, *chosen));
  return forget_recorded_build(server);
}

}  // namespace core
