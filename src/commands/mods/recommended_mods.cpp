/*
 * Downloads a fixed set of Fabric mods and their required dependencies from Modrinth into a
 * server's mods folder, then records them in two lock files. A queue drives the work: each task is
 * resolved to one version, its project record is checked for server support, its required
 * dependencies join the back of the queue, and then its file is downloaded, checked and written.
 * `Run` holds what these steps share: the client, the mods folder and the caller's transaction.
 * Both locks are written once the queue is empty, so a failure before that leaves them untouched
 * while files already written stay for the caller to roll back.
 */
#include "commands/mods/recommended_mods.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "commands/market/content_target.h"
#include "commands/market/market_lock_file.h"
#include "commands/market/modrinth_api.h"
#include "commands/market/modrinth_service.h"
#include "commands/market/request_checks.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/timestamps.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/record.h"
#include "json/writer.h"

namespace mods {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The second string goes into the request path as a slug, which Modrinth accepts in place of an
// ID. The ID itself comes later, from the version's "project_id".
const std::array<std::pair<std::string, std::string>, 5> kRecommended{{
    {"Fabric API", "fabric-api"},
    {"Jade", "jade"},
    {"Lithium", "lithium"},
    {"FerriteCore", "ferrite-core"},
    {"spark", "spark"},
}};

// Applies to project records and version lists. A version asked for by its ID goes to the API each
// time.
constexpr std::chrono::seconds kCacheFreshness = std::chrono::hours(6);
constexpr std::chrono::seconds kTotalTimeout{180};
constexpr std::string_view kBrokeOff = "Modrinth 응답이 중간에 끊겼습니다.";

// At most one of the two errors is set, and `body` is filled when neither is. They are kept apart
// because callers put the mod's name before a request error but pass a body error on as it stands.
struct Fetched {
  std::string body;
  std::optional<std::string> request_error;  // sending failed or an error status: why, in Korean
  std::optional<std::string> body_error;     // the body broke off or was too large: its text alone
};

// What an error status means for the user, in words, with its number for a report.
std::string status_reason(int status) {
  // Stands for a status that no branch below matches, such as 400. A 503 ends in the last branch
  // and gives that sentence followed by "(오류 코드 503)".
  std::string_view reason = "Modrinth가 요청을 처리하지 못했습니다";
  if (status == 404 || status == 410) reason = "Modrinth에서 찾을 수 없습니다";
  else if (status == 401 || status == 403) reason = "Modrinth가 요청을 거부했습니다";
  else if (status == 429) reason = "Modrinth 요청이 너무 많아 잠시 막혔습니다. 잠시 뒤 다시 시도하세요";
  else if (status >= 500) reason = "Modrinth 서버에 일시적인 문제가 있습니다. 잠시 뒤 다시 시도하세요";
  return fmt::format("{}(오류 코드 {})", reason, status);
}

// Why a request failed, for the user: the status, or that no answer came. The client's own text is
// English and holds the whole address of the request, which the user cannot act on.
std::string request_failure(const platform::HttpError& error) {
  // The status is tested first, so the text is looked at only when no status came with the error.
  if (error.status) return status_reason(*error.status);
  if (error.text.starts_with("error following redirect")) return "허용되지 않은 주소로 넘겨졌습니다";
  return "서버에 연결하지 못했거나 응답이 없습니다";
}

// The sink enforces `limit` while the body arrives and carries `too_large` as its own text, which
// comes back through the Sink stage.
Fetched fetch(platform::HttpClient& client, const std::string& url, std::uint64_t limit, std::string too_large) {
  platform::HttpRequest request;
  request.url = url;
  platform::CappedBody sink({limit, std::move(too_large)});
  Fetched out;
  if (auto sent = client.send(request, sink); !sent) {
    switch (sent.error().stage) {
      case platform::HttpError::Stage::Request: out.request_error = request_failure(sent.error()); break;
      case platform::HttpError::Stage::Body: out.body_error = std::string(kBrokeOff); break;
      case platform::HttpError::Stage::Sink: out.body_error = sent.error().text; break;
    }
    // Leaves `body` empty: a part received before the failure is not handed on.
    return out;
  }
  out.body = std::move(sink.body);
  return out;
}

// Filled by position as an aggregate, so the order of the fields matters to the initialiser in
// `install_recommended_mods`. The first three are references, and what they refer to must outlive
// the run.
struct Run {
  const ServerInstance& server;
  const storage::FolderHandle& mods_folder;
  storage::FolderTransaction& transaction;
  platform::HttpClient client;
  std::string api;

