#include "commands/online/online_players.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "commands/files/map_plugin.h"
#include "commands/files/server_properties.h"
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
  auto value = files::read_trimmed_property(server_folder, "max-players");
  if (!value || !*value) return std::nullopt;
  return common::read_unsigned_decimal(**value);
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

}  // namespace

std::expected<OnlinePlayers, std::string> get_online_players(AppState& state, std::string_view id) {
  ServerInstance record = TRY(storage::find_server_by_id(id));
  if (!server::is_server_running(state, id)) return stopped_players_result();
  const std::filesystem::path folder = record.path;

  const std::string first = read_console_text(folder);
  auto scanned = scan_console_players(first);
  auto mapped = map_players(id);
  if (mapped && scanned) {
    if (scanned->online == mapped->online) return *mapped;
    auto answer = with_properties_max(std::move(*scanned), folder);
    answer.message = fmt::format("지도 상태와 차이가 있어 현재 서버 실행 기록을 사용했습니다. 접속자 {}명", answer.online.value_or(0));
    return answer;
  }
  if (mapped) return *mapped;
  if (scanned) return with_properties_max(std::move(*scanned), folder);

  const bool asked = TRY(ask_for_list(state, id));
  // The server is given this long to write its answer to the console log; no lock is held meanwhile.
  if (asked) std::this_thread::sleep_for(kListReplyWait);
  const std::string second = read_console_text(folder);
  if (auto listed = parse_list_reply(appended_since(second, first.size()))) {
    listed->checkedAt = storage::now_rfc3339();
    return *listed;
  }
  if (auto late = scan_console_players(second)) return with_properties_max(std::move(*late), folder);
  return unavailable_players_result("서버는 실행 중이지만 현재 접속자 수를 확인할 수 없습니다. 잠시 뒤 다시 확인해 주세요.");
}

}  // namespace online
