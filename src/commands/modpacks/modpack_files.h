#pragma once

// The files of a modpack creation: the size-capped, uncached reader of the Modrinth API that the
// creation uses, the streamed and verified downloads of the pack and of its index files, and the
// apply that fills a new server folder from a verified pack (index files, overrides, port, EULA,
// the pack's description file and a kept copy of the pack).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/modpacks/modpack_downloads.h"
#include "commands/modpacks/modpack_index.h"
#include "commands/models/modpack_records.h"
#include "commands/models/server_instance.h"
#include "common/digest.h"
#include "platform/folder_handle.h"

class AppHandle;

namespace modpacks {

inline constexpr std::uint64_t kModpackFileLimit = 268'435'456;  // 256 MiB

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

std::expected<nlohmann::json, std::string> fetch_modpack_json(ModpackClient& client, std::string_view url,
                                                              const QueryPairs& query);

// One streamed download into a file, as the pack and each index file are fetched: the answer
// must be a 2xx from an allowed final address, its declared or received length within `limit`.
// Every text begins with the label.
struct StreamedDownload {
  std::string label;
  std::uint64_t limit = 0;
  std::string too_large;                 // the whole text of a body above the limit
  std::optional<std::uint64_t> declared;  // the size the listing gave, used when the answer gives none
  std::vector<common::DigestKind> digests;
  // Before the file is created (the pack makes its folder here).
  std::function<std::expected<void, std::string>()> before_file;
  // After the file is created, with the expected total.
  std::function<void(std::optional<std::uint64_t> total)> opened;
  // After each piece, with the count so far and the expected total.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
  // A transfer no longer needed stops when this turns true.
  const std::atomic<bool>* cancel = nullptr;
};
struct StreamedResult {
  std::uint64_t received = 0;
  std::vector<std::string> hex;  // lower-case, in the order of `digests`
};
// The new file `name` in the held `folder` (nothing may stand there).
std::expected<StreamedResult, std::string> stream_download(ModpackClient& client, const platform::Url& url,
                                                           const platform::FolderHandle& folder,
                                                           const std::filesystem::path& name,
                                                           const StreamedDownload& rules);
// The new file at `destination` in the data folder: its folder, made by `before_file`, is held.
std::expected<StreamedResult, std::string> stream_download(ModpackClient& client, const platform::Url& url,
                                                           const std::filesystem::path& destination,
                                                           const StreamedDownload& rules);

// Everything the apply reports progress with and records. The index files arrive on up to eight
// connections at once (`client` serves one of them); they are applied, recorded and reported in
// index order all the same.
struct ModpackContext {
  const AppHandle& app;
  ModpackClient& client;
  std::string source_server_id;
  std::string project_id;
  std::string title;
  const ServerInstance& server;
  const ModpackVersionChoice& choice;
  ModpackLoader loader;
};

struct ModpackApplyOutcome {
  std::vector<std::string> installed;
  std::uint64_t skipped_client = 0;
  std::uint64_t skipped_optional = 0;
};

// The staging folder `staging` is `staging_name` below the held `server`; `archive` lies in the
// data folder's cache.
std::expected<ModpackApplyOutcome, std::string> apply_modpack_files(std::span<const ModpackFileSide> sides,
                                                                    const MrpackIndex& index,
                                                                    const platform::FolderHandle& server,
                                                                    const std::filesystem::path& staging_name,
                                                                    const platform::FolderHandle& staging,
                                                                    const std::filesystem::path& archive,
                                                                    const ModpackContext& context);

// One required index file into the new file `name` of the held `folder`; `progress` gets
// (received, expected total).
std::expected<void, std::string> download_modpack_file(
    ModpackClient& client, const platform::Url& url, const platform::FolderHandle& folder,
    const std::filesystem::path& name,
    std::optional<std::uint64_t> declared, std::string_view sha1, std::string_view sha512, std::string_view label,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress,
    const std::atomic<bool>* cancel = nullptr);

}  // namespace modpacks
