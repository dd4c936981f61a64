/*
 * Turns raw listings into plain lists for the storage commands: folder entries, candidate paths,
 * text lines, regex matches and version JSON from server projects. The collect functions take a
 * whole span and return the matches in input order, while the two next functions give one version
 * per call and keep their position in the caller's steps object. JSON entries of an unexpected
 * shape are skipped rather than reported, so an empty result can also mean that the data had
 * another layout.
 */
#include "commands/storage/lists.h"

#include <nlohmann/json.hpp>

#include "common/regex.h"
#include "common/text.h"
#include "json/members.h"

namespace storage {

namespace {

using json::member_or_null;

}  // namespace

std::vector<std::filesystem::path> list_subfolders(std::filesystem::directory_iterator listing) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // A failed increment makes the iterator equal to end, so a read error ends the loop and the
  // folders found so far are returned.
  for (auto it = std::move(listing); it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder is listed too; an entry whose type can't
    // be read is left out.
    if (it->is_directory(type_ec) && !type_ec) out.push_back(it->path());
  }
  return out;
}

std::vector<std::filesystem::path> existing_world_folders(std::span<const std::filesystem::path> paths) {
  std::vector<std::filesystem::path> out;
  for (const auto& p : paths) {
    std::error_code ec;
    // status follows links, so a link whose target is gone is dropped.
    auto st = std::filesystem::status(p, ec);
    if (!ec && std::filesystem::exists(st)) out.push_back(p);
  }
  return out;
}

void append_nonempty_lines(std::vector<std::string>& list, std::string_view text) {
  for (std::string_view line : common::split_lines(text)) {
    std::string_view trimmed = common::trim(line);
    if (!trimmed.empty()) list.emplace_back(trimmed);
  }
}

std::string backslashes_to_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::optional<std::string> next_forge_version(common::MatchSteps& matches) {
  while (auto m = matches.next()) {
    // A match in which group 1 took no part is passed over, and the search goes on to the next
    // one.
    if (m->groups.size() > 1 && m->groups[1]) return std::string(*m->groups[1]);
  }
  return std::nullopt;
}

bool is_stable_paper_channel(const nlohmann::json& channel) {
  return json::is_string_equal(channel, "STABLE") || json::is_string_equal(channel, "RECOMMENDED");
}

std::optional<std::string> next_paper_version_with_stable_build(PaperVersionSteps& steps) {
  while (steps.next < steps.edges.size()) {
    // The position moves on before any check, so skipped and returned edges are not visited again.
    // If edge 0 has no stable build and edge 1 has one, the call returns edge 1's key and leaves
    // next at 2.
    const nlohmann::json& node = member_or_null(steps.edges[steps.next++], "node");
    const nlohmann::json& builds = member_or_null(member_or_null(node, "builds"), "edges");
    if (!builds.is_array()) continue;
    bool stable = false;
    for (const auto& build : builds) {
      if (is_stable_paper_channel(member_or_null(member_or_null(build, "node"), "channel"))) {
        stable = true;
        break;
      }
    }
    const nlohmann::json& key = member_or_null(node, "key");
    if (stable && key.is_string()) return key.get<std::string>();
  }
  return std::nullopt;
}

std::vector<std::string> collect_fabric_game_versions(std::span<const nlohmann::json> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    const nlohmann::json& stable = member_or_null(entry, "stable");
    const nlohmann::json& version = member_or_null(entry, "version");
    // The type tests must come first, because get and get_ref throw on a value of another type.
    // The hyphen test drops "1.21-rc1" even when it is flagged stable.
    if (stable.is_boolean() && stable.get<bool>() && version.is_string() &&
        version.get_ref<const std::string&>().find('-') == std::string::npos) {
      out.push_back(version.get<std::string>());
    }
  }
  return out;
}

std::vector<std::string> collect_mohist_versions(std::span<const nlohmann::json> values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (v.is_string() && v.get_ref<const std::string&>().find('-') == std::string::npos) {
      out.push_back(v.get<std::string>());
    }
  }
  return out;
}

std::vector<std::string> collect_release_version_ids(std::span<const nlohmann::json> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    const nlohmann::json& id = member_or_null(entry, "id");
    // Here the type field alone decides, so an id with a hyphen is kept.
    if (json::is_string_equal(member_or_null(entry, "type"), "release") && id.is_string()) {
      out.push_back(id.get<std::string>());
    }
  }
  return out;
}

}  // namespace storage
