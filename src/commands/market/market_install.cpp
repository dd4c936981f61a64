#include "commands/market/market_install.h"

#include <fmt/format.h>

#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "commands/market/market_lock_file.h"
#include "commands/market/market_target.h"
#include "commands/market/modrinth_api.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/server_instance.h"
#include "commands/server/status.h"
#include "commands/storage/closures.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/filters.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/lists.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/digest.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "json/writer.h"
#include "platform/durable_write.h"

namespace market {

namespace fs = std::filesystem;

namespace {

std::string size_error(std::string_view label) { return fmt::format("{} 파일이 허용 크기(256MB)를 초과합니다.", label); }

std::optional<std::string> text_of(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = storage::member_or_null(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::expected<void, std::string> refuse_while_running(AppState& state, std::string_view server_id) {
  if (server::is_server_running(state, server_id)) return std::unexpected(std::string(kMarketServerRunning));
  return {};
}

struct QueueEntry {
  std::string project_id;
  std::optional<std::string> version_id;
  bool required = false;
};

// One resolution: the queue, the projects seen and the plan, with the requests it makes.
class Resolution {
 public:
  Resolution(platform::HttpClient& client, const ServerInstance& server, const MarketTarget& target)
      : client_(client), server_(server), target_(target) {
    loaders_text_ = json::write_compact(nlohmann::json(target.accepted_loaders));
    games_text_ = json::write_compact(nlohmann::json::array({server.minecraftVersion}));
  }

  std::expected<std::vector<ResolvedMarketItem>, std::string> run(const std::string& project_id) {
    std::deque<QueueEntry> queue{{project_id, std::nullopt, false}};
    while (!queue.empty()) {
      QueueEntry entry = std::move(queue.front());
      queue.pop_front();
      TRY(resolve(entry, queue));
    }
    if (plan_.empty()) return std::unexpected(std::string("설치할 호환 파일을 찾지 못했습니다."));
    return std::move(plan_);
  }

 private:
  std::expected<nlohmann::json, std::string> get(const std::string& path, const QueryPairs& query,
                                                 const std::string& key) {
    return fetch_modrinth_json(client_, modrinth_api_url() + path, query, key);
  }

  std::expected<nlohmann::json, std::string> version_of(const QueueEntry& entry) {
    if (!entry.version_id) {
      std::string id = TRY(check_market_project_id(entry.project_id));
      nlohmann::json versions =
          TRY(get(fmt::format("/v2/project/{}/version", id), {{"loaders", loaders_text_}, {"game_versions", games_text_}},
                  "versions-" + market_cache_hash(fmt::format("{}|{}|{}", id, loaders_text_, games_text_))));
      return choose_market_version(versions, entry.project_id, server_, target_);
    }
    std::string id = TRY(check_market_project_id(*entry.version_id));
    return get(fmt::format("/v2/version/{}", id), {}, "version-" + market_cache_hash(id));
  }

  std::expected<void, std::string> resolve(const QueueEntry& entry, std::deque<QueueEntry>& queue) {
    nlohmann::json version = TRY(version_of(entry));
    std::string project_id = text_of(version, "project_id").value_or(entry.project_id);
    if (!seen_.insert(project_id).second) return {};
    TRY(check_market_version_compatible(version, project_id, server_, target_));
    std::string checked = TRY(check_market_project_id(project_id));
    nlohmann::json project = TRY(get(fmt::format("/v2/project/{}", checked), {}, "project-" + market_cache_hash(checked)));
    TRY(check_market_project_installable(project, project_id));

    if (const nlohmann::json& dependencies = storage::member_or_null(version, "dependencies"); dependencies.is_array()) {
      for (const auto& dependency : dependencies) {
        if (!storage::is_string_equal(storage::member_or_null(dependency, "dependency_type"), "required")) continue;
        std::optional<std::string> version_id = text_of(dependency, "version_id");
        std::optional<std::string> dependency_project = text_of(dependency, "project_id");
        if (!dependency_project) dependency_project = version_id;
        if (!dependency_project) return std::unexpected(std::string("필수 의존성의 프로젝트 정보를 읽지 못했습니다."));
        queue.push_back({std::move(*dependency_project), std::move(version_id), true});
      }
    }

    nlohmann::json file = TRY(choose_market_file(version, project_id));
    auto file_name = text_of(file, "filename");
    if (!file_name) return std::unexpected(fmt::format("{} 파일 이름을 읽지 못했습니다.", project_id));
    TRY(storage::require_jar_file_name(*file_name));
    auto url = text_of(file, "url");
    if (!url) return std::unexpected(fmt::format("{} 다운로드 주소를 읽지 못했습니다.", project_id));
    TRY(check_market_download_url(*url));
    if (auto size = json_count(storage::member_or_null(file, "size")); size && *size > kMarketFileLimit) {
      return std::unexpected(size_error(project_id));
    }
    auto version_id = text_of(version, "id");
    if (!version_id) return std::unexpected(fmt::format("{} 버전 ID를 읽지 못했습니다.", project_id));
    auto sha512 = text_of(storage::member_or_null(file, "hashes"), "sha512");
    if (!sha512) return std::unexpected(fmt::format("{} SHA-512 정보가 없어 안전하게 설치할 수 없습니다.", project_id));

    ResolvedMarketItem resolved;
    MarketInstalledItem& item = resolved.item;
    item.projectId = project_id;
    item.title = text_of(project, "title").or_else([&] { return text_of(version, "name"); }).value_or(project_id);
    item.versionId = std::move(*version_id);
    item.versionNumber = text_of(version, "version_number").value_or("unknown");
    item.fileName = std::move(*file_name);
    item.sha512 = std::move(*sha512);
    item.loader = pick_market_loader(version, target_);
    item.kind = target_.content_kind;
    item.required = entry.required;
    item.installedAt = storage::now_rfc3339();
    resolved.downloadUrl = std::move(*url);
    plan_.push_back(std::move(resolved));
    return {};
  }

  platform::HttpClient& client_;
  const ServerInstance& server_;
  const MarketTarget& target_;
  std::string loaders_text_, games_text_;
  std::set<std::string> seen_;
  std::vector<ResolvedMarketItem> plan_;
};

// Collects one file in memory, held to the cap, digested and reported as it arrives.
class MarketFileSink : public platform::HttpBodySink {
 public:
  MarketFileSink(const AppHandle& app, std::string_view server_id, const MarketInstalledItem& item)
      : app_(app), server_id_(server_id), item_(item) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", item_.title, http_status_text(head.status)));
    }
    TRY(check_market_download_url(head.url));
    total_ = head.content_length;
    if (total_ && *total_ > kMarketFileLimit) return std::unexpected(size_error(item_.title));
    if (total_) body.reserve(static_cast<std::size_t>(*total_));
    return {};
  }

  std::expected<void, std::string> piece(std::string_view bytes) override {
    if (body.size() + bytes.size() > kMarketFileLimit) return std::unexpected(size_error(item_.title));
    body.append(bytes);
    digest.update(bytes);
    std::uint8_t percent = 0;
    if (total_ && *total_ > 0) {
      percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(body.size() * 100 / *total_, 99));
    }
    emit_market_download_progress(app_, server_id_, item_.projectId, item_.title, item_.fileName, body.size(), total_,
                                  percent, "다운로드 중");
    return {};
  }