  // A project record or version list from the cache while fresh, else from the API. Only a reply
  // that decodes as JSON is stored, so a portal's page cannot block installs for six hours; an
  // entry that does not decode is asked for again. The failures read as the rest of the run's: the
  // reason in Korean, the file system's and the JSON reader's texts alone.
  std::expected<Json, std::string> cached(const std::string& key, const std::string& url, const market::QueryPairs& query,
                                          std::string_view request_failed) {
    const fs::path folder = TRY(market::modrinth_cache_dir());
    // `request_failed` is a view into a string that the caller builds in its call expression. It
    // lives until this call returns, so `texts` must not be kept longer.
    const market::ModrinthTexts texts{.cache_unreadable = "{}",
                                      .request_failed = request_failed,
                                      .body_unreadable = kBrokeOff,
                                      .not_utf8 = {},
                                      .not_json = "{}",
                                      .unanswered = request_failure,
                                      .status_reason = status_reason};
    return market::fetch_modrinth_json(client, url, query, {folder, kCacheFreshness}, key, texts);
  }

  std::expected<Json, std::string> version_by_id(const std::string& version_id, const std::string& name) {
    // The ID may come from another mod's dependency entry, so it is checked before it becomes part
    // of the request's path.
    const std::string id = TRY(market::check_market_project_id(version_id));
    Fetched reply = fetch(client, fmt::format("{}/v2/version/{}", api, id), market::kModrinthBodyLimit,
                          "Modrinth API 응답이 안전 크기(16MB)를 초과합니다.");
    if (reply.request_error) {
      return std::unexpected(fmt::format("{}: Modrinth 의존성 요청에 실패했습니다: {}", name, *reply.request_error));
    }
    if (reply.body_error) return std::unexpected(*reply.body_error);
    auto value = json::parse(reply.body);
    if (!value) return std::unexpected(std::string("error decoding response body"));
    return std::move(*value);
  }

  // Asks for Fabric builds of the server's own Minecraft version; the API takes both filters as
  // JSON arrays, so 1.20.1 is sent as ["1.20.1"]. The same version is part of the cache key, so
  // servers on different versions do not share a list.
  std::expected<Json, std::string> version_list(const std::string& project_id, const std::string& name) {
    const std::string id = TRY(market::check_market_project_id(project_id));
    const std::string& game = server.minecraftVersion;
    const market::QueryPairs query{{"loaders", R"(["fabric"])"}, {"game_versions", fmt::format(R"(["{}"])", game)}};
    // The doubled braces in the failure text survive this formatting as a single {}: "Jade" gives
    // "Jade: Modrinth API 요청에 실패했습니다: {}", with the place for the reason still open.
    return cached(fmt::format("{}-{}-fabric", storage::slugify_name(id), game),
                  fmt::format("{}/v2/project/{}/version", api, id), query,
                  fmt::format("{}: Modrinth API 요청에 실패했습니다: {{}}", name));
  }

  std::expected<Json, std::string> project(const std::string& project_id, const std::string& name) {
    const std::string id = TRY(market::check_market_project_id(project_id));
    // The "project-" prefix sets a project's record apart from its version lists in the shared
    // cache folder.
    return cached(fmt::format("project-{}", storage::slugify_name(id)), fmt::format("{}/v2/project/{}", api, id), {},
                  fmt::format("{}: Modrinth 프로젝트 요청에 실패했습니다: {{}}", name));
  }

