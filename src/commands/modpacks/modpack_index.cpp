/*
 * Turns a downloaded pack archive into checked values that an installer can act on.
 * read_modpack_index opens the file through open_modpack_archive, loads the index into memory and
 * parses it. The parsed index feeds the other two steps: its dependencies go to
 * resolve_modpack_loader, its file list to collect_mrpack_env_sides. No state is kept between
 * calls, and a refusal comes back as text for the user.
 */
#include "commands/modpacks/modpack_index.h"

#include <fmt/format.h>

#include "common/text.h"
#include "common/try.h"
#include "json/record.h"

namespace modpacks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexName = "modrinth.index.json";

}  // namespace

std::string modpack_entry_limit_text() {
  return fmt::format("모드팩 압축 항목이 안전 한도({}개)를 초과합니다.", kModpackEntryLimit);
}

// Both texts are format strings used at run time: each needs one "{}" for the reader's text and no
// further placeholder, since fmt throws on one without an argument.
std::expected<storage::ZipArchive, std::string> open_modpack_archive(const fs::path& path, std::string_view open_text,
                                                                     std::string_view format_text) {
  // A count that can't be read is no refusal yet; open_path decides on such a file. The count is
  // also only the archive's claim, so the loaded entries are counted against the limit again.
  if (auto declared = storage::ZipArchive::declared_entry_count_at(path); declared && *declared > kModpackEntryLimit) {
    return std::unexpected(modpack_entry_limit_text());
  }
  auto archive = storage::ZipArchive::open_path(path);
  if (!archive) {
    const bool file = archive.error().kind == storage::ZipOpenError::Kind::File;
    return std::unexpected(fmt::format(fmt::runtime(file ? open_text : format_text), archive.error().text));
  }
  if (archive->entry_count() > kModpackEntryLimit) return std::unexpected(modpack_entry_limit_text());
  return std::move(*archive);
}

std::expected<MrpackIndex, std::string> read_modpack_index(const fs::path& path) {
  storage::ZipArchive archive =
      TRY(open_modpack_archive(path, ".mrpack 파일을 열지 못했습니다: {}", ".mrpack 압축 형식이 올바르지 않습니다: {}"));

  // A zip can hold the same name twice, so the exact root name must occur once before find is
  // asked for it. A "sub/modrinth.index.json" does not count.
  std::size_t named = 0;
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
    auto entry = archive.entry(i);
    if (entry && entry->name == kIndexName) ++named;
  }
  if (named != 1) return std::unexpected("모드팩 루트에 modrinth.index.json이 정확히 하나 있어야 합니다.");

  constexpr std::string_view kNotFound = "모드팩의 modrinth.index.json을 찾지 못했습니다.";
  auto index = archive.find(kIndexName);
  if (!index) return std::unexpected(std::string(kNotFound));
  auto entry = archive.entry(*index);
  if (!entry) return std::unexpected(std::string(kNotFound));
  auto reader = archive.open_entry(*index);
  if (!reader) return std::unexpected(std::string(kNotFound));
  // Tested before the reserve below, so an entry that states 1 GiB is refused instead of
  // allocated; exactly 16 MiB still passes.
  if (entry->size > kModpackIndexLimit) return std::unexpected("모드팩 인덱스가 안전 크기(16MB)를 초과합니다.");

  std::string text;
  text.reserve(static_cast<std::size_t>(entry->size));
  auto read = reader->read_all([&text](std::string_view piece) -> std::expected<void, std::string> {
    text.append(piece);
    return {};
  });
  if (!read) return std::unexpected(fmt::format("모드팩 인덱스를 읽지 못했습니다: {}", read.error()));

  auto parsed = json::from_text<MrpackIndex>(text);
  if (!parsed) return std::unexpected(fmt::format("모드팩 인덱스 형식이 올바르지 않습니다: {}", parsed.error()));
  if (parsed->formatVersion != 1 || parsed->game != "minecraft") {
    return std::unexpected("Quellorin이 지원하는 Modrinth 모드팩 형식(formatVersion 1, minecraft)이 아닙니다.");
  }
  if (common::is_blank(parsed->name) || common::is_blank(parsed->versionId)) {
    return std::unexpected("모드팩 이름 또는 버전 정보가 비어 있습니다.");
  }
  return std::move(*parsed);
}

// {"minecraft": "1.20.1", "fabric-loader": "0.15.0"} gives {"fabric", "0.15.0"}. No loader key, or
// two such as "forge" and "quilt-loader", is refused; keys outside the table are ignored.
std::expected<ModpackLoader, std::string> resolve_modpack_loader(const std::map<std::string, std::string>& dependencies) {
  static constexpr std::pair<std::string_view, std::string_view> kCandidates[] = {
      {"fabric-loader", "fabric"}, {"forge", "forge"}, {"neoforge", "neoforge"}, {"quilt-loader", "quilt"}};
  std::vector<ModpackLoader> found;
  for (const auto& [key, loader] : kCandidates) {
    if (auto it = dependencies.find(std::string(key)); it != dependencies.end()) {
      found.push_back({std::string(loader), it->second});
    }
  }
  if (found.size() != 1) return std::unexpected("모드팩에서 사용할 로더를 하나로 확정할 수 없습니다.");
  const std::string& version = found.front().version;
  if (common::is_blank(version) || version.size() > kLoaderVersionLimit) {
    return std::unexpected("모드팩 로더 버전 정보가 올바르지 않습니다.");
  }
  return std::move(found.front());
}

// Keeps the order of `files`, so sides[i] belongs to files[i]. A missing server value counts as
// required and " Optional " as optional; one unknown value fails the whole list, as guessing could
// install or drop the wrong file.
std::expected<std::vector<ModpackFileSide>, std::string> collect_mrpack_env_sides(std::span<const MrpackFile> files) {
  std::vector<ModpackFileSide> sides;
  sides.reserve(files.size());
  for (const MrpackFile& file : files) {
    std::string side = "required";
    if (file.env && file.env->server) side = common::ascii_lower(common::trim(*file.env->server));
    if (side == "required") {
      sides.push_back(ModpackFileSide::required);
    } else if (side == "optional") {
      sides.push_back(ModpackFileSide::optional);
    } else if (side == "unsupported") {
      sides.push_back(ModpackFileSide::unsupported);
    } else {
      return std::unexpected(
          fmt::format("{} 파일의 서버 환경 값({})을 이해할 수 없어 설치를 중단했습니다.", file.path, side));
    }
  }
  return sides;
}

}  // namespace modpacks