  std::string body;
  common::Digest digest{common::DigestKind::Sha512};

 private:
  const AppHandle& app_;
  std::string_view server_id_;
  const MarketInstalledItem& item_;
  std::optional<std::uint64_t> total_;
};

std::expected<void, std::string> remove_entries(const std::vector<fs::path>& entries, std::string_view sentence) {
  for (const auto& entry : entries) {
    std::error_code ec = storage::file_faults::take(storage::file_faults::Step::remove);
    if (!ec) fs::remove(entry, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", sentence, storage::error_text(ec)));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> download_market_file(platform::HttpClient& client, const AppHandle& app,
                                                             std::string_view server_id,
                                                             const ResolvedMarketItem& resolved, std::string& sha512) {
  const MarketInstalledItem& item = resolved.item;
  emit_market_download_progress(app, server_id, item.projectId, item.title, item.fileName, 0, std::nullopt, 0,
                                "다운로드 중");
  platform::Url url = TRY(check_market_download_url(resolved.downloadUrl));
  MarketFileSink sink(app, server_id, item);
  platform::HttpRequest request;
  request.url = url.text;
  if (auto sent = client.send(request, sink); !sent) {
    const platform::HttpError& error = sent.error();
    if (error.status) {
      return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", item.title, http_status_text(*error.status)));
    }
    switch (error.stage) {
      case platform::HttpError::Stage::Request:
        return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", item.title, error.text));
      case platform::HttpError::Stage::Body:
        return std::unexpected(fmt::format("{} 다운로드 연결이 끊어졌습니다: {}", item.title, error.text));
      case platform::HttpError::Stage::Sink: return std::unexpected(error.text);
    }
  }
  if (sink.body.empty()) return std::unexpected(fmt::format("{} 다운로드 결과가 비어 있습니다.", item.title));
  sha512 = sink.digest.hex();
  return std::move(sink.body);
}

std::expected<MarketInstallResult, std::string> install_market_project(const AppHandle& app, AppState& state,
                                                                       std::string_view server_id,
                                                                       std::string_view project_id) {
  TRY(refuse_while_running(state, server_id));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MarketTarget target = TRY(resolve_market_target(server));
  std::string id = TRY(check_market_project_id(project_id));
  platform::HttpClient client = TRY(market_http_client());
  // An earlier market operation on this server finishes first; its rollback must not meet ours.
  MarketJob job = TRY(MarketJob::begin(state, server.id, true));
  emit_market_download_progress(app, server_id, id, "자료 정보를 확인하는 중", std::nullopt, 0, std::nullopt, 0,
                                "자료 확인 중");
  std::vector<ResolvedMarketItem> plan = TRY(Resolution(client, server, target).run(id));
  return apply_market_install(app, state, server, target, plan);
}

namespace {

// The transaction's steps after the copy; a failure is rolled back by the caller. `gate` is held
// from each last running check through that item's file step, and from the last item's check
// through the lock write.
std::expected<std::vector<MarketInstalledItem>, std::string> run_market_install(
    const AppHandle& app, AppState& state, const ServerInstance& server, const MarketTarget& target,
    const std::vector<ResolvedMarketItem>& plan, const MarketPaths& paths,
    std::optional<common::PoisonableMutex::Guard>& gate) {
  std::set<std::string> names;
  for (const auto& resolved : plan) {
    if (!names.insert(common::ascii_lower(resolved.item.fileName)).second) {
      return std::unexpected(fmt::format("서로 다른 자료가 같은 파일 이름({})을 사용합니다.", resolved.item.fileName));
    }
  }
  std::error_code ec;
  fs::create_directories(paths.content_folder, ec);
  if (ec) return std::unexpected(storage::error_text(ec));
  MarketLock lock = TRY(read_market_lock(paths.lock_file));

  std::set<std::string> lock_names;
  for (const auto& item : lock.items) lock_names.insert(common::ascii_lower(item.fileName));
  for (const auto& resolved : plan) {
    const MarketInstalledItem& item = resolved.item;
    bool owned = std::any_of(lock.items.begin(), lock.items.end(), [&](const MarketInstalledItem& recorded) {
      return recorded.projectId == item.projectId && common::ascii_iequals(recorded.fileName, item.fileName);
    });
    if (!owned && !content_entries_named(paths.content_folder, item.fileName).empty()) {
      std::string_view reason = lock_names.contains(common::ascii_lower(item.fileName))
                                    ? "다른 Quellorin 마켓 자료가 같은 파일 이름을 사용 중입니다."
                                    : "Quellorin이 설치한 파일이 아니므로 덮어쓰지 않았습니다.";
      return std::unexpected(fmt::format("{} 파일이 이미 있습니다. {}", item.fileName, reason));
    }
  }
  platform::HttpClient client = TRY(market_http_client());

  std::vector<MarketInstalledItem> installed;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const MarketInstalledItem& item = plan[i].item;
    TRY(refuse_while_running(state, server.id));
    std::string sha512;
    std::string bytes = TRY(download_market_file(client, app, server.id, plan[i], sha512));
    TRY(storage::inspect_jar_bytes(bytes));
    if (sha512.size() != item.sha512.size() || !common::ascii_iequals(sha512, item.sha512)) {
      return std::unexpected(fmt::format("{} SHA-512 검증에 실패해 설치하지 않았습니다.", item.title));
    }
    gate.emplace(state.update_gate.lock());
    TRY(refuse_while_running(state, server.id));
    auto earlier = std::find_if(lock.items.begin(), lock.items.end(),
                                [&](const MarketInstalledItem& recorded) { return recorded.projectId == item.projectId; });
    if (earlier != lock.items.end()) {
      if (earlier->fileName != item.fileName) {
        std::string old_name = TRY(storage::require_jar_file_name(earlier->fileName));
        TRY(remove_entries(content_entries_named(paths.content_folder, old_name), "이전 마켓 파일을 정리하지 못했습니다"));
      }
      storage::remove_market_items_of_project(lock.items, item.projectId);
    }
    // An owned file in other letters goes, so the new one never stands beside it.
    std::vector<fs::path> variants;
    for (const fs::path& entry : content_entries_named(paths.content_folder, item.fileName)) {
      if (entry.filename() != item.fileName) variants.push_back(entry);
    }
    TRY(remove_entries(variants, "이전 마켓 파일을 정리하지 못했습니다"));
    if (auto written = platform::write_file_synced(paths.content_folder / item.fileName, bytes)) {
      return std::unexpected(fmt::format("{} 파일을 저장하지 못했습니다: {}", item.title, storage::error_text(written)));
    }
    emit_market_download_progress(app, server.id, item.projectId, item.title, item.fileName, bytes.size(), bytes.size(),
                                  100, "설치 완료");
    lock.items.push_back(item);
    installed.push_back(item);
    if (i + 1 < plan.size()) gate.reset();
  }
  lock.minecraftVersion = server.minecraftVersion;
  lock.core = server.core;
  lock.kind = target.content_kind;
  TRY(write_market_lock(paths.lock_file, lock));
  return installed;
}

}  // namespace

std::expected<MarketInstallResult, std::string> apply_market_install(const AppHandle& app, AppState& state,
                                                                     const ServerInstance& server,
                                                                     const MarketTarget& target,
                                                                     const std::vector<ResolvedMarketItem>& plan) {
  MarketPaths paths = market_paths(server, target);
  MarketTransaction transaction = TRY(backup_market_content(paths));
  std::optional<common::PoisonableMutex::Guard> gate;
  auto installed = run_market_install(app, state, server, target, plan, paths, gate);
  if (!installed) {
    // No start may meet a half-restored folder.
    if (!gate) gate.emplace(state.update_gate.lock());
    return std::unexpected(rollback_market_operation(paths, transaction, installed.error()));
  }
  return MarketInstallResult{std::move(*installed), utf8::sanitize(transaction.folder.string()),
                             "선택한 자료와 필수 의존성 설치가 완료되었습니다."};
}

}  // namespace market
