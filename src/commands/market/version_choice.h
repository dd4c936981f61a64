#pragma once

// The Minecraft versions the market supports (1.18 on), and the choice of a project's version for
// a server: its fit with the server's Minecraft version and loaders, the version taken, and the
// loader it is installed as.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ServerInstance;

namespace market {

struct MarketTarget;

std::expected<std::string, std::string> check_market_minecraft_version(std::string_view text);
// The trimmed "version" of each "release" entry that the market supports (1.18 on); a reply that is
// not an array gives none.
std::vector<std::string> collect_market_game_versions(const nlohmann::json& reply);
std::vector<std::string> build_market_game_versions(const nlohmann::json& tags);

bool version_matches_target(const nlohmann::json& version, std::string_view minecraft_version,
                            std::span<const std::string> loaders);
// The version objects that fit the Minecraft version and one of the loaders, in the array's order;
// the pointers stay valid while the array lives.
std::vector<const nlohmann::json*> filter_compatible_versions(const nlohmann::json& versions,
                                                              std::string_view minecraft_version,
                                                              std::span<const std::string> loaders);

std::expected<void, std::string> check_market_version_compatible(const nlohmann::json& version,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target);
std::expected<nlohmann::json, std::string> choose_market_version(const nlohmann::json& versions,
                                                                 std::string_view label,
                                                                 const ServerInstance& server,
                                                                 const MarketTarget& target);

// The first loader that equals an accepted name with ASCII case ignored, as the loader list writes it.
std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted);
std::string pick_market_loader(const nlohmann::json& version, const MarketTarget& target);

}  // namespace market
