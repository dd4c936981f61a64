#include "commands/modpacks/modpack_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/core/streaming_sink.h"
#include "commands/market/modrinth_api.h"
#include "commands/market/ordered_transfers.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/models/stored_file.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/parallel.h"
#include "common/text.h"
#include "common/try.h"
#include "json/record.h"

namespace modpacks {

namespace fs = std::filesystem;

namespace {

using market::http_status_text;

// The answer of one download: the head must be a 2xx from an allowed final address within the
// limit, then the file is made; each piece is held to the limit, hashed and written.
class DownloadSink : public core::StreamingFileSink {
 public:
  // The new file `name` in the held `folder`.
  DownloadSink(const StreamedDownload& rules, const platform::FolderHandle& folder, fs::path name)
      : StreamingFileSink(rules.digests), rules_(rules), folder_(&folder), name_(std::move(name)) {}
  // The new file at `destination`, its folder held once `before_file` has made it.
  DownloadSink(const StreamedDownload& rules, const fs::path& destination)
      : StreamingFileSink(rules.digests), rules_(rules), parent_(destination.parent_path()),
        name_(destination.filename()) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules_.label, http_status_text(head.status)));
    }
    TRY(check_modpack_redirect_url(head.url));
    total_ = head.content_length ? head.content_length : rules_.declared;
    if (total_ && *total_ > rules_.limit) return std::unexpected(rules_.too_large);
    if (rules_.before_file) TRY(rules_.before_file());
    if (auto opened = open_destination(); !opened) {
      return std::unexpected(fmt::format("{} 임시 파일을 만들지 못했습니다: {}", rules_.label, opened.error()));
    }
    if (rules_.opened) rules_.opened(total_);
    return {};
  }

 protected:
  std::expected<void, std::string> admit(std::uint64_t total, bool overflow) override {
    if (overflow) return std::unexpected(fmt::format("{} 파일 크기를 계산할 수 없습니다.", rules_.label));
    if (total > rules_.limit) return std::unexpected(rules_.too_large);
    return {};
  }
  std::string write_failed(std::string system_text) override {
    return fmt::format("{} 파일을 저장하지 못했습니다: {}", rules_.label, system_text);
  }
  void progressed() override {
    if (rules_.progress) rules_.progress(received(), total_);
  }

 private:
  std::expected<void, std::string> open_destination() {
    if (!folder_) {
      held_parent_.emplace(TRY(storage::hold_folder(parent_)));
      folder_ = &*held_parent_;
    }
    return open_file(*folder_, name_);
  }

  const StreamedDownload& rules_;
  const platform::FolderHandle* folder_ = nullptr;
  fs::path parent_;
  std::optional<platform::FolderHandle> held_parent_;
  fs::path name_;
  std::optional<std::uint64_t> total_;
};

// One required index entry, checked, with its folder made: ready for its download.
struct PlannedFile {
  const MrpackFile* file = nullptr;
  platform::Url url;
  fs::path relative;         // below the staging folder
  bool placeholder = false;  // an empty file made there at planning
  std::string sha1, sha512;
};

