#include "commands/files/logs.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <system_error>

#include "commands/models/stored_file.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"

namespace files {
namespace fs = std::filesystem;

std::expected<void, std::string> collect_log_files(const fs::path& folder, std::string_view kind,
                                                   std::vector<LogFileEntry>& out) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(common::error_text(ec));
    if (!it->is_regular_file(ec)) continue;
    const fs::path& path = it->path();
    std::uint64_t size = fs::file_size(path, ec);
    if (ec) return std::unexpected(common::error_text(ec));
    auto modified = fs::last_write_time(path, ec);
    if (ec) return std::unexpected(common::error_text(ec));
    auto instant = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(modified));
    out.push_back(LogFileEntry{storage::path_text(path.filename()), storage::path_text(path), size,
                               storage::rfc3339_local(instant), std::string(kind)});
  }
  if (ec) return std::unexpected(common::error_text(ec));
  return {};
}

void sort_log_files_newest_first(std::vector<LogFileEntry>& files) {
  // Every file with a time stands before every file without one.
  std::ranges::stable_sort(files, [](const LogFileEntry& a, const LogFileEntry& b) {
    if (!a.modifiedAt || !b.modifiedAt) return a.modifiedAt.has_value() && !b.modifiedAt.has_value();
    return *a.modifiedAt > *b.modifiedAt;
  });
}

std::expected<std::vector<LogFileEntry>, std::string> list_server_logs(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = server.path;
  std::vector<LogFileEntry> out;
  TRY(collect_log_files(folder / "logs", "log", out));
  TRY(collect_log_files(folder / "crash-reports", "crash", out));
  sort_log_files_newest_first(out);
  return out;
}

std::expected<std::string, std::string> read_latest_log_text(std::string_view server_id, std::uint64_t max_lines) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path log = fs::path(server.path) / "logs" / "latest.log";
  std::error_code ec;
  if (!fs::exists(fs::status(log, ec))) return std::string(kNoLatestLog);

  // A ring of the last lines; their buffers are reused as the file streams past.
  std::deque<std::string> tail;
  TRY(stored_file::read_lines(log, [&](std::string_view line) {
    if (max_lines == 0) return;
    if (tail.size() < max_lines) {
      tail.emplace_back(line);
      return;
    }
    std::string reused = std::move(tail.front());
    tail.pop_front();
    reused.assign(line);
    tail.push_back(std::move(reused));
  }));
  std::string out;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (i > 0) out += '\n';
    out += tail[i];
  }
  return out;
}

}  // namespace files
