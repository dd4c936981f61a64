#pragma once

// The YAML settings files of a Paper-family server ("paper", "purpur", "folia"): where they are in
// each layout, reading and rewriting them without disturbing the rest of a document, the copies
// made before a change, and opening the settings file for the user.
//
// A file is replaced through ".{name}.quellorin.tmp", flushed, and renamed over it; the old file
// stays reachable as ".{name}.quellorin.previous" (a hard link) until the new one is in place, so
// the settings file is never missing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_handle.h"
#include "yaml/document.h"

namespace platform {
class Shell;
}

namespace files {

inline constexpr std::string_view kLayoutModern = "modern";
inline constexpr std::string_view kLayoutLegacy = "legacy";
inline constexpr std::string_view kLayoutUnsupported = "unsupported";

// The family of Paper, Purpur and Folia, keys compared exactly.
bool is_paper_family(std::string_view core);

// Modern when "config/paper-world-defaults.yml" stands in the held server folder; else legacy for
// versions 1.x below 1.19.
bool uses_legacy_paper_layout(std::string_view minecraft_version, const platform::FolderHandle& server);
bool major_version_at_least_26(std::string_view minecraft_version);
// Paper below 1.17 takes the anti-xray height as `max-chunk-section-index`, a section index.
bool uses_chunk_section_height(std::string_view minecraft_version);

// The settings file of a layout, relative to the server folder.
std::filesystem::path paper_settings_file(bool legacy);

// The `level-name` of "server.properties", "world" when there is none; one plain folder name.
std::expected<std::string, std::string> paper_level_name(const platform::FolderHandle& server);

// Each world's own settings file, relative to the server folder.
struct WorldConfigPaths {
  std::filesystem::path nether;
  std::filesystem::path end;
  std::filesystem::path overworld;  // the level's own file in the same scheme
};
WorldConfigPaths world_paper_config_paths(std::string_view minecraft_version, const platform::FolderHandle& server,
                                          std::string_view level_name);

// A Paper file of the held server folder (`path` relative to it), every step below the folder,
// with "config" followed where it is a link the user made, and no other link on the way. A
// missing or blank file is an empty mapping; the top value must be a mapping. The file is read
// through the managed read: a link, a FIFO, socket or device is refused naming it, and a file past
// the YAML budget is refused before a byte of it is read. A rewrite keeps the file's line ends
// (one whose first line ends in CR LF is written with CR LF throughout) and the comment lines that
// open it.
std::expected<yaml::Node, std::string> read_yaml_config(const platform::FolderHandle& server,
                                                        const std::filesystem::path& path);
std::expected<void, std::string> write_yaml_config(const platform::FolderHandle& server, const std::filesystem::path& path,
                                                   const yaml::Node& document);
// Something stands at the Paper file's name (a link counts as itself).
std::expected<bool, std::string> paper_file_stands(const platform::FolderHandle& server,
                                                   const std::filesystem::path& path);

const yaml::Node* find_yaml_mapping(const yaml::Node& document, std::span<const std::string> keys);
// The mapping at the end of the path, made where missing; a value on the way that is no mapping is
// refused, naming its key, and the document stays as it was.
std::expected<yaml::Node*, std::string> ensure_yaml_mapping_path(yaml::Node& document,
                                                                 std::span<const std::string> keys);

std::optional<bool> yaml_bool(const yaml::Node& mapping, std::string_view key);
std::optional<std::int64_t> yaml_integer(const yaml::Node& mapping, std::string_view key);
std::optional<std::vector<std::string>> yaml_text_list(const yaml::Node& mapping, std::string_view key);
void set_yaml_text_list(yaml::Node& mapping, std::string_view key, const std::vector<std::string>& texts);

// Copies the existing regular files of (label, path) (each a Paper file of the held server folder,
// relative to it) into a new "backups/config/anti-xray-{stamp}" folder as "{label}-{file name}"; none when no file
// existed.
std::expected<std::optional<std::filesystem::path>, std::string> backup_anti_xray_files(
    const platform::FolderHandle& server, std::span<const std::pair<std::string, std::filesystem::path>> files);

// Opens the settings file, or, while it does not exist, its folder (made first).
std::expected<void, std::string> open_anti_xray_config(platform::Shell& shell, std::string_view server_id);

}  // namespace files
