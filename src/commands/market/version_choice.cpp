/*
 * Decides which Minecraft versions the market offers and which version of a project suits a
 * server. Both the compatibility check of a version already selected and the automatic choice rest
 * on `version_matches_target`, so they agree on what fits. JSON of an unexpected shape counts as
 * no match or gives an empty list, except in `choose_market_version`, which reports a version list
 * that is not an array.
 */
#include "commands/market/version_choice.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/market/content_target.h"
#include "commands/models/server_instance.h"
#include "commands/storage/minecraft_versions.h"
#include "common/text.h"
#include "json/members.h"

namespace market {

namespace {

// True when one string in the array under `key` satisfies `accept`. Other elements are passed over
// before `get_ref`, which throws on a type mismatch.
bool has_text(const nlohmann::json& object, const char* key, auto&& accept) {
  const nlohmann::json& list = json::member_or_null(object, key);
  if (!list.is_array()) return false;
  for (const auto& element : list) {
    if (element.is_string() && accept(element.get_ref<const std::string&>())) return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> check_market_minecraft_version(std::string_view text) {
  std::string_view trimmed = common::trim(text);
  auto version = storage::parse_minecraft_version(trimmed);
  if (!version) return std::unexpected(std::string("Minecraft 버전 형식이 올바르지 않습니다."));
  auto [major, minor, patch] = *version;
  // The minor number matters only under major 1: 1.17.1 is refused, 1.18 passes, and so does 26.1.
  // The patch number plays no part.
  if (major == 0 || (major == 1 && minor < 18)) {
    return std::unexpected(std::string("Quellorin 마켓은 Minecraft 1.18 이상을 지원합니다."));
  }
  return std::string(trimmed);
}

std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply) {
  std::vector<std::string> out;
  if (!reply.is_array()) return out;
  for (const auto& tag : reply) {
    if (!json::is_string_equal(json::member_or_null(tag, "version_type"), "release")) continue;
    auto version = json::string_member(tag, "version");
    if (!version) continue;
    // An entry that fails the check is left out and its message dropped, so one unreadable version
    // does not spoil the list.
    if (auto checked = check_market_minecraft_version(*version)) out.push_back(std::move(*checked));
  }
  return out;
}

std::vector<std::string> build_market_game_versions(const nlohmann::json& tags) {
  std::vector<std::string> versions = collect_market_game_versions(tags);
  // Every kept text reads exactly, so its lenient key is the same triple.
  storage::sort_versions_descending(versions);
  common::remove_adjacent_repeats(versions);
  return versions;
}

// The game version must be the same text, so "1.20" does not fit a "1.20.1" server, while loader
// names ignore ASCII case. An empty `loaders` matches nothing.
bool version_matches_target(const nlohmann::json& version, std::string_view minecraft_version,
                            std::span<const std::string> loaders) {
  bool game = has_text(version, "game_versions", [&](const std::string& v) { return v == minecraft_version; });
  bool loader = has_text(version, "loaders", [&](const std::string& v) {
    for (const auto& name : loaders) {
      if (common::ascii_iequals(v, name)) return true;
    }
    return false;
  });
  return game && loader;
}

std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders) {
  std::vector<const nlohmann::json*> out;
  if (!versions.is_array()) return out;
  for (const auto& version : versions) {
    // The address is of the element inside `versions`, which is why the loop binds by reference; a
    // copy would leave the pointer dangling.
    if (version_matches_target(version, minecraft_version, loaders)) out.push_back(&version);
  }
  return out;
}

std::expected<void, std::string> check_market_version_compatible(const nlohmann::json& version,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target) {
  if (version_matches_target(version, server.minecraftVersion, target.accepted_loaders)) return {};
  return std::unexpected(fmt::format("{}의 선택 버전은 {} {} 서버와 호환되지 않습니다.", label, server.minecraftVersion,
                                     common::join_texts(target.accepted_loaders, ", ")));
}

// Takes the first fitting release in the array's order, or the first fitting version when none is
// a release; no dates are compared. Fitting versions beta A, release B, release C give B, and beta
// A, alpha D give A. The result is a copy, so it may outlive `versions`.
std::expected<nlohmann::json, std::string> choose_market_version(const nlohmann::json& versions,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target) {
  if (!versions.is_array()) return std::unexpected(fmt::format("{}의 버전 목록을 읽지 못했습니다.", label));
  auto kept = filter_compatible_versions(versions, server.minecraftVersion, target.accepted_loaders);
  if (kept.empty()) {
    return std::unexpected(fmt::format("{}에 {} {}용 호환 파일이 없습니다.", label, server.minecraftVersion,
                                       common::join_texts(target.accepted_loaders, ", ")));
  }
  for (const nlohmann::json* version : kept) {
    if (json::string_member(*version, "version_type") == "release") return *version;
  }
  // `kept` is not empty here, because that case has already returned an error.
  return *kept.front();
}

std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted) {
  // The version's own order decides, not the order of `accepted`: loaders "Quilt", "fabric"
  // against accepted "fabric", "quilt" give "Quilt".
  for (auto& loader : loaders) {
    for (const auto& name : accepted) {
      if (common::ascii_iequals(loader, name)) return std::move(loader);
    }
  }
  return std::nullopt;
}

// Always yields a name: the version's first accepted loader, else the target's first accepted
// loader, else "unknown". A result from the version keeps the version's spelling, so compare it
// with ASCII case ignored.
std::string pick_market_loader(const nlohmann::json& version, const MarketTarget& target) {
  std::vector<std::string> loaders;
  if (const nlohmann::json& list = json::member_or_null(version, "loaders"); list.is_array()) {
    loaders = json::string_elements(json::array_elements(list));
  }
  if (auto found = find_supported_loader(std::move(loaders), target.accepted_loaders)) return *found;
  if (!target.accepted_loaders.empty()) return target.accepted_loaders.front();
  return "unknown";
}

}  // namespace market
