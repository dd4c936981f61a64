#include "commands/market/market_install.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "commands/market/content_target.h"
#include "commands/market/file_choice.h"
#include "commands/market/market_lock_file.h"
#include "commands/market/modrinth_api.h"
#include "commands/market/modrinth_service.h"
#include "commands/market/ordered_transfers.h"
#include "commands/market/request_checks.h"
#include "commands/market/version_choice.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/server_instance.h"
#include "commands/server/status.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/parallel.h"
#include "common/tasks.h"
#include "common/text.h"
#include "common/try.h"
#include "json/members.h"
#include "json/writer.h"

namespace market {

namespace fs = std::filesystem;

namespace {

std::string size_error(std::string_view label) { return fmt::format("{} 파일이 허용 크기(256MB)를 초과합니다.", label); }

struct QueueEntry {
  std::string project_id;
  std::optional<std::string> version_id;
  bool required = false;
};

// The resolution's API requests in flight at once. Each of its rounds costs a round trip before
// the first file can come, and a project with 20 dependencies asks 39 requests at once once its
// version is read: 24 take them in two rounds, where 8 took five.
constexpr std::size_t kParallelRequests = 24;

// The most items one install takes: a project that names hundreds of required dependencies (or a
// deep tree of them) would otherwise have every one downloaded and installed in one go.
constexpr std::size_t kMaxPlanItems = 64;
// The look-ahead's requests at most: about what a plan of the largest size asks (a version list,
// a project and a guess per item), so a tree beyond it is never fetched in the background.
constexpr std::size_t kLookAheadLimit = 4 * kMaxPlanItems;

// The resolution's API requests made ahead of its walk, up to 24 at once, each worker on a
// client of its own. The walk stays one entry after another in queue order and takes each
// answer from here, so its order, its checks and its first failure are those of one request
// after another; only the waiting overlaps. A request is asked once (by its cache key); what
// the walk waits for goes to the front.
class Prefetch {
 public:
  // Runs on the answering worker with the parsed answer; it may ask for more.
  using Follow = std::function<void(const nlohmann::json&)>;

  Prefetch() : shared_(std::make_shared<Shared>()) {
    shared_->workers = kParallelRequests;
    for (std::size_t slot = 0; slot < kParallelRequests; ++slot) {
      tasks::spawn_blocking_raw([shared = shared_] { shared->work(); });
    }
  }

  ~Prefetch() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->workers == 0; });
  }

  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // A request asked ahead; past the look-ahead's limit it is left for the walk to ask.
  void ask(const std::string& key, std::string url, QueryPairs query, Follow follow = {}) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->requests.size() >= kLookAheadLimit) return;
    shared_->ask(key, std::move(url), std::move(query), std::move(follow), false);
  }

  std::expected<nlohmann::json, std::string> answer(const std::string& key, std::string url, QueryPairs query) {
    std::unique_lock lock(shared_->mutex);
    std::shared_ptr<Request> request = shared_->ask(key, std::move(url), std::move(query), {}, true);
    shared_->changed.wait(lock, [&] { return request->result.has_value(); });
    return *request->result;
  }

 private:
  struct Request {
    std::string key, url;
    QueryPairs query;
    Follow follow;
    bool started = false;
    std::optional<std::expected<nlohmann::json, std::string>> result;
  };

  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::shared_ptr<Request>> requests;
    std::deque<std::shared_ptr<Request>> waiting;
    std::atomic<bool> stopping{false};
    std::size_t workers = 0;

    // Under the lock.
    std::shared_ptr<Request> ask(const std::string& key, std::string url, QueryPairs query, Follow follow, bool urgent) {
      auto [it, added] = requests.try_emplace(key);
      if (added) {
        it->second = std::make_shared<Request>(Request{key, std::move(url), std::move(query), std::move(follow)});
        if (urgent) {
          waiting.push_front(it->second);
        } else {
          waiting.push_back(it->second);
        }
        changed.notify_all();
      } else if (urgent && !it->second->started) {
        std::erase(waiting, it->second);
        waiting.push_front(it->second);
      }
      return it->second;
    }

    void work() {
      std::optional<platform::HttpClient> client;
      std::unique_lock lock(mutex);
      for (;;) {
        changed.wait(lock, [&] { return stopping || !waiting.empty(); });
        if (stopping) break;
        std::shared_ptr<Request> request = waiting.front();
        waiting.pop_front();
        request->started = true;
        lock.unlock();
        std::expected<nlohmann::json, std::string> result = std::unexpected(std::string());
        if (!client) {
          if (auto made = market_http_client()) {
            client.emplace(std::move(*made));
          } else {
            result = std::unexpected(made.error());
          }
        }
        if (client) result = fetch_modrinth_json(*client, request->url, request->query, request->key, &stopping);
        if (result && request->follow && !stopping) request->follow(*result);
        lock.lock();
        request->result = std::move(result);
        changed.notify_all();
      }
      --workers;
      changed.notify_all();
    }
  };

  std::shared_ptr<Shared> shared_;
};