  // Steps 11 to 16 for one version: its primary file downloaded, checked and written; its name and
  // SHA-512 digest.
  std::expected<std::pair<std::string, std::string>, std::string> install_file(const Json& version, const std::string& name) {
    // For a version that is not an object the iterator is only a placeholder. The next test checks
    // `is_object` first and so never compares it.
    auto files = version.is_object() ? version.find("files") : Json::const_iterator();
    if (!version.is_object() || files == version.end() || !files->is_array() || files->empty()) {
      return std::unexpected(fmt::format("{} 다운로드 파일이 없습니다.", name));
    }
    // The first file stands in when none is marked primary. Otherwise the first whose "primary" is
    // the JSON value true wins; a missing key or the string "true" does not count.
    const Json* chosen = &files->front();
    for (const auto& file : *files) {
      if (file.is_object() && file.value("primary", Json()) == Json(true)) {
        chosen = &file;
        break;
      }
    }
    // Once a file is chosen there is no second choice: a missing URL or name fails the install
    // instead of trying the next file.
    std::optional<std::string> url = json::string_member(*chosen, "url");
    if (!url) return std::unexpected(fmt::format("{} 다운로드 URL이 없습니다.", name));
    std::optional<std::string> file_name = json::string_member(*chosen, "filename");
    if (!file_name) return std::unexpected(fmt::format("{} 파일 이름이 없습니다.", name));
    // The name comes from the reply and becomes a file name in the mods folder, so it is checked
    // before anything is downloaded.
    const std::string checked = TRY(storage::require_jar_file_name(*file_name));

    // Read one byte past the limit at most: a larger file is refused without holding it whole.
    Fetched body = fetch(client, *url, kModFileLimit + 1, fmt::format("{} 파일이 허용 크기(256MB)를 초과합니다.", name));
    if (body.request_error) return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", name, *body.request_error));
    if (body.body_error) return std::unexpected(*body.body_error);
    // A body of exactly 268,435,456 bytes goes on. One byte more may pass the fetch's larger cap
    // and is refused here.
    if (body.body.size() > kModFileLimit) return std::unexpected(fmt::format("{} 파일이 허용 크기(256MB)를 초과합니다.", name));
    TRY(storage::inspect_jar_bytes(body.body));
    // `operator[]` on a const JSON object requires the key to exist, hence the `contains` test
    // before it.
    const Json* hashes = chosen->contains("hashes") ? &(*chosen)["hashes"] : nullptr;
    std::optional<std::string> expected = hashes ? json::string_member(*hashes, "sha512") : std::nullopt;
    const std::string actual = common::digest_hex(common::DigestKind::Sha512, body.body);
    // A reply without a digest is treated like a wrong one. Hex digits compare without regard to
    // case.
    if (!expected || !common::ascii_iequals(*expected, actual)) {
      return std::unexpected(fmt::format("{} SHA-512 검증에 실패해 파일을 설치하지 않았습니다.", name));
    }
    // Must come before the write: the transaction has to keep the name's earlier state while it is
    // still there, or a rollback could not restore it. All checks are done by now, so a refused
    // file changes nothing in the folder.
    TRY(storage::keep_before_change(transaction, mods_folder, checked));
    TRY(storage::replace_server_file(mods_folder, checked, body.body));
    return std::pair{checked, actual};
  }
};

// Other values pass through unchanged. "unsupported" does not get this far in an install, since
// the installer refuses such a project before it builds the record.
std::string mapped_side(const Json& project) {
  std::optional<std::string> side = json::string_member(project, "server_side");
  if (!side) return "unknown";
  if (*side == "required") return "server_only";
  if (*side == "optional") return "client_and_server";
  return *side;
}

// Replaces the whole file with this run's mods; entries of an earlier lock are not merged in,
// unlike in the market's lock below.
std::expected<void, std::string> write_lock(const storage::FolderHandle& server_folder, const std::string& minecraft_version,
                                            const std::vector<ModInfo>& installed) {
  Json list = Json::array();
  for (const auto& mod : installed) list.push_back(json::to_value(mod));
  // A generic value: its keys come out in alphabetical order throughout.
  const Json lock = {{"loader", "fabric"}, {"minecraftVersion", minecraft_version}, {"mods", std::move(list)}};
  return storage::replace_server_file(server_folder, "modpack-lock.json", json::write_pretty(lock));
}

// The installed mods are the program's own files as the market's are: recorded in its lock, they are
// listed there as installed, and it updates and removes them. An item of the same project that
// the lock held before gives way.
std::expected<void, std::string> record_in_market_lock(const ServerInstance& server, const storage::FolderHandle& folder,
                                                       std::vector<MarketInstalledItem> items) {
  const market::MarketTarget target = TRY(market::resolve_market_target(server));
  MarketLock lock = TRY(market::read_market_lock(folder));
  // Done for all items before the move below, while their `projectId` can still be read. Items of
  // other projects stay in the lock.
  for (const auto& item : items) market::remove_market_items_of_project(lock.items, item.projectId);
  std::ranges::move(items, std::back_inserter(lock.items));
  lock.minecraftVersion = server.minecraftVersion;
  lock.core = server.core;
  lock.kind = target.content_kind;
  return market::write_market_lock(folder, lock);
}

}  // namespace

