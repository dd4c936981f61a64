#include "commands/modpacks/modpack_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/core/streaming_sink.h"
#include "commands/market/modrinth_api.h"
#include "commands/modpacks/modpack_finishing.h"
#include "commands/models/stored_file.h"
#include "commands/storage/closures.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/timestamps.h"
#include "common/text.h"
#include "json/record.h"

namespace modpacks {

namespace fs = std::filesystem;

namespace {

std::string http_status(int status) { return fmt::format("HTTP {} {}", status, platform::standard_reason_phrase(status)); }

// The answer of one download: the head must be a 2xx from an allowed final address within the
// limit, then the file is made; each piece is held to the limit, hashed and written.
class DownloadSink : public core::StreamingFileSink {
 public:
  DownloadSink(const StreamedDownload& rules, fs::path destination)
      : StreamingFileSink(rules.digests), rules_(rules), destination_(std::move(destination)) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.status < 200 || head.status > 299) {
      return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules_.label, http_status(head.status)));
    }
    if (auto final_url = check_modpack_redirect_url(head.url); !final_url) return std::unexpected(final_url.error());
    total_ = head.content_length ? head.content_length : rules_.declared;
    if (total_ && *total_ > rules_.limit) return std::unexpected(rules_.too_large);
    if (rules_.before_file) {
      if (auto ready = rules_.before_file(); !ready) return ready;
    }
    if (auto opened = open_file(destination_); !opened) {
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
  const StreamedDownload& rules_;
  fs::path destination_;
  std::optional<std::uint64_t> total_;
};

}  // namespace

std::expected<nlohmann::json, std::string> fetch_modpack_json(ModpackClient& client, std::string_view url,
                                                              const QueryPairs& query) {
  std::string address(url);
  if (!query.empty()) address.append(1, '?').append(platform::form_encode(query));
  auto parsed = platform::parse_url(address);
  if (!parsed) return std::unexpected(fmt::format("Modrinth API 요청에 실패했습니다: builder error for url ({})", address));
  auto body = market::read_modrinth_body([&](platform::HttpBodySink& sink) { return client.get(*parsed, sink); },
                                         "Modrinth 응답이 안전 크기(16MB)를 초과합니다.");
  if (!body) return std::unexpected(body.error());
  auto document = json::parse(*body);
  if (!document) return std::unexpected(fmt::format("Modrinth 응답 형식이 올바르지 않습니다: {}", document.error()));
  return std::move(*document);
}

std::expected<StreamedResult, std::string> stream_download(ModpackClient& client, const platform::Url& url,
                                                           const fs::path& destination, const StreamedDownload& rules) {
  DownloadSink sink(rules, destination);
  if (auto sent = client.get(url, sink); !sent) {
    const platform::HttpError& error = sent.error();
    (void)sink.close();
    if (error.status) return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules.label, http_status(*error.status)));
    switch (error.stage) {
      case platform::HttpError::Stage::Request:
        return std::unexpected(fmt::format("{} 다운로드에 실패했습니다: {}", rules.label, error.text));
      case platform::HttpError::Stage::Body:
        return std::unexpected(fmt::format("{} 다운로드가 중단되었습니다: {}", rules.label, error.text));
      case platform::HttpError::Stage::Sink: return std::unexpected(error.text);
    }
  }
  if (auto closed = sink.close(); !closed) return std::unexpected(closed.error());
  StreamedResult result;
  result.received = sink.received();
  for (common::DigestKind kind : rules.digests) result.hex.push_back(sink.hex(kind));
  return result;
}

std::expected<void, std::string> download_modpack_file(
    ModpackClient& client, const platform::Url& url, const fs::path& destination, std::optional<std::uint64_t> declared,
    std::string_view sha1, std::string_view sha512, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  StreamedDownload rules;
  rules.label = std::string(label);
  rules.limit = kModpackFileLimit;
  rules.too_large = fmt::format("{} 파일이 안전 한도(256MB)를 초과합니다.", label);
  rules.declared = declared;
  rules.digests = {common::DigestKind::Sha1, common::DigestKind::Sha512};
  rules.progress = progress;
  auto got = stream_download(client, url, destination, rules);
  if (!got) return std::unexpected(got.error());
  if (got->received == 0) return std::unexpected(fmt::format("{} 다운로드 결과가 비어 있습니다.", label));
  if (declared && got->received != *declared) return std::unexpected(fmt::format("{} 파일 크기가 모드팩 정보와 다릅니다.", label));
  if (!common::ascii_iequals(got->hex[0], sha1) || !common::ascii_iequals(got->hex[1], sha512)) {
    return std::unexpected(fmt::format("{} 해시 검증에 실패했습니다.", label));
  }
  return {};
}