// One resolution: the queue, the projects seen and the plan, with the requests it makes.
class Resolution {
 public:
  Resolution(const ServerInstance& server, const MarketTarget& target) : server_(server), target_(target) {
    loaders_text_ = json::write_compact(nlohmann::json(target.accepted_loaders));
    games_text_ = json::write_compact(nlohmann::json::array({server.minecraftVersion}));
  }

  std::expected<std::vector<ResolvedMarketItem>, std::string> run(const std::string& project_id) {
    std::deque<QueueEntry> queue{{project_id, std::nullopt, false}};
    look_ahead(project_id, std::nullopt, false);
    while (!queue.empty()) {
      QueueEntry entry = std::move(queue.front());
      queue.pop_front();
      TRY(resolve(entry, queue));
      TRY(check_plan_size(queue));
    }
    if (plan_.empty()) return std::unexpected(std::string("설치할 호환 파일을 찾지 못했습니다."));
    return std::move(plan_);
  }

 private:
  struct Request {
    std::string key, path;
    QueryPairs query;
  };

  Request versions_request(const std::string& id) const {
    return {"versions-" + market_cache_hash(fmt::format("{}|{}|{}", id, loaders_text_, games_text_)),
            fmt::format("/v2/project/{}/version", id),
            {{"loaders", loaders_text_}, {"game_versions", games_text_}}};
  }
  static Request version_request(const std::string& id) {
    return {"version-" + market_cache_hash(id), fmt::format("/v2/version/{}", id), {}};
  }
  static Request project_request(const std::string& id) {
    return {"project-" + market_cache_hash(id), fmt::format("/v2/project/{}", id), {}};
  }

  std::expected<nlohmann::json, std::string> get(const Request& request) {
    return prefetch_.answer(request.key, modrinth_api_url() + request.path, request.query);
  }

  void ask(const Request& request, Prefetch::Follow follow = {}) {
    prefetch_.ask(request.key, modrinth_api_url() + request.path, request.query, std::move(follow));
  }

  // What the walk will most likely ask for an entry, asked now: its version (and, once that
  // arrives, its project and its required dependencies' versions), and, when the entry names
  // the project by Modrinth's own id (a dependency's `project_id`, where a user's pick may be a
  // slug), its project at once. A guess that turns out wrong only costs a request; the walk never
  // takes an answer it would not have asked for.
  void look_ahead(const std::string& project_id, const std::optional<std::string>& version_id, bool own_id) {
    if (own_id) {
      if (auto id = check_market_project_id(project_id)) ask(project_request(*id));
    }
    if (version_id) {
      auto id = check_market_project_id(*version_id);
      if (!id) return;
      ask(version_request(*id), [this, project_id](const nlohmann::json& version) { look_past(version, project_id); });
      return;
    }
    auto id = check_market_project_id(project_id);
    if (!id) return;
    ask(versions_request(*id), [this, project_id](const nlohmann::json& versions) {
      if (auto version = choose_market_version(versions, project_id, server_, target_)) look_past(*version, project_id);
    });
  }