// The checks of one required entry, in the order the files would meet them one after another.
std::expected<PlannedFile, std::string> plan_modpack_file(const MrpackFile& file, const storage::FolderHandle& staging,
                                                          std::vector<std::string>& taken) {
  const fs::path relative = TRY(safe_modpack_path(file.path));
  TRY(check_modpack_path(relative));
  std::string key = common::ascii_lower(relative.generic_string());
  std::ranges::replace(key, '\\', '/');
  if (std::ranges::find(taken, key) != taken.end()) {
    return std::unexpected(fmt::format("모드팩에 중복 경로가 있습니다: {}", file.path));
  }
  taken.push_back(std::move(key));
  if (file.fileSize && *file.fileSize > kModpackFileLimit) {
    return std::unexpected(fmt::format("{} 파일이 안전 한도(256MB)를 초과합니다.", file.path));
  }
  PlannedFile planned;
  planned.file = &file;
  planned.sha1 = TRY(check_modpack_file_hash(file.hashes, "sha1", file.path));
  planned.sha512 = TRY(check_modpack_file_hash(file.hashes, "sha512", file.path));
  std::optional<platform::Url> url;
  for (const std::string& candidate : file.downloads) {
    if (auto checked = check_modpack_file_url(candidate)) {
      url = std::move(*checked);
      break;
    }
  }
  if (!url) return std::unexpected(fmt::format("{}에 허용된 HTTPS 다운로드 주소가 없습니다.", file.path));
  planned.url = std::move(*url);
  planned.relative = relative;
  if (relative.has_parent_path()) {
    if (auto made = storage::make_folder(staging, relative.parent_path()); !made) {
      return std::unexpected(fmt::format("{} 폴더를 만들지 못했습니다: {}", file.path, made.error()));
    }
  }
  // The file stands before any later entry's folder is made, so a later entry that would put a
  // folder where this file goes fails at its folder, as it would after this file's download. A
  // failure here is met again, and reported, when the download opens the file.
  (void)staging.create(relative, {}, planned.placeholder);
  return planned;
}

// The percent of the current file as when the files came one after another: `done` files before
// it, its own part as its bytes go.
std::uint8_t files_percent(std::uint64_t done, std::uint64_t required, std::uint64_t received,
                           std::optional<std::uint64_t> total) {
  std::uint64_t part = 0;
  if (total && *total > 0) part = std::min<std::uint64_t>(received * 100 / *total, 99);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(90, 15 + 75 * done / required + 75 * part / (100 * required)));
}

// Every planned file downloaded and checked, up to eight at once; the first failure in index
// order is the answer, and the transfers after it are stopped.
std::expected<void, std::string> download_planned_files(const std::vector<PlannedFile>& planned,
                                                        const storage::FolderHandle& staging,
                                                        const ModpackContext& context, std::uint64_t required) {
  // The current file is the first unfinished one in index order.
  market::CurrentTransferProgress progress(
      planned.size(), [&](std::size_t i, std::uint64_t received, std::optional<std::uint64_t> total) {
        emit_modpack_progress(context.app, context.source_server_id, context.project_id, context.title,
                              planned[i].file->path, received, total, files_percent(i, required, received, total));
      });
  // Slot 0 uses the creation's client; the others make theirs on first use.
  std::vector<std::optional<ModpackClient>> clients(market::kParallelTransfers);
  using Result = std::expected<void, std::string>;
  common::OrderedJobs<Result> transfers(
      planned.size(), market::kParallelTransfers, planned.size(),
      [&](std::size_t i, std::size_t slot, const std::atomic<bool>& cancelled) -> Result {
        ModpackClient* client = &context.client;
        if (slot > 0) {
          if (!clients[slot]) clients[slot].emplace(TRY(modpack_http_client()));
          client = &*clients[slot];
        }
        const PlannedFile& entry = planned[i];
        const MrpackFile& file = *entry.file;
        auto report = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) { progress.received(i, bytes, total); };
        // The download makes a new file: the placeholder gives way to it. Were it gone, the open
        // reports what stands there.
        if (entry.placeholder) (void)staging.remove(entry.relative);
        TRY(download_modpack_file(*client, entry.url, staging, entry.relative, file.fileSize, entry.sha1, entry.sha512,
                                  file.path, report, &cancelled));
        if (common::ascii_lower(file.path).ends_with(".jar")) {
          if (auto jar = storage::inspect_jar_file(staging, entry.relative); !jar) {
            return std::unexpected(fmt::format("{} JAR 검증에 실패했습니다: {}", file.path, jar.error()));
          }
        }
        return {};
      });
  for (std::size_t i = 0; i < planned.size(); ++i) {
    TRY(transfers.take());
    progress.make_current(i + 1);
  }
  return {};
}

}  // namespace

