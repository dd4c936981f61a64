#include "commands/online/online_players.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "commands/files/map_plugin.h"
#include "commands/models/app_state.h"
#include "commands/models/stored_file.h"
#include "commands/online/map_state.h"
#include "commands/server/console.h"
#include "commands/server/launch.h"
#include "commands/server/status.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/text.h"
#include "platform/process.h"

namespace online {

std::optional<std::uint64_t> read_max_players(const std::filesystem::path& server_folder) {
  auto read = stored_file::read_text(server_folder / "server.properties");
  if (!read) return std::nullopt;
  const std::string text = std::move(*read);
  for (auto line : common::split_lines(text)) {
    line = common::trim(line);
    constexpr std::string_view key = "max-players=";
    if (!line.starts_with(key)) continue;
    if (auto value = common::read_unsigned_decimal(common::trim(line.substr(key.size())))) return value;
  }
  return std::nullopt;
}

namespace {

// The whole console log of the run; unreadable or not (yet) valid UTF-8 counts as empty.
std::string read_console_text(const std::filesystem::path& server_folder) {
  return stored_file::read_text(server::console_log_path(server_folder)).value_or(std::string());
}

std::optional<OnlinePlayers> map_players(std::string_view id) {
  auto status = files::read_dynmap_status(id);
  if (!status) return std::nullopt;
  auto state = online::read_map_state(*status);
  if (!state) return std::nullopt;
  return read_map_players(state->get());
}

OnlinePlayers with_properties_max(OnlinePlayers answer, const std::filesystem::path& server_folder) {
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

// The bytes appended after the first `from` bytes; empty when the log was replaced meanwhile.
std::string_view appended_since(std::string_view text, std::size_t from) {
  if (from > text.size()) return {};
  if (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) return {};
  return text.substr(from);
}

// The log once the server's answer to "list" is in what was appended after `from` bytes, read
// again every few milliseconds; as it stands when the wait is over without one. No lock is held.
std::string await_list_reply(const std::filesystem::path& folder, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + kListReplyWait;
  for (;;) {
    std::string text = read_console_text(folder);
    if (parse_list_reply(appended_since(text, from)) || std::chrono::steady_clock::now() >= deadline) return text;
    std::this_thread::sleep_for(kListReplyPoll);
  }
}

}  // namespace

std::expected<OnlinePlayers, std::string> get_online_players(AppState& state, std::string_view id) {
  ServerInstance record = TRY(storage::find_server_by_id(id));
  if (!server::is_server_running(state, id)) return stopped_players_result();
  const std::filesystem::path folder = record.path;

  const std::string first = read_console_text(folder);
  auto mapped = map_players(id);
  // The server's own answer counts every player, also one whose name the log scan cannot read; the
  // log and the map plugin stand in when none comes in time (a proxy, a busy server).
  const bool asked = TRY(ask_for_list(state, id));
  const std::string second = asked ? await_list_reply(folder, first.size()) : first;
  if (auto listed = parse_list_reply(appended_since(second, first.size()))) {
    // The plugin's answer has the positions; it is taken when it counts the same.
    if (mapped && mapped->online == listed->online) return *mapped;
    listed->checkedAt = storage::now_rfc3339();
    return *listed;
  }

  auto scanned = scan_console_players(second);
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