  void look_past(const nlohmann::json& version, const std::string& entry_project) {
    if (auto id = check_market_project_id(json::string_member(version, "project_id").value_or(entry_project))) {
      ask(project_request(*id));
    }
    const nlohmann::json& dependencies = json::member_or_null(version, "dependencies");
    if (!dependencies.is_array()) return;
    for (const auto& dependency : dependencies) {
      if (!json::is_string_equal(json::member_or_null(dependency, "dependency_type"), "required")) continue;
      std::optional<std::string> version_id = json::string_member(dependency, "version_id");
      std::optional<std::string> project = json::string_member(dependency, "project_id");
      if (project) {
        look_ahead(*project, version_id, true);
      } else if (version_id) {
        look_ahead(*version_id, version_id, false);
      }
    }
  }

  std::expected<nlohmann::json, std::string> version_of(const QueueEntry& entry) {
    if (!entry.version_id) {
      std::string id = TRY(check_market_project_id(entry.project_id));
      nlohmann::json versions = TRY(get(versions_request(id)));
      auto chosen = choose_market_version(versions, entry.project_id, server_, target_);
      if (chosen) return chosen;
      // Refused before the project was read: only on this road is it read first, for its title.
      if (auto project = get(project_request(id))) {
        return choose_market_version(versions, title_of(*project, nullptr, entry.project_id), server_, target_);
      }
      return chosen;
    }
    std::string id = TRY(check_market_project_id(*entry.version_id));
    return get(version_request(id));
  }

  // The project's title, else its version's name, else its id.
  static std::string title_of(const nlohmann::json& project, const nlohmann::json* version, const std::string& id) {
    if (auto title = json::string_member(project, "title")) return *title;
    if (version) {
      if (auto name = json::string_member(*version, "name")) return *name;
    }
    return id;
  }

  // The plan so far and the projects still queued by their own ids (each one more item, as every
  // project comes once) are at least what the install would take; past the limit the walk ends
  // before any more is asked or downloaded. A dependency named only by its version may be a project
  // seen already and is left out of the count.
  std::expected<void, std::string> check_plan_size(const std::deque<QueueEntry>& queue) const {
    std::set<std::string> pending;
    for (const QueueEntry& entry : queue) {
      if (entry.version_id && entry.project_id == *entry.version_id) continue;
      if (!seen_.contains(entry.project_id)) pending.insert(entry.project_id);
    }
    const std::size_t at_least = plan_.size() + pending.size();
    if (at_least <= kMaxPlanItems) return {};
    return std::unexpected(fmt::format(
        "설치할 자료가 필수 의존성을 포함해 {}개 이상이라 설치하지 않았습니다. 한 번에 {}개까지 설치할 수 있습니다.",
        at_least, kMaxPlanItems));
  }