std::expected<nlohmann::json, std::string> fetch_modpack_json(ModpackClient& client, std::string_view url,
                                                              const QueryPairs& query) {
  std::string address(url);
  if (!query.empty()) address.append(1, '?').append(platform::form_encode(query));
  auto parsed = platform::parse_url(address);
  if (!parsed) return std::unexpected(fmt::format("Modrinth API 요청에 실패했습니다: builder error for url ({})", address));
  const std::string body = TRY(market::read_modrinth_body(
      [&](platform::HttpBodySink& sink) { return client.get(*parsed, sink); }, "Modrinth 응답이 안전 크기(16MB)를 초과합니다."));
  return market::parse_modrinth_json(body);
}

namespace {

std::expected<StreamedResult, std::string> stream_into(ModpackClient& client, const platform::Url& url,
                                                       DownloadSink& sink, const StreamedDownload& rules) {
  if (auto sent = client.get(url, sink, rules.cancel); !sent) {
    const platform::HttpError& error = sent.error();
    (void)sink.close();
    if (error.status) return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules.label, http_status_text(*error.status)));
    switch (error.stage) {
      case platform::HttpError::Stage::Request:
        return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules.label, error.text));
      case platform::HttpError::Stage::Body:
        return std::unexpected(fmt::format("{} 다운로드가 중단되었습니다: {}", rules.label, error.text));
      case platform::HttpError::Stage::Sink: return std::unexpected(error.text);
    }
  }
  TRY(sink.close());
  StreamedResult result;
  result.received = sink.received();
  for (common::DigestKind kind : rules.digests) result.hex.push_back(sink.hex(kind));
  return result;
}

}  // namespace

std::expected<StreamedResult, std::string> stream_download(ModpackClient& client, const platform::Url& url,
                                                           const storage::FolderHandle& folder, const fs::path& name,
                                                           const StreamedDownload& rules) {
  DownloadSink sink(rules, folder, name);
  return stream_into(client, url, sink, rules);
}

std::expected<StreamedResult, std::string> stream_download(ModpackClient& client, const platform::Url& url,
                                                           const fs::path& destination, const StreamedDownload& rules) {
  DownloadSink sink(rules, destination);
  return stream_into(client, url, sink, rules);
}

std::expected<void, std::string> download_modpack_file(
    ModpackClient& client, const platform::Url& url, const storage::FolderHandle& folder, const fs::path& name,
    std::optional<std::uint64_t> declared, std::string_view sha1, std::string_view sha512, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress, const std::atomic<bool>* cancel) {
  StreamedDownload rules;
  rules.label = std::string(label);
  rules.limit = kModpackFileLimit;
  rules.too_large = fmt::format("{} 파일이 안전 한도(256MB)를 초과합니다.", label);
  rules.declared = declared;
  rules.digests = {common::DigestKind::Sha1, common::DigestKind::Sha512};
  rules.progress = progress;
  rules.cancel = cancel;
  const StreamedResult got = TRY(stream_download(client, url, folder, name, rules));
  if (got.received == 0) return std::unexpected(fmt::format("{} 다운로드 결과가 비어 있습니다.", label));
  if (declared && got.received != *declared) return std::unexpected(fmt::format("{} 파일 크기가 모드팩 정보와 다릅니다.", label));
  if (!common::ascii_iequals(got.hex[0], sha1) || !common::ascii_iequals(got.hex[1], sha512)) {
    return std::unexpected(fmt::format("{} 해시 검증에 실패했습니다.", label));
  }
  return {};
}

namespace {

// The required index files planned in index order, the others counted as skipped. Planning stops
// at the first entry that fails its own checks; the downloads of the files before it still decide
// first, so its text waits in `refused`.
struct FilePlan {
  std::vector<PlannedFile> files;
  std::optional<std::string> refused;
};

FilePlan plan_index_files(std::span<const ModpackFileSide> sides, const MrpackIndex& index,
                          const storage::FolderHandle& staging,
                          ModpackApplyOutcome& outcome) {
  FilePlan plan;
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < index.files.size(); ++i) {
    if (sides[i] == ModpackFileSide::optional) {
      ++outcome.skipped_optional;
      continue;
    }
    if (sides[i] == ModpackFileSide::unsupported) {
      ++outcome.skipped_client;
      continue;
    }
    auto entry = plan_modpack_file(index.files[i], staging, taken);
    if (!entry) {
      plan.refused = std::move(entry.error());
      break;
    }
    plan.files.push_back(std::move(*entry));
  }
  return plan;
}

