/*
 * Builds a server from a modpack project in one forward pass, where each step works on the checked
 * results of the ones before. The request is checked, the project and version are looked up, the
 * pack is downloaded and its index read; then the server is created and filled. Until the creation
 * succeeds, an early return has only the download file to clean up, which ArchiveFile does. After
 * it, a failed fill must go through the stop and the rollback in install_modpack_server. The fill
 * gets its shared inputs bundled in a ModpackContext.
 */
#include "commands/modpacks/modpack_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/core/server_creation.h"
#include "commands/market/modrinth_service.h"
#include "commands/market/version_choice.h"
#include "commands/models/core_types.h"
#include "commands/modpacks/modpack_files.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/modpacks/modpack_index.h"
#include "commands/server/stopping.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"

namespace modpacks {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Deletes the pack's download file whatever the road (errors ignored).
class ArchiveFile {
 public:
  // Takes a path whose file need not exist yet. Keep one object for each path: a copy would delete
  // the file at the end of its own life, while the first may still be in use.
  explicit ArchiveFile(fs::path path) : path_(std::move(path)) {}
  ~ArchiveFile() { remove_modpack_download(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The request's own checks, before anything is asked of the network.
struct CheckedRequest {
  std::string minecraft_version;
  std::string project_id;
};

// The source server is only looked up to prove that it exists; its record is dropped. Later steps
// must use the two returned values, not the request's raw fields, because the checks return the
// accepted form.
std::expected<CheckedRequest, std::string> check_request(const CreateModpackServerRequest& request) {
  TRY(check_modpack_request(request));
  TRY(storage::find_server_by_id(request.sourceServerId));
  CheckedRequest checked;
  checked.minecraft_version = TRY(market::check_market_minecraft_version(request.minecraftVersion));
  checked.project_id = TRY(check_modrinth_project_id(request.projectId));
  return checked;
}

// The creation's progress events, all of them for the source server and the project.
struct CreationProgress {
  // References, not copies: the object must not outlive the handle, the request and the checked id
  // it was built from.
  const AppHandle& app;
  const std::string& server_id;
  const std::string& project_id;

  // `percent` comes from the caller and is not worked out from `downloaded` and `total`, because a
  // transfer is only a part of the whole job: a half-received pack stands at 10 percent, not 50.
  void operator()(std::string_view display, std::optional<std::string_view> file, std::uint64_t downloaded,
                  std::optional<std::uint64_t> total, std::uint8_t percent) const {
    emit_modpack_progress(app, server_id, project_id, display, file, downloaded, total, percent);
  }
};

// The project's title; the project must be a modpack.
std::expected<std::string, std::string> modpack_project_title(ModpackClient& client, std::string_view api,
                                                              const std::string& id) {
  const Json project = TRY(fetch_modpack_json(client, fmt::format("{}/v2/project/{}", api, id), {}));
  std::optional<std::string> type = json::string_member(project, "project_type");
  // A reply without a project_type is refused like one of another type, while a missing title only
  // gets a placeholder, as the title serves for display.
  if (!type || *type != "modpack") return std::unexpected("선택한 Modrinth 프로젝트는 모드팩이 아닙니다.");
  std::optional<std::string> title = json::string_member(project, "title");
  return title ? *title : "이름 없는 모드팩";
}

// Every version of the project, for the Minecraft versions it offers.
std::expected<Json, std::string> all_pack_versions(ModpackClient& client, std::string_view api, std::string_view id) {
  // Without a game_versions filter, so the reply covers what choose_pack_version's first query
  // leaves out. Changelogs are switched off because they can be long and nothing here reads them.
  return fetch_modpack_json(client, fmt::format("{}/v2/project/{}/version", api, id), {{"include_changelog", "false"}});
}

// The project's version for the request's Minecraft version, and its pack file. A pack without
// one is refused under its title, with the versions it does have, so the user can pick one.
std::expected<ModpackVersionChoice, std::string> choose_pack_version(ModpackClient& client, std::string_view api,
                                                                     const CheckedRequest& checked,
                                                                     const std::string& title) {
  const std::string& version = checked.minecraft_version;
  // The API wants the filter as JSON text, so version 1.20.1 is sent as ["1.20.1"].
  const Json versions =
      TRY(fetch_modpack_json(client, fmt::format("{}/v2/project/{}/version", api, checked.project_id),
                             {{"game_versions", Json::array({version}).dump()}, {"include_changelog", "false"}}));
  auto choice = choose_modpack_version(versions, version, title);
  // Tells why a choice failed. If some version matches, or the reply is no array, the cause lies
  // elsewhere and a list of other Minecraft versions would mislead, so the refusal goes out
  // unchanged. An empty array gives false and leads to the second look-up.
  const bool fits = !versions.is_array() || std::ranges::any_of(versions, [&](const Json& candidate) {
    return modpack_version_matches(version, candidate);
  });
  if (choice || fits) return choice;
  std::string text = std::move(choice.error());
  // Only a help for the refusal: a failed look-up leaves the refusal as it is.
  if (auto all = all_pack_versions(client, api, checked.project_id)) {
    const std::vector<std::string> offered = offered_modpack_game_versions(*all);
    if (!offered.empty()) text += fmt::format(" 이 모드팩이 제공하는 버전: {}", common::join_texts(offered, ", "));
  }
  return std::unexpected(std::move(text));
}

// The pack streamed into `path` and verified; its bytes take the progress from 5 to 15 percent.
std::expected<void, std::string> download_pack(ModpackClient& client, const ModpackVersionChoice& choice,
                                               const fs::path& path, const std::string& title,
                                               const CreationProgress& progress) {
  auto archive_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    std::uint64_t percent = 5;
    // With 30 MB of 120 MB received, 10 * 30 / 120 is 2 and the progress shows 7. The cap holds it
    // at 15 if more arrives than was announced; an unknown or zero total stays at 5 and avoids a
    // division by zero.
    if (total && *total > 0) percent += std::min<std::uint64_t>(10 * received / *total, 10);
    progress(title, choice.file_name, received, total, static_cast<std::uint8_t>(percent));
  };
  return download_modpack_archive(client, choice.url, choice.sha512, choice.size_bytes, path, kModpackArchiveLabel,
                                  archive_progress);
}

// The pack's index and its one loader; the pack must be made for the chosen Minecraft version and
// be a Fabric pack.
struct ReadPack {
  MrpackIndex index;
  ModpackLoader loader;
};

// Runs after the download has been verified and before a server exists, so a refusal here leaves
// no server behind. The Minecraft versions are compared as exact text: a pack for "1.20" does not
// pass for "1.20.1".
std::expected<ReadPack, std::string> read_pack(const fs::path& archive, const std::string& version) {
  ReadPack pack;
  pack.index = TRY(read_modpack_index(archive));
  pack.loader = TRY(resolve_modpack_loader(pack.index.dependencies));
  const auto& dependencies = pack.index.dependencies;
  const auto pack_minecraft = dependencies.find("minecraft");
  if (pack_minecraft == dependencies.end() || pack_minecraft->second != version) {
    return std::unexpected(fmt::format("모드팩 내부 Minecraft 버전({})이 선택한 기준 버전({})과 다릅니다.",
                                       pack_minecraft == dependencies.end() ? "알 수 없음" : pack_minecraft->second,
                                       version));
  }
  // The pack's loader becomes the new server's core key; only a Fabric server is built with the
  // exact loader the pack names.
  if (core_row(pack.loader.name).family != CoreFamily::Fabric) {
    return std::unexpected(fmt::format(
        "이 모드팩은 {} {} 기반입니다. 현재 Quellorin은 실제 코어까지 자동 구성할 수 있는 Fabric 모드팩 서버부터 지원합니다.",
        pack.loader.name, pack.loader.version));
  }
  return pack;
}

// The server made by the ordinary creation, with the pack's loader version and no recommended mods.
std::expected<ServerInstance, std::string> create_pack_server(const AppHandle& app,
                                                              const CreateModpackServerRequest& request,
                                                              const std::string& version, const ModpackLoader& loader) {
  // `version` is the checked text, not request.minecraftVersion. Setting coreVersion pins the
  // loader release that the pack's index names, so that its mods meet the loader they were packed
  // for.
  CreateServerRequest creation;
  creation.name = request.name;
  creation.minecraftVersion = version;
  creation.core = CoreType{loader.name};
  creation.ramMb = request.ramMb;
  creation.port = request.port;
  creation.eulaAccepted = request.eulaAccepted;
  creation.installRecommendedMods = false;
  creation.coreVersion = loader.version;
  return core::create_server(app, creation);
}

// The index's own limits: the number of its files and the sum of their declared sizes.
std::expected<void, std::string> check_index_limits(const MrpackIndex& index) {
  if (index.files.size() > kModpackFileEntryLimit) {
    return std::unexpected(fmt::format("모드팩 파일 목록이 허용 개수({}개)를 초과합니다.", kModpackFileEntryLimit));
  }
  std::uint64_t declared_total = 0;
  for (const MrpackFile& file : index.files) {
    if (!file.fileSize) continue;
    // Compared by subtraction because the sum itself could wrap: with 10 so far, a declared size
    // of 2^64 - 5 would wrap to 5 and slip under the limit below.
    if (*file.fileSize > std::numeric_limits<std::uint64_t>::max() - declared_total) {
      return std::unexpected("모드팩 파일 크기 합계를 계산할 수 없습니다.");
    }
    declared_total += *file.fileSize;
  }
  if (declared_total > kModpackDownloadTotalLimit) {
    return std::unexpected("모드팩의 전체 다운로드 크기가 안전 한도(4GB)를 초과합니다.");
  }
  return {};
}

// The new server filled from the pack through a staging folder of its own, which goes afterwards
// whatever the outcome.
std::expected<ModpackApplyOutcome, std::string> fill_new_server(const ModpackContext& context, const MrpackIndex& index,
                                                                const fs::path& archive) {
  // Limits and sides are settled before the staging folder is made, so a pack refused for them has
  // written nothing into the server folder.
  TRY(check_index_limits(index));
  const std::vector<ModpackFileSide> sides = TRY(collect_mrpack_env_sides(index.files));
  // The timestamped id keeps the name apart from the pack's own files and from a folder left by an
  // earlier run.
  const fs::path staging_name = fmt::format(".quellorin-modpack-staging-{}", storage::make_timestamped_id("pack"));
  auto server = storage::hold_folder(context.server.path);
  if (!server) return std::unexpected(fmt::format("모드팩 임시 폴더를 만들지 못했습니다: {}", server.error()));
  auto staging = storage::make_folder(*server, staging_name);
  if (!staging) return std::unexpected(fmt::format("모드팩 임시 폴더를 만들지 못했습니다: {}", staging.error()));
  // Kept as a result instead of unwrapped with TRY: an early return here would skip the removal
  // and leave the staging folder in the server.
  auto outcome = apply_modpack_files(sides, index, *server, staging_name, *staging, archive, context);
  (void)storage::remove_item(*server, staging_name);
  return outcome;
}

// The context supplies what was known before the fill and the outcome supplies the counts. The
// message repeats the same numbers as the fields, so change both together.
ModpackServerResult creation_result(const ModpackContext& context, const ModpackApplyOutcome& outcome) {
  const std::uint64_t installed = outcome.installed.size();
  ModpackServerResult result;
  result.server = context.server;
  result.projectId = context.project_id;
  result.projectTitle = context.title;
  result.versionId = context.choice.version_id;
  result.versionNumber = context.choice.version_number;
  result.loader = context.loader.name;
  result.loaderVersion = context.loader.version;
  result.installedFiles = installed;
  result.skippedClientFiles = outcome.skipped_client;
  result.skippedOptionalFiles = outcome.skipped_optional;
  result.message = fmt::format(
      "{} 모드팩 서버 '{}'을(를) 만들었습니다. 서버용 파일 {}개를 설치하고 클라이언트 전용 {}개, 선택 항목 {}개를 제외했습니다.",
      context.title, context.server.name, installed, outcome.skipped_client, outcome.skipped_optional);
  return result;
}

}  // namespace

// The digest's form and the address are checked before the first request, the content after the
// last byte. The checks here do not remove `destination` when they fail, so the caller must delete
// it, as ArchiveFile does for the installation.
std::expected<void, std::string> download_modpack_archive(
    ModpackClient& client, std::string_view url, std::string_view sha512, std::optional<std::uint64_t> declared,
    const fs::path& destination, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  // SHA-512 is 64 bytes, hence 128 hex digits. A malformed digest could never match, so it is
  // refused before up to 1 GiB is fetched.
  if (!is_hex_digest(sha512, 128)) return std::unexpected(fmt::format("{} SHA-512 형식이 올바르지 않습니다.", label));
  const platform::Url pack_url = TRY(check_modpack_pack_url(url));
  // The starting address is held to the final address's rules too, so that credentials in it
  // are never sent.
  const platform::Url start = TRY(check_modpack_file_url(pack_url.text));

  StreamedDownload rules;
  rules.label = std::string(label);
  rules.limit = kModpackPackLimit;
  rules.too_large = fmt::format("{}이 허용 크기(1GB)를 초과합니다.", label);
  rules.declared = declared;
  rules.digests = {common::DigestKind::Sha512};
  // The callbacks capture this function's parameters by reference, so `rules` must not be kept
  // beyond this call.
  rules.before_file = [&]() -> std::expected<void, std::string> {
    if (std::error_code ec = make_modpack_download_folder(destination)) {
      return std::unexpected(fmt::format("{} 임시 저장 폴더를 만들지 못했습니다: {}", label, common::error_text(ec)));
    }
    return {};
  };
  rules.opened = [&](std::optional<std::uint64_t> total) { progress(0, total); };
  rules.progress = progress;
  const StreamedResult got = TRY(stream_download(client, start, destination, rules));
  // An empty result gets its own text before size and digest are compared. Without a declared
  // size, the digest alone decides.
  if (got.received == 0) return std::unexpected(fmt::format("{} 다운로드 결과가 비어 있습니다.", label));
  if (declared && got.received != *declared) return std::unexpected(fmt::format("{} 크기가 Modrinth 정보와 다릅니다.", label));
  // hex[0] belongs to the single entry in rules.digests; adding another digest in front would
  // shift it. Case is ignored because hex digits may come in either.
  if (!common::ascii_iequals(got.hex[0], sha512)) return std::unexpected(fmt::format("{} SHA-512 검증에 실패했습니다.", label));
  return {};
}

std::expected<ModpackServerResult, std::string> install_modpack_server(const AppHandle& app,
                                                                       const CreateModpackServerRequest& request) {
  const CheckedRequest checked = TRY(check_request(request));
  const std::string& version = checked.minecraft_version;
  const std::string& id = checked.project_id;
  ModpackClient client = TRY(modpack_http_client());
  const CreationProgress progress{app, request.sourceServerId, id};
  progress("모드팩 정보를 확인하는 중", std::nullopt, 0, std::nullopt, 2);

  const std::string api = market::modrinth_api_url();
  const std::string title = TRY(modpack_project_title(client, api, id));
  const ModpackVersionChoice choice = TRY(choose_pack_version(client, api, checked, title));
  progress(title, choice.file_name, 0, choice.size_bytes, 5);

  // Declared before the download starts, so that a partly written file is deleted too when
  // download_pack fails.
  const ArchiveFile archive(TRY(modpack_download_path(id)));
  TRY(download_pack(client, choice, archive.path(), title, progress));
  const ReadPack pack = TRY(read_pack(archive.path(), version));
  // Asked after the download, which can take minutes, so the answer is still recent when the
  // server is created.
  TRY(check_modpack_port(app.state(), request.port));
  const ServerInstance server = TRY(create_pack_server(app, request, version, pack.loader));

  const ModpackContext context{app, client, request.sourceServerId, id, title, server, choice, pack.loader};
  // Unwrapped by hand, since TRY would return at once and leave a half-filled server in the list.
  auto outcome = fill_new_server(context, pack.index, archive.path());
  if (!outcome) {
    // The server was listed from its creation on and may have been started meanwhile.
    (void)server::stop_server(app, app.state(), server.id);
    rollback_modpack_server(server);
    return std::unexpected(fmt::format("모드팩 설치에 실패해 새 서버와 받은 파일을 모두 정리했습니다: {}", outcome.error()));
  }

  const std::uint64_t installed = outcome->installed.size();
  // Sent only on success. Here `downloaded` and `total` carry the number of installed files, not
  // bytes.
  progress(title, std::nullopt, installed, installed, 100);
  return creation_result(context, *outcome);
}

// The id is checked before it becomes part of the address. Unlike in choose_pack_version, where
// the same look-up is only a help, a failed fetch is an error here.
std::expected<std::vector<std::string>, std::string> list_modpack_game_versions(std::string_view project_id) {
  const std::string id = TRY(check_modrinth_project_id(project_id));
  ModpackClient client = TRY(modpack_http_client());
  return offered_modpack_game_versions(TRY(all_pack_versions(client, market::modrinth_api_url(), id)));
}

}  // namespace modpacks