std::expected<ModpackApplyOutcome, std::string> apply_modpack_files(std::span<const ModpackFileSide> sides,
                                                                    const MrpackIndex& index, const fs::path& staging,
                                                                    const fs::path& archive, const fs::path& server_folder,
                                                                    const ModpackContext& context) {
  const std::uint64_t required =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ranges::count(sides, ModpackFileSide::required)));
  ModpackApplyOutcome outcome;
  std::vector<std::string> taken;
  std::uint64_t done = 0;

  for (std::size_t i = 0; i < index.files.size(); ++i) {
    const MrpackFile& file = index.files[i];
    if (sides[i] == ModpackFileSide::optional) {
      ++outcome.skipped_optional;
      continue;
    }
    if (sides[i] == ModpackFileSide::unsupported) {
      ++outcome.skipped_client;
      continue;
    }
    auto relative = safe_modpack_path(file.path);
    if (!relative) return std::unexpected(relative.error());
    if (auto allowed = check_modpack_path(*relative); !allowed) return std::unexpected(allowed.error());
    std::string key = common::ascii_lower(relative->generic_string());
    std::ranges::replace(key, '\\', '/');
    if (std::ranges::find(taken, key) != taken.end()) {
      return std::unexpected(fmt::format("모드팩에 중복 경로가 있습니다: {}", file.path));
    }
    taken.push_back(std::move(key));
    if (file.fileSize && *file.fileSize > kModpackFileLimit) {
      return std::unexpected(fmt::format("{} 파일이 안전 한도(256MB)를 초과합니다.", file.path));
    }
    auto sha1 = check_modpack_file_hash(file.hashes, "sha1", file.path);
    if (!sha1) return std::unexpected(sha1.error());
    auto sha512 = check_modpack_file_hash(file.hashes, "sha512", file.path);
    if (!sha512) return std::unexpected(sha512.error());
    std::optional<platform::Url> url;
    for (const std::string& candidate : file.downloads) {
      if (auto checked = check_modpack_file_url(candidate)) {
        url = std::move(*checked);
        break;
      }
    }
    if (!url) return std::unexpected(fmt::format("{}에 허용된 HTTPS 다운로드 주소가 없습니다.", file.path));
    const fs::path destination = staging / *relative;
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{} 폴더를 만들지 못했습니다: {}", file.path, storage::error_text(ec)));

    auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      std::uint64_t part = 0;
      if (total && *total > 0) part = std::min<std::uint64_t>(received * 100 / *total, 99);
      const std::uint64_t percent = std::min<std::uint64_t>(90, 15 + 75 * done / required + 75 * part / (100 * required));
      emit_modpack_progress(context.app, context.source_server_id, context.project_id, context.title, file.path, received,
                            total, static_cast<std::uint8_t>(percent));
    };
    if (auto downloaded = download_modpack_file(context.client, *url, destination, file.fileSize, *sha1, *sha512,
                                                file.path, progress);
        !downloaded) {
      return std::unexpected(downloaded.error());
    }
    if (common::ascii_lower(file.path).ends_with(".jar")) {
      if (auto jar = storage::inspect_jar_file(destination); !jar) {
        return std::unexpected(fmt::format("{} JAR 검증에 실패했습니다: {}", file.path, jar.error()));
      }
    }
    outcome.installed.push_back(file.path);
    ++done;
  }

  if (auto extracted = extract_modpack_overrides(archive, staging, outcome.installed); !extracted) {
    return std::unexpected(extracted.error());
  }
  if (auto copied = storage::copy_dir_recursive(staging, server_folder); !copied) {
    return std::unexpected(fmt::format("모드팩 파일을 서버 폴더에 적용하지 못했습니다: {}", copied.error()));
  }
  if (auto port = set_modpack_server_port(server_folder / "server.properties", context.server.port); !port) {
    return std::unexpected(port.error());
  }
  if (auto eula = stored_file::write_text(server_folder / "eula.txt", "eula=true\r\n"); !eula) {
    return std::unexpected(fmt::format("EULA 파일을 다시 확인하지 못했습니다: {}", eula.error()));
  }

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
  if (auto written = write_modpack_info(server_folder / "quellorin-modpack.json", info); !written) {
    return std::unexpected(written.error());
  }

  const fs::path kept = server_folder / "backups" / "modpacks";
  std::error_code ec;
  fs::create_directories(kept, ec);
  if (ec) return std::unexpected(fmt::format("모드팩 원본 보관 폴더를 만들지 못했습니다: {}", storage::error_text(ec)));
  const fs::path copy =
      kept / fmt::format("{}-{}.mrpack", context.project_id, storage::sanitize_cache_name(context.choice.version_id));
  if (auto copied = storage::copy_file_replacing(archive, copy); !copied) {
    return std::unexpected(fmt::format("검증된 모드팩 원본을 보관하지 못했습니다: {}", copied.error()));
  }
  return outcome;
}

}  // namespace modpacks
