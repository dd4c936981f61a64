#pragma once

// What the market's rule tests share: a server of a core and Minecraft version, and the text a
// result answers ("<ok>" for a success).

#include <string>
#include <utility>

#include "commands/models/server_instance.h"

namespace market_cases {

inline ServerInstance server_with(std::string core, std::string display, std::string version = "1.20.1") {
  ServerInstance s;
  s.id = "s1";
  s.core = std::move(core);
  s.coreDisplayName = std::move(display);
  s.minecraftVersion = std::move(version);
  return s;
}

inline std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error(); }

}  // namespace market_cases