// The span views a constant with static storage, so it stays valid after the call.
std::span<const std::pair<std::string, std::string>> recommended_mod_projects() { return kRecommended; }

void clone_mod_pairs(std::span<const std::pair<std::string, std::string>> pairs, std::vector<ModInstallTask>& tasks) {
  for (const auto& [name, project] : pairs) tasks.push_back({name, project, std::nullopt, false});
}

// Takes the list's own order and compares neither numbers nor dates. Malformed elements are passed
// over, and a reply that is no array ends in the same error as one without a match. The result is
// a copy, so it does not depend on `versions`.
std::expected<Json, std::string> pick_fabric_version(const Json& versions, std::string_view name) {
  if (versions.is_array()) {
    for (const auto& version : versions) {
      if (!version.is_object()) continue;
      auto loaders = version.find("loaders");
      if (loaders == version.end() || !loaders->is_array()) continue;
      for (const auto& loader : *loaders) {
        if (loader == "fabric") return version;
      }
    }
  }
  return std::unexpected(fmt::format("{}의 서버용 Fabric 파일을 찾지 못했습니다.", name));
}

std::expected<std::vector<ModInfo>, std::string> install_recommended_mods(const ServerInstance& server,
                                                                         storage::FolderTransaction& transaction) {
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  // A mods folder kept elsewhere through a link is followed: the install writes into it.
  const storage::FolderHandle mods_folder = TRY(storage::make_linkable_folder(folder, "mods"));
  Run run{server, mods_folder, transaction,
          TRY(market::modrinth_http_client(kTotalTimeout, "{}", market::ModrinthRedirects::followed)),
          market::modrinth_api_url()};
  // The version goes into a request and a cache file name: plain versions only.
  TRY(storage::require_plain_version(server.minecraftVersion));

  std::vector<ModInstallTask> first;
  clone_mod_pairs(recommended_mod_projects(), first);
  // Taken from the front and extended at the back, so the recommended mods are handled before any
  // dependency.
  std::deque<ModInstallTask> queue(first.begin(), first.end());
  // Holds the project IDs named by the versions, not the tasks' own text: a recommended mod is
  // queued by slug and a dependency usually by ID, and both must meet under one key.
  std::set<std::string> handled;
  std::vector<ModInfo> installed;
  std::vector<MarketInstalledItem> market_items;

  while (!queue.empty()) {
    ModInstallTask pending = std::move(queue.front());
    queue.pop_front();
    Json version;
    // An exact version wins over the project when a dependency names both.
    if (pending.version) {
      version = TRY(run.version_by_id(*pending.version, pending.name));
    } else if (!pending.project) {
      // Reached when a required dependency names neither a project nor a version; the whole run
      // then fails.
      return std::unexpected(std::string("Modrinth 프로젝트 ID가 없습니다."));
    } else {
      Json list = TRY(run.version_list(*pending.project, pending.name));
      version = TRY(pick_fabric_version(list, pending.name));
    }

    std::optional<std::string> listed_project = json::string_member(version, "project_id");
    if (!listed_project && !pending.project) {
      return std::unexpected(fmt::format("{} 프로젝트 ID를 읽지 못했습니다.", pending.name));
    }
    const std::string project_id = listed_project ? *listed_project : *pending.project;
    // Skips a project already dealt with, which also ends circular dependencies: if A requires B
    // and B requires A, the second A stops here. The first task decides the `required` flag, so a
    // recommended mod that another one also requires stays false.
    if (!handled.insert(project_id).second) continue;

    Json project = TRY(run.project(project_id, pending.name));
    std::optional<std::string> server_side = json::string_member(project, "server_side");
    // A missing or different value lets the mod through. The refusal ends the run even when the
    // mod is just a dependency.
    if (server_side && *server_side == "unsupported") {
      return std::unexpected(fmt::format("{}은(는) 서버에서 지원하지 않는 클라이언트 전용 모드라 설치하지 않았습니다.", pending.name));
    }

    if (auto dependencies = version.find("dependencies"); dependencies != version.end() && dependencies->is_array()) {
      for (const auto& dependency : *dependencies) {
        // Optional, incompatible and embedded dependencies are left out.
        if (!dependency.is_object() || dependency.value("dependency_type", Json()) != Json("required")) continue;
        ModInstallTask next;
        if (auto id = json::string_member(dependency, "project_id")) next.project = *id;
        if (auto id = json::string_member(dependency, "version_id")) next.version = *id;
        // No title is known yet, so the ID serves as the name in error texts: project "abc" with
        // version "v1" gives "abc", and version "v1" alone gives "v1".
        next.name = next.project ? *next.project : next.version ? *next.version : std::string("필수 의존성");
        next.required = true;
        queue.push_back(std::move(next));
      }
    }

    // The records below are built after the file is in place, so neither lock can list a mod whose
    // install failed.
    const auto [file_name, sha512] = TRY(run.install_file(version, pending.name));
    MarketInstalledItem item;
    item.projectId = project_id;
    item.title = json::string_member(project, "title").value_or(pending.name);
    item.versionId = json::string_member(version, "id").value_or("unknown");
    item.versionNumber = json::string_member(version, "version_number").value_or("unknown");
    item.fileName = file_name;
    item.sha512 = sha512;
    item.loader = "fabric";
    item.kind = "mod";
    item.required = pending.required;
    item.installedAt = storage::now_rfc3339();
    market_items.push_back(std::move(item));
    ModInfo mod;
    std::optional<std::string> version_name = json::string_member(version, "name");
    mod.name = version_name ? *version_name : pending.name;
    mod.projectId = listed_project ? *listed_project : pending.name;
    std::optional<std::string> number = json::string_member(version, "version_number");
    mod.version = number ? *number : "unknown";
    mod.fileName = file_name;
    mod.side = mapped_side(project);
    mod.required = pending.required;
    installed.push_back(std::move(mod));
  }

  // Both writes belong to the run's result: if either fails, the caller gets an error although all
  // the mod files are already in the folder.
  TRY(write_lock(folder, server.minecraftVersion, installed));
  TRY(record_in_market_lock(server, folder, std::move(market_items)));
  return installed;
}

}  // namespace mods
