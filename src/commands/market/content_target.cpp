/*
 * Decides what a server may take from the market and whether a project can run on one. The target
 * is read from the core table's row for the server's core, while a project is judged first by its
 * type and then by its declared side. Refusals come back as finished sentences for the user.
 */
#include "commands/market/content_target.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/models/core_types.h"
#include "commands/models/server_instance.h"
#include "common/text.h"
#include "json/members.h"

namespace market {

std::expected<MarketTarget, std::string> resolve_market_target(const ServerInstance& server) {
  const CoreRow& row = core_row_ignoring_case_and_blanks(server.core);
  std::vector<std::string> loaders(row.market_loaders.begin(), row.market_loaders.end());
  switch (row.market_folder) {
    case ContentFolder::Plugins:
      return MarketTarget{std::move(loaders), "plugins", "plugin"};
    case ContentFolder::Mods:
      return MarketTarget{std::move(loaders), "mods", "mod"};
    // Such a core falls through to the refusal after the switch.
    case ContentFolder::None:
      break;
  }
  return std::unexpected(fmt::format(
      "{} 코어는 Quellorin 마켓 자동 설치를 아직 지원하지 않습니다. 직접 받은 JAR은 기존 관리 화면에서 추가할 수 있습니다.",
      server.coreDisplayName));
}

std::expected<void, std::string> check_market_project_installable(const nlohmann::json& project,
                                                                  std::string_view label) {
  // A project without a type passes; a "modpack" is refused.
  if (auto type = json::string_member(project, "project_type"); type && *type != "mod") {
    return std::unexpected(fmt::format("{}은(는) 서버용 모드 또는 플러그인 프로젝트가 아닙니다.", label));
  }
  // "environment" wins over "server_side"; with neither, the side becomes "unknown", which passes
  // below.
  const std::string side = json::string_member(project, "environment")
                               .or_else([&] { return json::string_member(project, "server_side"); })
                               .value_or("unknown");
  if (!is_server_side_environment(side)) {
    return std::unexpected(
        fmt::format("{}은(는) 클라이언트 전용 또는 싱글플레이 전용 자료라 서버에 설치할 수 없습니다.", label));
  }
  return {};
}

bool is_server_side_environment(std::string_view side) {
  std::string_view trimmed = common::trim(side);
  if (trimmed.empty()) return true;
  std::string lower = common::ascii_lower(trimmed);
  // Just these four words refuse, so an unfamiliar value passes: " Client_Only " becomes
  // "client_only" and is refused, "optional" is accepted.
  return lower != "client" && lower != "client_only" && lower != "singleplayer_only" && lower != "unsupported";
}

}  // namespace market