// The staged tree copied over the server folder, then the server's own settings on top of the
// pack's: its port and the accepted EULA.
std::expected<void, std::string> fill_server_folder(const storage::FolderHandle& server, const fs::path& staging,
                                                    std::uint16_t port) {
  if (auto copied = storage::copy_tree(server, staging, server, {}); !copied) {
    return std::unexpected(fmt::format("모드팩 파일을 서버 폴더에 적용하지 못했습니다: {}", copied.error()));
  }
  TRY(set_modpack_server_port(server, port));
  if (auto eula = storage::replace_server_file(server, "eula.txt", "eula=true\r\n"); !eula) {
    return std::unexpected(fmt::format("EULA 파일을 다시 확인하지 못했습니다: {}", eula.error()));
  }
  return {};
}

ModpackInfo modpack_info(const MrpackIndex& index, const ModpackContext& context, const ModpackApplyOutcome& outcome) {
  ModpackInfo info;
  info.projectId = context.project_id;
  info.projectTitle = context.title;
  info.versionId = context.choice.version_id;
  info.versionNumber = context.choice.version_number;
  info.packVersionId = index.versionId;
  info.packName = index.name;
  info.packSummary = index.summary;
  info.minecraftVersion = context.server.minecraftVersion;
  info.loader = context.loader.name;
  info.loaderVersion = context.loader.version;
  info.installedFiles = outcome.installed;
  info.skippedClientFiles = outcome.skipped_client;
  info.skippedOptionalFiles = outcome.skipped_optional;
  info.installedAt = storage::now_rfc3339();
  return info;
}

// A copy of the verified pack in the server's `backups/modpacks`.
std::expected<void, std::string> keep_verified_pack(const fs::path& archive, const storage::FolderHandle& server,
                                                    const ModpackContext& context) {
  const fs::path kept = fs::path("backups") / "modpacks";
  if (auto made = storage::make_folder(server, kept); !made) {
    return std::unexpected(fmt::format("모드팩 원본 보관 폴더를 만들지 못했습니다: {}", made.error()));
  }
  const fs::path copy =
      kept / fmt::format("{}-{}.mrpack", context.project_id, sanitize_cache_name(context.choice.version_id));
  // The pack lies in the data folder's cache, held where it was downloaded.
  auto copied = [&]() -> std::expected<void, std::string> {
    const storage::FolderHandle cache = TRY(storage::hold_folder(archive.parent_path()));
    return storage::copy_file(cache, archive.filename(), server, copy);
  }();
  if (!copied) return std::unexpected(fmt::format("검증된 모드팩 원본을 보관하지 못했습니다: {}", copied.error()));
  return {};
}

}  // namespace

std::expected<ModpackApplyOutcome, std::string> apply_modpack_files(std::span<const ModpackFileSide> sides,
                                                                    const MrpackIndex& index,
                                                                    const storage::FolderHandle& server,
                                                                    const fs::path& staging_name,
                                                                    const storage::FolderHandle& staging,
                                                                    const fs::path& archive,
                                                                    const ModpackContext& context) {
  const std::uint64_t required =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ranges::count(sides, ModpackFileSide::required)));
  ModpackApplyOutcome outcome;
  FilePlan plan = plan_index_files(sides, index, staging, outcome);
  TRY(download_planned_files(plan.files, staging, context, required));
  if (plan.refused) return std::unexpected(std::move(*plan.refused));
  for (const PlannedFile& entry : plan.files) outcome.installed.push_back(entry.file->path);

  TRY(extract_modpack_overrides(archive, staging, outcome.installed));
  TRY(fill_server_folder(server, staging_name, context.server.port));
  TRY(write_modpack_info(server, modpack_info(index, context, outcome)));
  TRY(keep_verified_pack(archive, server, context));
  return outcome;
}

}  // namespace modpacks
