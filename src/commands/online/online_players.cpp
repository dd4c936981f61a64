#include "commands/online/online_players.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/files/map_plugin.h"
#include "commands/files/server_properties.h"
#include "commands/models/app_state.h"
#include "commands/online/map_state.h"
#include "commands/server/console.h"
#include "commands/server/launch.h"
#include "commands/server/status.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/text.h"
#include "platform/process.h"

namespace online {

namespace {

std::optional<std::uint64_t> max_players_of(const std::expected<std::optional<std::string>, std::string>& value) {
  if (!value || !*value) return std::nullopt;
  return common::read_unsigned_decimal(**value);
}

}  // namespace

std::optional<std::uint64_t> read_max_players(const platform::FolderHandle& server_folder) {
  return max_players_of(files::read_trimmed_property(server_folder, "max-players"));
}

std::optional<std::uint64_t> read_max_players(const std::filesystem::path& server_folder) {
  return max_players_of(files::read_trimmed_property(server_folder, "max-players"));
}

namespace {

std::optional<OnlinePlayers> map_players(std::string_view id) {
  auto status = files::read_dynmap_status(id);
  if (!status) return std::nullopt;
  auto state = online::read_map_state(*status);
  if (!state) return std::nullopt;
  return read_map_players(state->get());
}

OnlinePlayers with_properties_max(OnlinePlayers answer, const platform::FolderHandle& server_folder) {
  answer.maxPlayers = read_max_players(server_folder);
  answer.checkedAt = storage::now_rfc3339();
  return answer;
}

// Sends "list" when the server is still in the table; false when it is not (nothing written).
std::expected<bool, std::string> ask_for_list(AppState& state, std::string_view id) {
  auto servers = server::lock_servers(state);
  auto entry = servers->find(std::string(id));
  if (entry == servers->end() || !entry->second.input) return false;
  auto written = entry->second.input->write_all("list\n", server::kInputWriteLimit);
  if (!written) return std::unexpected(fmt::format("플레이어 목록 명령을 보낼 수 없습니다: {}", common::error_text(written.error())));
  return true;
}

// The scan of the run's console log, made with the run's entry: none when the server is not in
// the running-process table.
std::shared_ptr<RunLogScan> run_log_scan(AppState& state, std::string_view id) {
  auto servers = server::lock_servers(state);
  auto entry = servers->find(std::string(id));
  if (entry == servers->end()) return nullptr;
  if (!entry->second.log_scan) entry->second.log_scan = std::make_shared<RunLogScan>();
  return entry->second.log_scan;
}

struct LogRead {
  std::optional<OnlinePlayers> scanned;
  std::uint64_t taken = 0;
  std::string list_reply;
};

// The scan brought up to the log's end: its answer, how far the log has been read, and the newest
// "list" reply that was read after the first `since` bytes (by this query or another meanwhile).
LogRead scan_log(RunLogScan& scan, const platform::FolderHandle& folder, std::uint64_t since) {
  std::lock_guard lock(scan.mutex);
  catch_up(scan, folder);
  return {scan.players.answer(), scan.taken, scan.list_reply_taken > since ? scan.list_reply : std::string()};
}

// The scan brought up again every few milliseconds until it holds an answer to "list" read after
// the first `since` bytes; as it stands when the wait is over without one. No lock is held between
// the reads.
LogRead await_list_reply(RunLogScan& scan, const platform::FolderHandle& folder, std::uint64_t since) {
  const auto deadline = std::chrono::steady_clock::now() + kListReplyWait;
  for (;;) {
    LogRead read = scan_log(scan, folder, since);
    if (!read.list_reply.empty() || std::chrono::steady_clock::now() >= deadline) return read;
    std::this_thread::sleep_for(kListReplyPoll);
  }
}

}  // namespace

void catch_up(RunLogScan& scan, const platform::FolderHandle& server_folder) {
  // Small enough to stay in the processor cache between the read and the scan.
  constexpr std::size_t kPiece = 256 << 10;
  // Opened below the held folder: a linked "logs", a link at the log, a FIFO or a device there
  // read as no log.
  auto opened = storage::open_managed_file(server_folder, server::console_log_path({}));
  std::optional<platform::OpenFile> file = opened ? std::move(*opened) : std::nullopt;
  platform::ItemInfo stamp;
  if (file) {
    if (auto info = file->info()) {
      stamp = *info;
    } else {
      file.reset();
    }
  }
  if (!file || stamp.identity.device != scan.device || stamp.identity.inode != scan.inode || stamp.size < scan.taken) {
    scan.lines = server::ConsoleLineSplitter();
    scan.players = ConsolePlayerScan();
    scan.list_reply.clear();
    scan.device = file ? stamp.identity.device : 0;
    scan.inode = file ? stamp.identity.inode : 0;
    scan.taken = 0;
    scan.list_reply_taken = 0;
  }
  if (!file) return;
  std::string piece(kPiece, '\0');
  std::vector<std::string_view> lines;
  // Up to the size seen now: what is appended meanwhile waits for the next query.
  for (std::uint64_t end = stamp.size; scan.taken < end;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - scan.taken));
    if (!file->read_exact_at(scan.taken, piece.data(), length)) return;
    scan.taken += length;
    // The reader's own splitter: lines ended, cut and made valid UTF-8 as the console's are, and a
    // line not yet ended kept for the next piece.
    lines.clear();
    scan.lines.feed(std::string_view(piece.data(), length), lines);
    for (std::string_view line : lines) {
      scan.players.scan_line(line);
      if (is_list_reply(line)) {
        scan.list_reply.assign(line);
        scan.list_reply_taken = scan.taken;
      }
    }
  }
}

std::expected<OnlinePlayers, std::string> get_online_players(AppState& state, std::string_view id) {
  ServerInstance record = TRY(storage::find_server_by_id(id));
  const std::shared_ptr<RunLogScan> log = run_log_scan(state, id);
  if (!log) return stopped_players_result();
  const platform::FolderHandle folder = TRY(storage::hold_folder(record.path));

  LogRead first = scan_log(*log, folder, UINT64_MAX);
  auto mapped = map_players(id);
  // The server's own answer counts every player, also one whose name the log scan cannot read; the
  // log and the map plugin stand in when none comes in time (a proxy, a busy server).
  const bool asked = TRY(ask_for_list(state, id));
  LogRead read = asked ? await_list_reply(*log, folder, first.taken) : std::move(first);
  if (auto listed = parse_list_reply(read.list_reply)) {
    // The plugin's answer has the positions; it is taken when it counts the same.
    if (mapped && mapped->online == listed->online) return *mapped;
    listed->checkedAt = storage::now_rfc3339();
    return *listed;
  }

  std::optional<OnlinePlayers>& scanned = read.scanned;
  if (mapped && scanned) {
    if (scanned->online == mapped->online) return *mapped;
    auto answer = with_properties_max(std::move(*scanned), folder);
    answer.message = fmt::format("지도 상태와 차이가 있어 현재 서버 실행 기록을 사용했습니다. 접속자 {}명", answer.online.value_or(0));
    return answer;
  }
  if (mapped) return *mapped;
  if (scanned) return with_properties_max(std::move(*scanned), folder);
  return unavailable_players_result("서버는 실행 중이지만 현재 접속자 수를 확인할 수 없습니다. 잠시 뒤 다시 확인해 주세요.");
}

}  // namespace online
