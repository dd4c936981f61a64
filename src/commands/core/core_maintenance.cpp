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
#include "commands/storage/beneath.h"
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
using storage::FolderHandle;
namespace {

using Json = nlohmann::json;

constexpr std::string_view kJarBackupKind = "jars";
constexpr std::string_view kJarBackups = "backups/jars";
constexpr std::string_view kNotManagedText = "이 코어는 Quellorin 자동 관리 대상이 아니므로 업데이트할 수 없습니다.";
constexpr std::string_view kNotTargetText = "이 코어는 Quellorin 자동 업데이트 대상이 아닙니다.";
constexpr std::string_view kNoStableLoaderText = "안정 Fabric Loader 버전을 찾지 못했습니다.";
constexpr const char* kSpecialKept = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: {}";
// A restore or rollback copies into this file first, so that "server.jar" only ever changes by a
// rename of a whole file.
constexpr std::string_view kPutBackTempName = ".server.jar.quellorin-restore";
// The highest number a same-second "jar" backup folder takes.
constexpr unsigned kMaxJarBackupNumber = 9999;

// Copies the regular file `name` of `source` (a link there is refused, never read through) beside
// "server.jar" and renames the copy over it, once the server is found not running under the lock.
// A failed copy leaves "server.jar" as it was and no temporary file.
std::expected<void, std::string> put_back_jar(AppState& state, const ServerInstance& server, const FolderHandle& folder,
                                              const FolderHandle& source, const fs::path& name) {
  // Left by an interrupted put-back.
  if (std::error_code ec = folder.remove(kPutBackTempName); ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(storage::step_error_text(ec, folder.path_of(kPutBackTempName)));
  }
  if (auto copied = storage::copy_file(source, name, folder, kPutBackTempName); !copied) {
    (void)folder.remove(kPutBackTempName);
    return copied;
  }
  return swap_in_jar(state, server.id, folder, kPutBackTempName, kServerJarName, kRunningJarText);
}

// A new folder "jar-{stamp}" in "backups/jars" (a same-second one gets "({n})" after the stamp,
// so an earlier backup is never reused); its name.
std::expected<std::string, std::string> new_jar_backup_folder(const FolderHandle& jars) {
  const std::string stamp = storage::timestamp_text();
  for (unsigned n = 0; n <= kMaxJarBackupNumber; ++n) {
    std::string candidate = n == 0 ? fmt::format("jar-{}", stamp) : fmt::format("jar-{}({})", stamp, n);
    const platform::ItemInfo there = TRY(storage::item_info(jars, candidate));
    if (there.type != platform::ItemType::none) continue;
    TRY(storage::make_folder(jars, candidate));
    return candidate;
  }
  return std::unexpected(fmt::format("백업 폴더 이름을 만들지 못했습니다: jar-{}", stamp));
}

// The JAR that a rollback replaces, kept as a "jar" backup, as it stands: a link is kept as the
// link, never read through. No "server.jar": nothing to keep. A failed copy leaves no backup
// folder behind.
std::expected<void, std::string> keep_replaced_jar(const FolderHandle& folder) {
  const platform::ItemInfo jar = TRY(storage::item_info(folder, kServerJarName));
  if (jar.type == platform::ItemType::none) return {};
  if (jar.type == platform::ItemType::folder) {
    return std::unexpected(common::error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  const FolderHandle jars = TRY(storage::make_folder(folder, kJarBackups));
  const std::string backup = TRY(new_jar_backup_folder(jars));
  const FolderHandle held_backup = TRY(storage::open_folder(jars, backup));
  if (auto copied = storage::copy_item(folder, kServerJarName, held_backup, kServerJarName); !copied) {
    (void)storage::remove_tree(jars, backup);
    return std::unexpected(copied.error());
  }
  return {};
}

// After a rollback the build in place is unknown: a recorded build becomes null, so the update
// check offers the newest one. A missing or unreadable description is left as it is.
std::expected<void, std::string> forget_recorded_build(const ServerInstance& server) {
  auto folder = storage::hold_folder(server.path);
  if (!folder) return {};
  auto metadata = read_core_metadata(*folder);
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

std::expected<std::optional<std::string>, std::string> newest_kept_jar(const FolderHandle& jars) {
  auto listing = jars.list();
  if (!listing) return std::nullopt;
  std::optional<platform::ListedItem> chosen;
  std::int64_t chosen_time = 0;
  for (const platform::ListedItem& entry : *listing) {
    if (entry.type == platform::ItemType::folder) continue;
    // The entry's own time: a link is judged as itself, never by what it leads to.
    auto info = jars.info(entry.name);
    if (!info || info->type == platform::ItemType::none || info->type == platform::ItemType::folder) continue;
    if (!chosen || info->modified_ns >= chosen_time) {
      chosen = platform::ListedItem{entry.name, info->type};
      chosen_time = info->modified_ns;
    }
  }
  if (!chosen) return std::nullopt;
  const std::string shown = storage::path_text(jars.path_of(chosen->name));
  if (chosen->type == platform::ItemType::link) return std::unexpected(fmt::format(storage::kLinkRefused, shown));
  if (chosen->type != platform::ItemType::file) return std::unexpected(fmt::format(kSpecialKept, shown));
  return std::move(chosen->name);
}

std::expected<Claim, std::string> claim_core_job(AppState& state, std::string server_id) {
  return state.core_jobs.try_take(std::move(server_id), kCoreJobBusyText);
}

std::expected<void, std::string> replace_core_jar(const AppHandle& app, const ServerInstance& server) {
  Claim job = TRY(claim_core_job(app.state(), server.id));
  std::optional<FolderHandle> folder = TRY(storage::hold_folder_if_present(server.path));
  std::optional<fs::path> kept;
  if (folder) kept = TRY(storage::backup_existing_file(*folder, kServerJarName, kJarBackupKind));
  auto installed = install_core_jar(app, server);
  if (installed) return {};
  const std::string& error = installed.error();
  // The download refused its swap: "server.jar" was never touched.
  if (error.starts_with(kDownloadCancelledText)) return std::unexpected(error);
  if (!kept) return std::unexpected(error);
  auto restored = [&]() -> std::expected<void, std::string> {
    const FolderHandle jars = TRY(storage::open_folder(*folder, kJarBackups));
    return put_back_jar(app.state(), server, *folder, jars, kept->filename());
  }();
  if (!restored) {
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
  CoreMetadata metadata = TRY(read_core_metadata(TRY(storage::hold_folder(server.path))));
  TRY(require_managed_core(server.core, metadata));
  return replace_core_jar(app, server);
}

std::expected<CoreUpdateCheck, std::string> check_core_update(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  CoreMetadata metadata = TRY(read_core_metadata(TRY(storage::hold_folder(server.path))));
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
  const FolderHandle folder = TRY(storage::hold_folder(server.path));
  // "backups/jars" as a link (to the downloads, say) is refused: nothing is put back from there
  // and nothing is written there.
  const platform::ItemInfo holder = TRY(storage::item_info(folder, kJarBackups));
  if (holder.type != platform::ItemType::folder && holder.type != platform::ItemType::link) {
    return std::unexpected(std::string(kNoKeptJarText));
  }
  const FolderHandle jars = TRY(storage::open_folder(folder, kJarBackups));
  // Folders are passed over, so the "jar" backup folders made below are never put back here.
  const std::optional<std::string> chosen = TRY(newest_kept_jar(jars));
  if (!chosen) return std::unexpected(std::string(kNoKeptJarText));
  TRY(keep_replaced_jar(folder));
  TRY(put_back_jar(state, server, folder, jars, *chosen));
  return forget_recorded_build(server);
}

}  // namespace core
