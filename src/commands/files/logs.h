#pragma once

// What the Minecraft server leaves in its folder to read: its log files and crash reports, and
// the tail of its "latest.log".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

namespace platform {
class FolderHandle;
}

namespace files {

inline constexpr std::string_view kNoLatestLog =
    "latest.log 파일이 아직 없습니다. 서버를 한 번 실행하면 로그가 생성됩니다.";

// Every regular file of the server's "logs" and "crash-reports" folders, newest first.
std::expected<std::vector<LogFileEntry>, std::string> list_server_logs(std::string_view server_id);

// Appends the regular files directly inside the folder `relative` of the held server folder
// (links and sub-folders passed over) with the given kind; a missing folder adds nothing, and one
// that is a link is refused naming it.
std::expected<void, std::string> collect_log_files(const platform::FolderHandle& server,
                                                   const std::filesystem::path& relative, std::string_view kind,
                                                   std::vector<LogFileEntry>& out);

// Sorts in place by `modifiedAt` descending as text, stable; files without a time go last, in their
// listed order.
void sort_log_files_newest_first(std::vector<LogFileEntry>& files);

// The last `max_lines` lines of "logs/latest.log" joined with LF; the explanatory text when the
// file is not there. The file is streamed, so only those lines are ever held.
std::expected<std::string, std::string> read_latest_log_text(std::string_view server_id, std::uint64_t max_lines);

}  // namespace files
