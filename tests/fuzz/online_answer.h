#pragma once

// What every online-player answer holds: a count, usable names, finite coordinates, and a form
// that the reply writer writes and reads back.

#include <cmath>
#include <cstdlib>
#include <string>

#include "commands/online/online_players.h"
#include "common/text.h"
#include "json/record.h"

inline void check_answer(const OnlinePlayers& answer) {
  if (!answer.known || !answer.online || answer.source.empty() || answer.message.empty()) std::abort();
  for (const auto& player : answer.players) {
    if (player.name.empty() || common::trim(player.name) != player.name) std::abort();
    for (const auto& coordinate : {player.x, player.y, player.z}) {
      if (coordinate && !std::isfinite(*coordinate)) std::abort();
    }
  }
  const std::string reply = json::to_compact(answer);
  auto back = json::from_text<OnlinePlayers>(reply);
  if (!back || back->players.size() != answer.players.size()) std::abort();
}
