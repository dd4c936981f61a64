#include "commands/storage/jar_inspection.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "commands/storage/zip_reader.h"
#include "common/text.h"
#include "common/utf8.h"
#include "common/winpath.h"

namespace storage {
namespace {

constexpr std::string_view kMarkerNames[] = {
    "plugin.yml", "paper-plugin.yml", "fabric.mod.json", "velocity-plugin.json", "meta-inf/manifest.mf",
};

using common::winpath::ComponentKind;

// A name holding a NUL, beginning with a prefix (drive, UNC, device) or a separator, or whose ".."
// would climb above the archive's top; "." and repeated separators do not count.
bool is_unsafe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  std::size_t depth = 0;
  for (const auto& part : common::winpath::components(name)) {
    switch (part.kind) {
      case ComponentKind::Prefix:
      case ComponentKind::RootDir:
        return true;
      case ComponentKind::ParentDir:
        if (depth == 0) return true;
        --depth;
        break;
      case ComponentKind::Normal:
        ++depth;
        break;
      case ComponentKind::CurDir:
        break;
    }
  }
  return false;
}

bool is_marker_entry(std::string_view name) {
  std::string path = common::ascii_lower(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.ends_with(".class")) return true;
  for (std::string_view marker : kMarkerNames) {
    if (path == marker) return true;
  }
  return false;
}

bool is_file_entry(std::string_view name) { return name.empty() || !common::winpath::is_separator(name.back()); }

// --- archive checks ------------------------------------------------------------------------------

std::string structure_error(std::string_view reason) {
  return fmt::format("JAR ZIP 구조를 읽지 못했습니다: {}", reason);
}

std::string entry_open_error(std::uint64_t index, std::string_view reason) {
  return fmt::format("JAR 항목 #{}을 읽지 못했습니다: {}", index, reason);
}

std::string entry_data_error(std::string_view reason) {
  return fmt::format("JAR 항목 데이터 검증에 실패했습니다: {}", reason);
}

std::expected<void, std::string> check_archive(std::expected<ZipArchive, ZipOpenError> opened) {
  if (!opened) return std::unexpected(structure_error(opened.error().text));
  const ZipArchive& archive = *opened;
  const std::uint64_t count = archive.entry_count();
  if (count == 0) return std::unexpected("JAR 압축 파일에 항목이 없습니다.");
  if (count > kJarEntryLimit) return std::unexpected("JAR 압축 파일의 항목 수가 안전 한도를 초과합니다.");

  bool seen_marker = false;
  bool seen_file = false;
  std::uint64_t total_size = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto info = archive.entry(i);
    if (!info) return std::unexpected(entry_open_error(i, info.error()));
    auto reader = archive.open_entry(i);
    if (!reader) return std::unexpected(entry_open_error(i, reader.error()));

    const std::string_view name = info->name;
    if (is_unsafe_entry_path(name)) return std::unexpected("JAR 안에 안전하지 않은 경로가 포함되어 있습니다.");
    seen_marker = seen_marker || is_marker_entry(name);
    seen_file = seen_file || is_file_entry(name);

    const std::uint64_t size = info->size;
    if (size > std::numeric_limits<std::uint64_t>::max() - total_size) {
      return std::unexpected(jar_size_limit_error());
    }
    total_size += size;
    if (total_size > kJarSizeLimit) return std::unexpected("JAR 압축 해제 크기가 안전 한도(2GB)를 초과합니다.");

    // Unpacked to its end and thrown away: libzip checks the CRC-32 at the end.
    auto discard = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    if (auto read = reader->read_all(discard); !read) return std::unexpected(entry_data_error(read.error()));
  }

  if (!seen_marker || !seen_file) {
    return std::unexpected("ZIP 파일은 열리지만 Java JAR 구성 요소를 찾지 못했습니다.");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> inspect_jar_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected("선택한 JAR 파일을 찾을 수 없습니다.");
  auto opened = ZipArchive::open_file(path);
  if (!opened && opened.error().kind == ZipOpenError::Kind::File) {
    return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  }
  return check_archive(std::move(opened));
}

std::expected<void, std::string> inspect_jar_bytes(std::span<const std::uint8_t> bytes) {
  return check_archive(ZipArchive::open_bytes(bytes));
}

std::expected<void, std::string> inspect_jar_bytes(std::string_view bytes) {
  return inspect_jar_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, std::string> plain_file_name(std::string_view name, std::string_view label) {
  // A NUL would cut the name short when the file is opened on this system.
  if (!common::winpath::is_single_normal_component(name) || name.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("{} 이름이 안전하지 않습니다.", label));
  }
  const std::string_view component = common::winpath::components(name).front().text;
  if (component.empty() || !utf8::valid(component)) {
    return std::unexpected(fmt::format("{} 이름을 읽지 못했습니다.", label));
  }
  return std::string(component);
}

std::expected<std::string, std::string> require_jar_file_name(std::string_view name) {
  auto plain = plain_file_name(name, "JAR 파일");
  if (!plain) return plain;
  if (plain->size() > 3 && common::ascii_lower(*plain).ends_with(".jar")) return plain;
  return std::unexpected("JAR 파일만 사용할 수 있습니다.");
}

std::string jar_size_limit_error() { return "JAR 압축 해제 크기가 안전 한도를 초과합니다."; }

}  // namespace storage
