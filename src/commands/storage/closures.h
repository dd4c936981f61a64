#pragma once

// Small steps with rules of their own that command bodies apply in passing: error texts of a
// missing download field, the earliest next run among candidate times, the match of a content
// loader, the recommended-mod work items and the safe form of a cache file name.
// Moved to the ground floor:
//   lock_error_text, error_text: common/error_text.h

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"

namespace storage {

// True when the text holds "server-port=" anywhere (case-sensitive), comment or not.
bool has_server_port_line(std::string_view text);

std::expected<std::string, std::string> require_download_file_name(std::optional<std::string> value);
std::expected<std::string, std::string> require_download_url(std::optional<std::string> value);

// The earliest candidate strictly later than `reference`, if earlier than `best`; else `best`.
// Candidates are compared as the UTC instants they stand for; on equal instants the best stays.
common::clock::time_point earliest_run_after(std::vector<common::clock::time_point> candidates,
                                             common::clock::time_point reference, common::clock::time_point best);

// The first loader that equals an accepted name with ASCII case ignored, as the loader list writes it.
std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted);

// One work item of the recommended-mods installer.
struct ModInstallTask {
  std::string name;
  std::optional<std::string> project;
  std::optional<std::string> version;
  bool required = false;
  friend bool operator==(const ModInstallTask&, const ModInstallTask&) = default;
};

// Appends a task per (name, project) pair: no version, not required.
void clone_mod_pairs(std::span<const std::pair<std::string, std::string>> pairs, std::vector<ModInstallTask>& tasks);

// The first 80 characters of the text, each that is not an ASCII letter, digit or '-' written as '_'.
std::string sanitize_cache_name(std::string_view text);

}  // namespace storage
