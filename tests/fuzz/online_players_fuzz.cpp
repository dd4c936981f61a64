// The online-player readers of the console on any bytes: the scan of the run's log and the "list"
// reply. Each answer is a count with at most that many usable names, written as the reply the
// front end gets.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "commands/online/online_players.h"
#include "online_answer.h"

namespace {

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (online::strip_ansi(text).size() > text.size()) std::abort();

  if (auto listed = online::parse_list_reply(text)) {
    check_answer(*listed);
    if (listed->players.size() > *listed->online || !listed->maxPlayers) std::abort();
    for (const auto& player : listed->players) {
      if (player.name.find(',') != std::string::npos) std::abort();
    }
  }

  if (auto scanned = online::scan_console_players(text)) {
    check_answer(*scanned);
    if (scanned->players.size() != *scanned->online) std::abort();
    std::set<std::string> names;
    for (const auto& player : scanned->players) {
      if (player.name.size() > 32 || !std::ranges::all_of(player.name, name_character)) std::abort();
      if (!names.insert(player.name).second) std::abort();
    }
  }

  return 0;
}
