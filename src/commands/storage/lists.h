#pragma once

// Small text and list operations that the server-file, core and content code apply in passing:
// folder listings, lines of a program's output, separators, and
// version lists out of the core services' replies. Each keeps the order of its
// input; none sorts or removes duplicates. Texts compare byte for byte.
// Moved to the JSON layer:
//   member_or_null, array_elements, is_string_equal: json/members.h

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class Regex;
class MatchSteps;
}  // namespace common

namespace storage {

// Server files and console.

// The entries of the listing that are folders (a link to a folder counts), in listing order;
// entries that cannot be read are skipped. The caller opens the listing.
std::vector<std::filesystem::path> list_subfolders(std::filesystem::directory_iterator listing);

// Copies of the paths whose metadata can be read (links followed); the others count as missing.
std::vector<std::filesystem::path> existing_world_folders(std::span<const std::filesystem::path> paths);

// Appends each line of the text, trimmed, skipping lines that are blank.
void append_nonempty_lines(std::vector<std::string>& list, std::string_view text);

std::string backslashes_to_slashes(std::string_view text);

// Versions and cores.

// The text of the first capture group in the next match of the pattern (matches in which the group
// took no part are passed over); nothing once the matches are used up.
std::optional<std::string> next_forge_version(common::MatchSteps& matches);

// The step of `next_paper_version_with_stable_build` over the "edges" of PaperMC's version query.
struct PaperVersionSteps {
  explicit PaperVersionSteps(std::span<const nlohmann::json> edges) : edges(edges) {}
  std::span<const nlohmann::json> edges;
  std::size_t next = 0;
};

// A PaperMC build channel that counts as stable: "STABLE", or "RECOMMENDED", which a STABLE build
// becomes when it is promoted (exactly, case-sensitive).
bool is_stable_paper_channel(const nlohmann::json& channel);

// The "key" of the next version that has a build in a stable channel.
std::optional<std::string> next_paper_version_with_stable_build(PaperVersionSteps& steps);

// The "version" of each entry whose "stable" is JSON true and whose version holds no '-'.
std::vector<std::string> collect_fabric_game_versions(std::span<const nlohmann::json> entries);

// Each value that is a JSON string holding no '-'.
std::vector<std::string> collect_mohist_versions(std::span<const nlohmann::json> values);

// The "id" of each entry whose "type" is "release" and whose "id" is a JSON string.
std::vector<std::string> collect_release_version_ids(std::span<const nlohmann::json> entries);

}  // namespace storage