  std::expected<void, std::string> resolve(const QueueEntry& entry, std::deque<QueueEntry>& queue) {
    nlohmann::json version = TRY(version_of(entry));
    std::string project_id = json::string_member(version, "project_id").value_or(entry.project_id);
    if (!seen_.insert(project_id).second) return {};
    std::string checked = TRY(check_market_project_id(project_id));
    nlohmann::json project = TRY(get(project_request(checked)));
    // Every refusal from here names the project as the user knows it, by its title.
    const std::string label = title_of(project, &version, project_id);
    TRY(check_market_version_compatible(version, label, server_, target_));
    TRY(check_market_project_installable(project, label));
    if (const nlohmann::json& dependencies = json::member_or_null(version, "dependencies"); dependencies.is_array()) {
      for (const auto& dependency : dependencies) {
        if (!json::is_string_equal(json::member_or_null(dependency, "dependency_type"), "required")) continue;
        std::optional<std::string> version_id = json::string_member(dependency, "version_id");
        std::optional<std::string> dependency_project = json::string_member(dependency, "project_id");
        if (!dependency_project) dependency_project = version_id;
        if (!dependency_project) return std::unexpected(std::string("필수 의존성의 프로젝트 정보를 읽지 못했습니다."));
        queue.push_back({std::move(*dependency_project), std::move(version_id), true});
      }
    }

    nlohmann::json file = TRY(choose_market_file(version, label));
    auto file_name = json::string_member(file, "filename");
    if (!file_name) return std::unexpected(fmt::format("{} 파일 이름을 읽지 못했습니다.", label));
    TRY(storage::require_jar_file_name(*file_name));
    auto url = json::string_member(file, "url");
    if (!url) return std::unexpected(fmt::format("{} 다운로드 주소를 읽지 못했습니다.", label));
    TRY(check_market_download_url(*url));
    if (auto size = json::unsigned_integer(json::member_or_null(file, "size")); size && *size > kMarketFileLimit) {
      return std::unexpected(size_error(label));
    }
    auto version_id = json::string_member(version, "id");
    if (!version_id) return std::unexpected(fmt::format("{} 버전 ID를 읽지 못했습니다.", label));
    auto sha512 = json::string_member(json::member_or_null(file, "hashes"), "sha512");
    if (!sha512) return std::unexpected(fmt::format("{} SHA-512 정보가 없어 안전하게 설치할 수 없습니다.", label));

    ResolvedMarketItem resolved;
    MarketInstalledItem& item = resolved.item;
    item.projectId = project_id;
    item.title = label;
    item.versionId = std::move(*version_id);
    item.versionNumber = json::string_member(version, "version_number").value_or("unknown");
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

  const ServerInstance& server_;
  const MarketTarget& target_;
  std::string loaders_text_, games_text_;
  std::set<std::string> seen_;
  std::vector<ResolvedMarketItem> plan_;
  // Last, so that its workers have stopped before the rest of the resolution goes.
  Prefetch prefetch_;
};

// Collects one file in memory, held to the cap, digested and reported as it arrives.
class MarketFileSink : public platform::HttpBodySink {
 public:
  MarketFileSink(const MarketInstalledItem& item,
                 const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress)
      : item_(item), progress_(progress) {}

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
    if (progress_) progress_(body.size(), total_);
    return {};
  }

  std::string body;
  common::Digest digest{common::DigestKind::Sha512};

 private:
  const MarketInstalledItem& item_;
  const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress_;
  std::optional<std::uint64_t> total_;
};

}  // namespace

void emit_market_download_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                                   std::string_view display_name, std::optional<std::string_view> file_name,
                                   std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                                   std::uint8_t percent, std::string_view stage) {
  MarketDownloadProgress payload{std::string(server_id),
                                 std::string(project_id),
                                 std::string(display_name),
                                 file_name ? std::optional<std::string>(std::string(*file_name)) : std::nullopt,
                                 downloaded_bytes,
                                 total_bytes,
                                 percent,
                                 std::string(stage)};
  app.emit_record("market-download-progress", payload);
}

std::expected<std::string, std::string> download_market_file(
    platform::HttpClient& client, const ResolvedMarketItem& resolved, std::string& sha512,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress, const std::atomic<bool>* cancel) {
  const MarketInstalledItem& item = resolved.item;
  platform::Url url = TRY(check_market_download_url(resolved.downloadUrl));
  MarketFileSink sink(item, progress);
  platform::HttpRequest request;
  request.url = url.text;
  request.cancel = cancel;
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
  TRY(server::refuse_while_running(state, server_id, kMarketServerRunning));
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  MarketTarget target = TRY(resolve_market_target(server));
  std::string id = TRY(check_market_project_id(project_id));
  // Made here for its text when it cannot be; the requests use clients of their own.
  if (auto client = market_http_client(); !client) return std::unexpected(client.error());
  // An earlier market operation on this server finishes first; its rollback must not meet ours.
  Claim job = state.market_jobs.take(server.id);
  emit_market_download_progress(app, server_id, id, "자료 정보를 확인하는 중", std::nullopt, 0, std::nullopt, 0,
                                "자료 확인 중");
  std::vector<ResolvedMarketItem> plan = TRY(Resolution(server, target).run(id));
  return apply_market_install(app, state, server, target, plan);
}

