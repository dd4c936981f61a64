#include "commands/modpacks/modpack_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/core/server_creation.h"
#include "commands/market/market_target.h"
#include "commands/models/core_types.h"
#include "commands/modpacks/modpack_files.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/modpacks/modpack_index.h"
#include "commands/server/stopping.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "json/members.h"

namespace modpacks {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

bool is_sha512_text(std::string_view text) {
  return text.size() == 128 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Deletes the pack's download file whatever the road (errors ignored).
class ArchiveFile {
 public:
  explicit ArchiveFile(fs::path path) : path_(std::move(path)) {}
  ~ArchiveFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Steps 19 to 22, after the server exists.
std::expected<ModpackApplyOutcome, std::string> fill_new_server(const AppHandle& app, ModpackClient& client,
                                                                const CreateModpackServerRequest& request,
                                                                const std::string& project_id, const std::string& title,
                                                                const ModpackVersionChoice& choice,
                                                                const MrpackIndex& index, const ModpackLoader& loader,
                                                                const ServerInstance& server, const fs::path& archive) {
  if (index.files.size() > kModpackFileEntryLimit) {
    return std::unexpected(fmt::format("모드팩 파일 목록이 허용 개수({}개)를 초과합니다.", kModpackFileEntryLimit));
  }
  std::uint64_t declared_total = 0;
  for (const MrpackFile& file : index.files) {
    if (!file.fileSize) continue;
    if (*file.fileSize > std::numeric_limits<std::uint64_t>::max() - declared_total) {
      return std::unexpected("모드팩 파일 크기 합계를 계산할 수 없습니다.");
    }
    declared_total += *file.fileSize;
  }
  if (declared_total > kModpackDownloadTotalLimit) {
    return std::unexpected("모드팩의 전체 다운로드 크기가 안전 한도(4GB)를 초과합니다.");
  }
  auto sides = collect_mrpack_env_sides(index.files);
  if (!sides) return std::unexpected(sides.error());

  const fs::path folder(server.path);
  const fs::path staging = folder / fmt::format(".quellorin-modpack-staging-{}", storage::make_timestamped_id("pack"));
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(fmt::format("모드팩 임시 폴더를 만들지 못했습니다: {}", common::error_text(ec)));
  ModpackContext context{app, client, request.sourceServerId, project_id, title, server, choice, loader};
  auto outcome = apply_modpack_files(*sides, index, staging, archive, folder, context);
  (void)storage::remove_path_if_present(staging);
  return outcome;
}

}  // namespace

std::expected<void, std::string> download_modpack_archive(
    ModpackClient& client, std::string_view url, std::string_view sha512, std::optional<std::uint64_t> declared,
    const fs::path& destination, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  if (!is_sha512_text(sha512)) return std::unexpected(fmt::format("{} SHA-512 형식이 올바르지 않습니다.", label));
  auto pack_url = check_modpack_pack_url(url);
  if (!pack_url) return std::unexpected(pack_url.error());
  // The starting address is held to the final address's rules too, so that credentials in it
  // are never sent.
  auto start = check_modpack_file_url(pack_url->text);
  if (!start) return std::unexpected(start.error());

  StreamedDownload rules;
  rules.label = std::string(label);
  rules.limit = kModpackPackLimit;
  rules.too_large = fmt::format("{}이 허용 크기(1GB)를 초과합니다.", label);
  rules.declared = declared;
  rules.digests = {common::DigestKind::Sha512};
  rules.before_file = [&]() -> std::expected<void, std::string> {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{} 임시 저장 폴더를 만들지 못했습니다: {}", label, common::error_text(ec)));
    return {};
  };
  rules.opened = [&](std::optional<std::uint64_t> total) { progress(0, total); };
  rules.progress = progress;
  auto got = stream_download(client, *start, destination, rules);
  if (!got) return std::unexpected(got.error());
  if (got->received == 0) return std::unexpected(fmt::format("{} 다운로드 결과가 비어 있습니다.", label));
  if (declared && got->received != *declared) return std::unexpected(fmt::format("{} 크기가 Modrinth 정보와 다릅니다.", label));
  if (!common::ascii_iequals(got->hex[0], sha512)) return std::unexpected(fmt::format("{} SHA-512 검증에 실패했습니다.", label));
  return {};
}

std::expected<ModpackServerResult, std::string> install_modpack_server(const AppHandle& app,
                                                                       const CreateModpackServerRequest& request) {
  if (auto checked = check_modpack_request(request); !checked) return std::unexpected(checked.error());
  if (auto source = storage::find_server_by_id(request.sourceServerId); !source) return std::unexpected(source.error());
  auto minecraft = market::check_market_minecraft_version(request.minecraftVersion);
  if (!minecraft) return std::unexpected(minecraft.error());
  const std::string& version = *minecraft;
  auto project_id = check_modrinth_project_id(request.projectId);
  if (!project_id) return std::unexpected(project_id.error());
  const std::string& id = *project_id;
  auto client = modpack_http_client();
  if (!client) return std::unexpected(client.error());

  auto progress = [&](std::string_view display, std::optional<std::string_view> file, std::uint64_t downloaded,
                      std::optional<std::uint64_t> total, std::uint8_t percent) {
    emit_modpack_progress(app, request.sourceServerId, id, display, file, downloaded, total, percent);
  };
  progress("모드팩 정보를 확인하는 중", std::nullopt, 0, std::nullopt, 2);

  const std::string api = market::modrinth_api_url();
  auto project = fetch_modpack_json(*client, fmt::format("{}/v2/project/{}", api, id), {});
  if (!project) return std::unexpected(project.error());
  std::optional<std::string> type = json::string_member(*project, "project_type");
  if (!type || *type != "modpack") return std::unexpected("선택한 Modrinth 프로젝트는 모드팩이 아닙니다.");
  std::optional<std::string> title_field = json::string_member(*project, "title");
  const std::string title = title_field ? *title_field : "이름 없는 모드팩";

  auto versions = fetch_modpack_json(*client, fmt::format("{}/v2/project/{}/version", api, id),
                                     {{"game_versions", Json::array({version}).dump()}, {"include_changelog", "false"}});
  if (!versions) return std::unexpected(versions.error());
  auto choice = choose_modpack_version(*versions, version, id);
  if (!choice) return std::unexpected(choice.error());
  progress(title, choice->file_name, 0, choice->size_bytes, 5);

  auto download_path = modpack_download_path(id);
  if (!download_path) return std::unexpected(download_path.error());
  ArchiveFile archive(*download_path);

  auto archive_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    std::uint64_t percent = 5;
    if (total && *total > 0) percent += std::min<std::uint64_t>(10 * received / *total, 10);
    progress(title, choice->file_name, received, total, static_cast<std::uint8_t>(percent));
  };
  if (auto downloaded = download_modpack_archive(*client, choice->url, choice->sha512, choice->size_bytes,
                                                 archive.path(), kModpackArchiveLabel, archive_progress);
      !downloaded) {
    return std::unexpected(downloaded.error());
  }

  auto index = read_modpack_index(archive.path());
  if (!index) return std::unexpected(index.error());
  auto loader = resolve_modpack_loader(index->dependencies);
  if (!loader) return std::unexpected(loader.error());
  const auto pack_minecraft = index->dependencies.find("minecraft");
  if (pack_minecraft == index->dependencies.end() || pack_minecraft->second != version) {
    return std::unexpected(fmt::format("모드팩 내부 Minecraft 버전({})이 선택한 기준 버전({})과 다릅니다.",
                                       pack_minecraft == index->dependencies.end() ? "알 수 없음" : pack_minecraft->second,
                                       version));
  }
  // The pack's loader becomes the new server's core key; only a Fabric server is built with the
  // exact loader the pack names.
  if (core_row(loader->name).family != CoreFamily::Fabric) {
    return std::unexpected(fmt::format(
        "이 모드팩은 {} {} 기반입니다. 현재 Quellorin은 실제 코어까지 자동 구성할 수 있는 Fabric 모드팩 서버부터 지원합니다.",
        loader->name, loader->version));
  }
  if (auto port = check_modpack_port(request.port); !port) return std::unexpected(port.error());

  CreateServerRequest creation;
  creation.name = request.name;
  creation.minecraftVersion = version;
  creation.core = CoreType{loader->name};
  creation.ramMb = request.ramMb;
  creation.port = request.port;
  creation.eulaAccepted = request.eulaAccepted;
  creation.installRecommendedMods = false;
  creation.coreVersion = loader->version;
  auto server = core::create_server(app, creation);
  if (!server) return std::unexpected(server.error());

  auto outcome = fill_new_server(app, *client, request, id, title, *choice, *index, *loader, *server, archive.path());
  if (!outcome) {
    // The server was listed from its creation on and may have been started meanwhile.
    (void)server::stop_server(app, app.state(), server->id);
    rollback_modpack_server(*server);
    return std::unexpected(fmt::format("모드팩 설치에 실패해 새 서버와 받은 파일을 모두 정리했습니다: {}", outcome.error()));
  }

  const std::uint64_t installed = outcome->installed.size();
  progress(title, std::nullopt, installed, installed, 100);
  ModpackServerResult result;
  result.server = *server;
  result.projectId = id;
  result.projectTitle = title;
  result.versionId = choice->version_id;
  result.versionNumber = choice->version_number;
  result.loader = loader->name;
  result.loaderVersion = loader->version;
  result.installedFiles = installed;
  result.skippedClientFiles = outcome->skipped_client;
  result.skippedOptionalFiles = outcome->skipped_optional;
  result.message = fmt::format(
      "{} 모드팩 서버 '{}'을(를) 만들었습니다. 서버용 파일 {}개를 설치하고 클라이언트 전용 {}개, 선택 항목 {}개를 제외했습니다.", title,
      server->name, installed, outcome->skipped_client, outcome->skipped_optional);
  return result;
}

}  // namespace modpacks
