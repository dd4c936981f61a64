/*
 * Puts a server JAR in place for a core and records what was installed. install_core_jar makes the
 * folders and follows the core's table row: a build service leads to the PaperMC, Purpur or Fabric
 * install, otherwise the provision decides. Those installs build their own client, ask the service
 * for a build, let functions that do no network work read the reply, and download through
 * download_core_jar. The metadata is written last, so a failed download leaves no record of the
 * new build.
 */
#include "commands/core/core_install.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_download.h"
#include "commands/core/core_http.h"
#include "commands/core/external_jar.h"
#include "commands/core/new_server_files.h"
#include "commands/storage/beneath.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/server_records.h"
#include "commands/storage/timestamps.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/writer.h"

namespace core {
namespace {

using Json = nlohmann::json;
using json::member_or_null;

// A signed 64-bit integer: not a fraction, not above the signed range.
std::optional<std::int64_t> as_i64(const Json& value) {
  // Unsigned values are tested first because the library counts them as integers too:
  // 9223372036854775808 would pass the second test and turn negative, so it is refused here. A
  // number stored as floating point, such as 12.0, fails both tests and gives no value.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> as_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

bool is_stable_entry(const Json& entry) { return is_stable_paper_channel(member_or_null(entry, "channel")); }

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

std::expected<void, std::string> install_paper_core(const AppHandle& app, const ServerInstance& server) {
  auto client = TRY(core_http_client());
  // The core key doubles as the project name in the service's address and as the label in error
  // texts.
  PaperBuild build = TRY(latest_paper_build(client, server.core, server.minecraftVersion));
  OfficialChecksum checksum;
  // Without a published SHA-256 the kind stays None and download_core_jar compares no digest.
  if (build.sha256) checksum = {OfficialChecksum::Kind::Sha256, *build.sha256};
  TRY(download_core_jar(app, client, server, build.url, kServerJarName, server.core, checksum));
  // The build is stored as a JSON number here, while the Purpur install stores text and the Fabric
  // install puts the loader version in the same field, so a reader of the metadata has to accept
  // both kinds.
  return write_core_metadata(server, managed_core_metadata(server, std::string(core_display_name(server.core)),
                                                           json::Any(Json(build.id)), build.channel));
}

std::expected<void, std::string> install_purpur_core(const AppHandle& app, const ServerInstance& server) {
  constexpr std::string_view label = "purpur";
  auto client = TRY(core_http_client());
  // The version becomes a path segment of both addresses below, so it is checked before the first
  // request.
  TRY(storage::require_plain_version(server.minecraftVersion));
  const std::string base = service_url(CoreService::Purpur);
  Json reply = TRY(get_json(client, fmt::format("{}/v2/purpur/{}/latest", base, server.minecraftVersion), label));
  const std::string build = purpur_build_text(reply);
  // The build comes from the service's reply and goes into the download path.
  TRY(storage::require_plain_version(build));
  OfficialChecksum checksum;
  if (auto md5 = purpur_md5(reply)) checksum = {OfficialChecksum::Kind::Md5, *md5};
  TRY(download_core_jar(app, client, server,
                        fmt::format("{}/v2/purpur/{}/{}/download", base, server.minecraftVersion, build),
                        kServerJarName, label, checksum));
  return write_core_metadata(server, managed_core_metadata(server, "Purpur", json::Any(Json(build)), "latest"));
}

}  // namespace

std::expected<PaperBuild, std::string> latest_paper_build(platform::HttpClient& client, std::string_view project,
                                                          std::string_view minecraft_version) {
  TRY(storage::require_plain_version(minecraft_version));
  Json reply = TRY(get_json(client,
                            fmt::format("{}/v3/projects/{}/versions/{}/builds", service_url(CoreService::PaperMc),
                                        project, minecraft_version),
                            project));
  return choose_paper_build(reply, project, minecraft_version);
}

// With required_loader set, that exact loader is installed or the call fails; install_core_jar
// passes none and gets the first loader marked stable. Loaders are listed for one Minecraft
// version, installers for all of them together.
std::expected<void, std::string> resolve_fabric_server_jar(const AppHandle& app, const ServerInstance& server,
                                                           const std::optional<std::string>& required_loader) {
  constexpr std::string_view label = "fabric";
  auto client = TRY(core_http_client());
  const std::string& minecraft_version = server.minecraftVersion;
  TRY(storage::require_plain_version(minecraft_version));
  const std::string base = service_url(CoreService::FabricMeta);
  Json loaders = TRY(get_json(client, fmt::format("{}/v2/versions/loader/{}", base, minecraft_version), label));
  const std::string loader = TRY(choose_fabric_loader(loaders, required_loader, minecraft_version));
  Json installers = TRY(get_json(client, base + "/v2/versions/installer", label));
  const std::string installer = TRY(choose_fabric_installer(installers));
  // Both come from the service's replies and go into the download path.
  TRY(storage::require_plain_version(loader));
  TRY(storage::require_plain_version(installer));
  TRY(download_core_jar(
      app, client, server,
      fmt::format("{}/v2/versions/loader/{}/{}/{}/server/jar", base, minecraft_version, loader, installer),
      kServerJarName, label, OfficialChecksum{}));

  // "mods" may be a folder the user keeps elsewhere, through a link (one not followed stays).
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  TRY(storage::ensure_linkable_folder(folder, "mods"));
  // The record is built from a copy whose core is "fabric", whatever key the server itself
  // carries.
  ServerInstance fabric = server;
  fabric.core = "fabric";
  return write_core_metadata(server, managed_core_metadata(fabric, "Fabric", json::Any(Json(loader)), "loader"));
}

bool is_stable_paper_channel(const Json& channel) {
  return json::is_string_equal(channel, "STABLE") || json::is_string_equal(channel, "RECOMMENDED");
}

std::expected<std::string, std::string> require_download_file_name(std::optional<std::string> value) {
  if (!value) return std::unexpected(std::string("다운로드 파일 이름을 읽지 못했습니다."));
  return std::move(*value);
}

std::expected<std::string, std::string> require_download_url(std::optional<std::string> value) {
  if (!value) return std::unexpected(std::string("다운로드 주소를 읽지 못했습니다."));
  return std::move(*value);
}

// Continues a search from best_key and best, so a list can be scanned in parts; a null best means
// nothing was found yet. The returned pointer refers to an element of entries, or to the best
// passed in, and is valid only while that JSON lives.
std::pair<std::int64_t, const Json*> latest_stable_build(std::span<const Json> entries, std::int64_t best_key,
                                                         const Json* best) {
  for (const Json& entry : entries) {
    if (!is_stable_entry(entry)) continue;
    std::int64_t key = as_i64(member_or_null(entry, "id")).value_or(0);
    // On equal keys the later entry wins: of the ids 10, 12 and 12 the second 12 is chosen. An id
    // that cannot be read counts as 0, so it loses to a positive one.
    if (best == nullptr || key >= best_key) {
      best_key = key;
      best = &entry;
    }
  }
  return {best_key, best};
}

std::expected<PaperBuild, std::string> choose_paper_build(const Json& reply, std::string_view project,
                                                          std::string_view minecraft_version) {
  if (!reply.is_array()) return std::unexpected(std::string("PaperMC 빌드 목록을 읽지 못했습니다."));
  std::span<const Json> entries = json::array_elements(reply);
  auto first = std::ranges::find_if(entries, is_stable_entry);
  if (first == entries.end())
    return std::unexpected(fmt::format("{} {}에는 안정(STABLE) 빌드가 없습니다. 실험 빌드는 자동 다운로드하지 않습니다.",
                                       project, minecraft_version));
  // The first stable entry seeds the search, so the scan starts behind it and the result is never
  // null.
  const Json* chosen = latest_stable_build(std::span<const Json>(first + 1, entries.end()),
                                           as_i64(member_or_null(*first, "id")).value_or(0), &*first)
                          .second;

  PaperBuild build;
  // The search let an unreadable id pass as 0, so the id is read again here, and a chosen build
  // without one is an error.
  auto id = as_i64(member_or_null(*chosen, "id"));
  if (!id) return std::unexpected(std::string("빌드 번호를 읽지 못했습니다."));
  build.id = *id;
  build.channel = as_text(member_or_null(*chosen, "channel")).value_or("");
  const Json& server_download = member_or_null(member_or_null(*chosen, "downloads"), "server:default");
  build.fileName = TRY(require_download_file_name(as_text(member_or_null(server_download, "name"))));
  build.url = TRY(require_download_url(as_text(member_or_null(server_download, "url"))));
  // Unlike the name and the address, the checksum may be missing; the build is still returned.
  build.sha256 = as_text(member_or_null(member_or_null(server_download, "checksums"), "sha256"));
  return build;
}

// A text build is used as it stands, and other values as compact JSON, so the number 2324 becomes
// "2324". An empty string also takes the second way and comes out as two quotation marks.
std::string purpur_build_text(const Json& reply) {
  const Json& build = member_or_null(reply, "build");
  if (build.is_string() && !build.get_ref<const std::string&>().empty()) return build.get<std::string>();
  return json::write_compact(build);
}

std::optional<std::string> purpur_md5(const Json& reply) {
  auto md5 = as_text(member_or_null(reply, "md5"));
  // A blank checksum counts as none. Passed on, it would be compared with the real digest and
  // could never match, so the download would fail.
  if (!md5 || common::is_blank(*md5)) return std::nullopt;
  return md5;
}

std::expected<std::string, std::string> choose_fabric_loader(const Json& reply,
                                                             const std::optional<std::string>& required_loader,
                                                             std::string_view minecraft_version) {
  auto not_found = [&] {
    if (required_loader)
      return fmt::format("Minecraft {}에서 모드팩이 요구한 Fabric Loader {}을 찾지 못했습니다.", minecraft_version,
                         *required_loader);
    return std::string("Fabric Loader 버전을 찾지 못했습니다.");
  };
  if (!reply.is_array()) return std::unexpected(not_found());
  for (const Json& entry : reply) {
    const Json& loader = member_or_null(entry, "loader");
    auto version = as_text(member_or_null(loader, "version"));
    // A required loader is matched by its version text alone, stable or not. Without one, the
    // service's order decides: the first entry marked stable is taken and no versions are
    // compared.
    bool chosen = required_loader ? version == required_loader : is_true(member_or_null(loader, "stable"));
    if (!chosen) continue;
    // Reached only when no loader is required, as an entry without a version cannot equal a
    // required one. The search ends with the error instead of trying a later stable entry.
    if (!version) break;
    return *version;
  }
  return std::unexpected(not_found());
}

// Follows the same rule as the loader choice without a requirement: the first stable entry
// decides, and if it has no version text the answer is the error.
std::expected<std::string, std::string> choose_fabric_installer(const Json& reply) {
  if (reply.is_array()) {
    for (const Json& entry : reply) {
      if (!is_true(member_or_null(entry, "stable"))) continue;
      if (auto version = as_text(member_or_null(entry, "version"))) return *version;
      break;
    }
  }
  return std::unexpected(std::string("Fabric Installer 버전을 찾지 못했습니다."));
}

// Starts from the record of an unmanaged core and replaces what a managed install knows better, so
// fields not set here keep the values of that record.
CoreMetadata managed_core_metadata(const ServerInstance& server, std::string display_name, json::Any build,
                                   std::string channel) {
  CoreMetadata metadata = unmanaged_core_metadata(server, install_mode::kAutoDownload);
  metadata.displayName = std::move(display_name);
  metadata.build = std::move(build);
  metadata.channel = std::move(channel);
  metadata.managedByQuellorin = true;
  return metadata;
}

std::expected<void, std::string> install_core_jar(const AppHandle& app, const ServerInstance& server) {
  TRY(storage::ensure_server_folders(server.path, server.core));
  const CoreRow& row = core_row(server.core);
  // The build service is asked first; the provision below matters only for a row without one.
  switch (row.builds) {
    case BuildService::PaperMc:
      return install_paper_core(app, server);
    case BuildService::Purpur:
      return install_purpur_core(app, server);
    case BuildService::FabricMeta:
      return resolve_fabric_server_jar(app, server, std::nullopt);
    case BuildService::None:
      break;
  }
  switch (row.provision) {
    case JarProvision::Installer:
      // The metadata is written although the call then answers with an error: no JAR was put in
      // place, and the text tells the user to run the installer.
      TRY(write_installer_core_metadata(server));
      return std::unexpected(std::string(kInstallerCoreText));
    case JarProvision::UserJar:
      return use_external_core_jar(server);
    case JarProvision::AutomaticDownload:
    // A row marked for automatic download but without a build service ends in the refusal text
    // too, since nothing here can fetch its JAR.
    case JarProvision::Refused:
      break;
  }
  return std::unexpected(std::string(jar_refusal_text(server.core)));
}

}  // namespace core