namespace {

// Two items of one plan may not share a file name (in any letter case).
std::expected<void, std::string> refuse_shared_file_names(const std::vector<ResolvedMarketItem>& plan) {
  std::set<std::string> names;
  for (const auto& resolved : plan) {
    if (!names.insert(common::ascii_lower(resolved.item.fileName)).second) {
      return std::unexpected(fmt::format("서로 다른 자료가 같은 파일 이름({})을 사용합니다.", resolved.item.fileName));
    }
  }
  return {};
}

// A file of an item's name that the lock does not record as that project's is never overwritten.
std::expected<void, std::string> refuse_foreign_files(const storage::FolderHandle& content, const MarketLock& lock,
                                                      const std::vector<ResolvedMarketItem>& plan) {
  std::set<std::string> lock_names;
  for (const auto& item : lock.items) lock_names.insert(common::ascii_lower(item.fileName));
  for (const auto& resolved : plan) {
    const MarketInstalledItem& item = resolved.item;
    bool owned = std::any_of(lock.items.begin(), lock.items.end(), [&](const MarketInstalledItem& recorded) {
      return recorded.projectId == item.projectId && common::ascii_iequals(recorded.fileName, item.fileName);
    });
    if (!owned && !content_entries_named(content, item.fileName).empty()) {
      std::string_view reason = lock_names.contains(common::ascii_lower(item.fileName))
                                    ? "다른 Quellorin 마켓 자료가 같은 파일 이름을 사용 중입니다."
                                    : "Quellorin이 설치한 파일이 아니므로 덮어쓰지 않았습니다.";
      return std::unexpected(fmt::format("{} 파일이 이미 있습니다. {}", item.fileName, reason));
    }
  }
  return {};
}

// One item's file, downloaded on `client` and checked where it arrives: a JAR with the digest the
// plan names.
std::expected<std::string, std::string> download_checked(AppState& state, const ServerInstance& server,
                                                         const ResolvedMarketItem& resolved,
                                                         std::optional<platform::HttpClient>& client,
                                                         const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& report,
                                                         const std::atomic<bool>& cancelled) {
  const MarketInstalledItem& item = resolved.item;
  TRY(server::refuse_while_running(state, server.id, kMarketServerRunning));
  if (!client) client.emplace(TRY(market_http_client()));
  std::string sha512;
  std::string bytes = TRY(download_market_file(*client, resolved, sha512, report, &cancelled));
  TRY(storage::inspect_jar_bytes(bytes));
  if (sha512.size() != item.sha512.size() || !common::ascii_iequals(sha512, item.sha512)) {
    return std::unexpected(fmt::format("{} SHA-512 검증에 실패해 설치하지 않았습니다.", item.title));
  }
  return bytes;
}

// One item's file in the content folder in place of the project's earlier one, and the item in
// the lock in place of its earlier record.
std::expected<void, std::string> place_market_file(const AppHandle& app, const ServerInstance& server,
                                                   storage::FolderTransaction& transaction,
                                                   const storage::FolderHandle& content, MarketLock& lock,
                                                   const MarketInstalledItem& item, const std::string& bytes) {
  auto earlier = std::find_if(lock.items.begin(), lock.items.end(),
                              [&](const MarketInstalledItem& recorded) { return recorded.projectId == item.projectId; });
  if (earlier != lock.items.end()) {
    if (earlier->fileName != item.fileName) {
      std::string old_name = TRY(storage::require_jar_file_name(earlier->fileName));
      // The recorded name alone, as the folder's disk looks it up: a file beside it in other
      // letters is the user's on a disk that tells case apart (one file where it does not).
      TRY(remove_entries(transaction, content, {old_name}, "이전 마켓 파일을 정리하지 못했습니다"));
    }
    remove_market_items_of_project(lock.items, item.projectId);
  }
  // Replaced, not written through: an owned file's name may hold a link in a folder from elsewhere.
  TRY(storage::keep_before_change(transaction, content, item.fileName));
  if (auto written = storage::replace_server_file(content, item.fileName, bytes); !written) {
    return std::unexpected(fmt::format("{} 파일을 저장하지 못했습니다: {}", item.title, written.error()));
  }
  emit_market_download_progress(app, server.id, item.projectId, item.title, item.fileName, bytes.size(), bytes.size(),
                                100, "설치 완료");
  lock.items.push_back(item);
  return {};
}

// The transaction's steps after the copy; a failure is rolled back by the caller. `gate` is held
// from each last running check through that item's file step, and from the last item's check
// through the lock write.
std::expected<std::vector<MarketInstalledItem>, std::string> run_market_install(
    const AppHandle& app, AppState& state, const ServerInstance& server, const MarketTarget& target,
    const std::vector<ResolvedMarketItem>& plan, const MarketPaths& paths, storage::FolderTransaction& transaction,
    std::optional<common::PoisonableMutex::Guard>& gate) {
  TRY(refuse_shared_file_names(plan));
  const storage::FolderHandle server_folder = TRY(storage::hold_folder(paths.server_folder));
  // A content folder kept elsewhere through a link is followed: the install writes into it.
  const storage::FolderHandle content =
      TRY(storage::make_linkable_folder(server_folder, paths.content_folder.filename().string()));
  MarketLock lock = TRY(read_market_lock(server_folder));
  TRY(refuse_foreign_files(content, lock, plan));

  // Each download slot keeps a client (a connection) of its own.
  std::vector<std::optional<platform::HttpClient>> clients(kParallelTransfers);
  clients[0].emplace(TRY(market_http_client()));
  // The current item is the next to be installed.
  CurrentTransferProgress progress(plan.size(), [&](std::size_t i, std::uint64_t received, std::optional<std::uint64_t> total) {
    const MarketInstalledItem& item = plan[i].item;
    std::uint8_t percent = 0;
    if (total && *total > 0) percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(received * 100 / *total, 99));
    emit_market_download_progress(app, server.id, item.projectId, item.title, item.fileName, received, total, percent,
                                  "다운로드 중");
  });
  // Up to eight files at once, none more than eight ahead of the one being installed, so that
  // beside the body being written at most eight more are held in memory.
  using Download = std::expected<std::string, std::string>;
  common::OrderedJobs<Download> downloads(
      plan.size(), kParallelTransfers, kParallelTransfers,
      [&](std::size_t i, std::size_t slot, const std::atomic<bool>& cancelled) -> Download {
        auto report = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) { progress.received(i, bytes, total); };
        return download_checked(state, server, plan[i], clients[slot], report, cancelled);
      });

  std::vector<MarketInstalledItem> installed;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const MarketInstalledItem& item = plan[i].item;
    progress.make_current(i, [&] {
      emit_market_download_progress(app, server.id, item.projectId, item.title, item.fileName, 0, std::nullopt, 0,
                                    "다운로드 중");
    });
    std::string bytes = TRY(downloads.take());
    gate.emplace(state.update_gate.lock());
    TRY(server::refuse_while_running(state, server.id, kMarketServerRunning));
    TRY(place_market_file(app, server, transaction, content, lock, item, bytes));
    installed.push_back(item);
    if (i + 1 < plan.size()) gate.reset();
  }
  lock.minecraftVersion = server.minecraftVersion;
  lock.core = server.core;
  lock.kind = target.content_kind;
  TRY(write_market_lock(server_folder, lock));
  return installed;
}

}  // namespace

std::expected<MarketInstallResult, std::string> apply_market_install(const AppHandle& app, AppState& state,
                                                                     const ServerInstance& server,
                                                                     const MarketTarget& target,
                                                                     const std::vector<ResolvedMarketItem>& plan) {
  MarketPaths paths = market_paths(server, target);
  storage::FolderTransaction transaction = TRY(backup_market_content(paths));
  std::optional<common::PoisonableMutex::Guard> gate;
  auto installed = run_market_install(app, state, server, target, plan, paths, transaction, gate);
  if (!installed) {
    // No start may meet a half-restored folder.
    if (!gate) gate.emplace(state.update_gate.lock());
    return std::unexpected(rollback_market_operation(paths, transaction, installed.error()));
  }
  return MarketInstallResult{std::move(*installed), storage::path_text(transaction.folder),
                             "선택한 자료와 필수 의존성 설치가 완료되었습니다."};
}

}  // namespace market
