// The map plugin's state document as any JSON text: the players it lists with a name, their
// optional uuid, world and finite coordinates, and the plugin's own counts where they are plain
// non-negative integers.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/online/online_players.h"
#include "json/record.h"
#include "online_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = json::parse(text);
  if (!state) return 0;
  auto mapped = online::read_map_players(*state);
  const bool has_list = state->is_object() && state->contains("players") && state->at("players").is_array();
  if (mapped.has_value() != has_list) std::abort();
  if (!mapped) return 0;
  check_answer(*mapped);
  // Without a count of the plugin's own the usable names are counted.
  if (!state->contains("online") && !state->contains("onlinePlayers") && *mapped->online != mapped->players.size()) {
    std::abort();
  }
  for (const auto& player : mapped->players) {
    for (const auto& text_field : {player.uuid, player.world}) {
      if (text_field && (text_field->empty() || common::trim(*text_field) != *text_field)) std::abort();
    }
  }
  if (mapped->players.size() > state->at("players").size()) std::abort();
  return 0;
}
