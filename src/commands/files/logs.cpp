/*
 * Lists a server's log and crash-report files, newest first, and gives the last lines of its
 * "latest.log" as one text. Both entry points look the server up by id and hold its folder, then
 * reach the files through that handle. A server folder that is not there gives an empty list or
 * the no-log text, not an error.
 */
#include "commands/files/logs.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "commands/models/stored_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"

namespace files {
namespace fs = std::filesystem;

// Takes regular files directly inside the folder and does not descend into subfolders; a missing
// folder adds nothing. After a failure `out` may hold part of the entries, so a caller must not
// use it as a full list.
std::expected<void, std::string> collect_log_files(const platform::FolderHandle& server, const fs::path& relative,
                                                   std::string_view kind, std::vector<LogFileEntry>& out) {
  if (TRY(storage::item_info(server, relative)).type == platform::ItemType::none) return {};
  const platform::FolderHandle folder = TRY(storage::open_folder(server, relative));
  auto listing = folder.list();
  if (!listing) return std::unexpected(common::error_text(listing.error()));
  for (const platform::ListedItem& item : *listing) {
    if (item.type != platform::ItemType::file) continue;
    auto info = folder.info(item.name);
    if (!info) return std::unexpected(common::error_text(info.error()));
    if (info->type != platform::ItemType::file) continue;  // replaced meanwhile
    const auto modified = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(info->modified_ns));
    out.push_back(LogFileEntry{storage::path_text(item.name), storage::path_text(folder.path_of(item.name)), info->size,
                               storage::rfc3339_local(modified), std::string(kind)});
  }
  return {};
}

void sort_log_files_newest_first(std::vector<LogFileEntry>& files) {
  // Every file with a time stands before every file without one.
  std::ranges::stable_sort(files, [](const LogFileEntry& a, const LogFileEntry& b) {
    // Two files without a time compare as equal, which the sort's ordering needs; being stable, it
    // leaves them as collected, logs before crash reports.
    if (!a.modifiedAt || !b.modifiedAt) return a.modifiedAt.has_value() && !b.modifiedAt.has_value();
    return *a.modifiedAt > *b.modifiedAt;
  });
}

std::expected<std::vector<LogFileEntry>, std::string> list_server_logs(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  std::vector<LogFileEntry> out;
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  if (!folder) return out;
  TRY(collect_log_files(*folder, "logs", "log", out));
  TRY(collect_log_files(*folder, "crash-reports", "crash", out));
  sort_log_files_newest_first(out);
  return out;
}

std::expected<std::string, std::string> read_latest_log_text(std::string_view server_id, std::uint64_t max_lines) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  if (!folder) return std::string(kNoLatestLog);
  // "logs" is no folder to follow: a link there, or at the file, is refused naming it, and so is
  // a FIFO or a device, before a byte is read.
  if (TRY(storage::item_info(*folder, "logs")).type == platform::ItemType::none) return std::string(kNoLatestLog);
  const platform::FolderHandle logs = TRY(storage::open_folder(*folder, "logs"));
  std::optional<platform::OpenFile> log = TRY(storage::open_managed_file(logs, "latest.log"));
  if (!log) return std::string(kNoLatestLog);

  // A ring of the last lines; their buffers are reused as the file streams past.
  std::deque<std::string> tail;
  TRY(stored_file::read_lines(*log, logs.path_of("latest.log"), [&](std::string_view line) {
    // With no lines wanted the ring stays empty; going on would call front() on an empty deque.
    if (max_lines == 0) return;
    if (tail.size() < max_lines) {
      tail.emplace_back(line);
      return;
    }
    // With max_lines 3 and lines a to e, the ring holds a b c, then b c d, then c d e. The oldest
    // string is overwritten and moved to the back, so the ring never outgrows max_lines.
    std::string reused = std::move(tail.front());
    tail.pop_front();
    reused.assign(line);
    tail.push_back(std::move(reused));
  }));
  std::string out;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Line feeds stand between lines only, so the text does not gain one at its end.
    if (i > 0) out += '\n';
    out += tail[i];
  }
  return out;
}

}  // namespace files
