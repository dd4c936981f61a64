#pragma once

// A Modrinth modpack's archive (".mrpack") and its index "modrinth.index.json": the index read and
// checked, the one mod loader it needs, and each listed file's server-side requirement. An archive
// is held to 10000 entries before anything else of it is read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "commands/models/modpack_records.h"
#include "commands/storage/zip_reader.h"

namespace modpacks {

inline constexpr std::uint64_t kModpackEntryLimit = 10'000;
inline constexpr std::uint64_t kModpackIndexLimit = 16'777'216;  // 16 MiB
inline constexpr std::size_t kLoaderVersionLimit = 64;

struct ModpackLoader {
  std::string name;     // "fabric", "forge", "neoforge" or "quilt"
  std::string version;  // as the index gives it
};

enum class ModpackFileSide { required, optional, unsupported };

// "모드팩 압축 항목이 안전 한도(10000개)를 초과합니다."
std::string modpack_entry_limit_text();

// The archive opened and held to the entry limit (from the end record first, so a huge central
// directory is refused before it is loaded). `open_text` and `format_text` take the reader's text.
std::expected<storage::ZipArchive, std::string> open_modpack_archive(const std::filesystem::path& path,
                                                                     std::string_view open_text,
                                                                     std::string_view format_text);

std::expected<MrpackIndex, std::string> read_modpack_index(const std::filesystem::path& path);

std::expected<ModpackLoader, std::string> resolve_modpack_loader(const std::map<std::string, std::string>& dependencies);

std::expected<std::vector<ModpackFileSide>, std::string> collect_mrpack_env_sides(std::span<const MrpackFile> files);

}  // namespace modpacks
