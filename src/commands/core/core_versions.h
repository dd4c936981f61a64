#pragma once

// The versions a core offers (`list_core_versions`): asked of the core's own web service, or taken
// from a built-in list, and shaped the same way for every core.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "platform/http_client.h"

namespace common {
class MatchSteps;
}  // namespace common

namespace core {

struct CoreVersionList {
  std::vector<std::string> versions;  // newest first, no two neighbours equal
  std::optional<std::string> latest;  // null when there are none
  std::string source;
  std::string message;

  static const json::Kind& json_kind();
};

// Keeps Minecraft 1.18 and newer (or a major above 25), sorts newest first (stable), drops
// repeated neighbours; `latest` is the first entry.
CoreVersionList build_version_list(std::vector<std::string> versions, std::string source, std::string message);
CoreVersionList fixed_version_list(std::span<const std::string_view> table, std::string source, std::string message);

// Mojang's release list; `latest` is the manifest's latest release when it names one.
std::expected<CoreVersionList, std::string> mojang_release_versions(platform::HttpClient& client, std::string source);

// The GraphQL request body of PaperMC's version query for a project ("paper" or "folia").
std::string paper_version_query_body(std::string_view project);

// Readers of the services' replies.
std::expected<std::vector<std::string>, std::string> paper_stable_versions(const nlohmann::json& reply);
std::expected<std::vector<std::string>, std::string> paper_project_versions(const nlohmann::json& reply);
std::vector<std::string> forge_maven_versions(std::string_view metadata);
std::vector<std::string> neoforge_maven_versions(std::string_view metadata);

// The steps of those readers. Each keeps the order of the reply; none sorts or removes duplicates.

// The text of the first capture group in the next match of the pattern (matches in which the group
// took no part are passed over); nothing once the matches are used up.
std::optional<std::string> next_forge_version(common::MatchSteps& matches);

// The step of `next_paper_version_with_stable_build` over the "edges" of PaperMC's version query.
struct PaperVersionSteps {
  explicit PaperVersionSteps(std::span<const nlohmann::json> edges) : edges(edges) {}
  std::span<const nlohmann::json> edges;
  std::size_t next = 0;
};

// The "key" of the next version that has a build in a stable channel.
std::optional<std::string> next_paper_version_with_stable_build(PaperVersionSteps& steps);

// The "version" of each entry whose "stable" is JSON true and whose version holds no '-'.
std::vector<std::string> collect_fabric_game_versions(std::span<const nlohmann::json> entries);

// Each value that is a JSON string holding no '-'.
std::vector<std::string> collect_mohist_versions(std::span<const nlohmann::json> values);

// The "id" of each entry whose "type" is "release" and whose "id" is a JSON string.
std::vector<std::string> collect_release_version_ids(std::span<const nlohmann::json> entries);

// The command: the list for one core key.
std::expected<CoreVersionList, std::string> list_core_versions(const std::string& core);

}  // namespace core
