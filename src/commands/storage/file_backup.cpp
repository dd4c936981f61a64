#include "commands/storage/file_backup.h"

#include <fmt/format.h>

#include "commands/storage/file_tree.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

// Anything at the name takes it, a dangling link too; a name whose state cannot be read is passed
// over as well.
bool name_taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::expected<fs::path, std::string> free_backup_name(const fs::path& backup_folder, std::string_view stamp,
                                                      std::string_view file_name) {
  fs::path copy = backup_folder / fmt::format("{}-{}", stamp, file_name);
  for (unsigned n = 1; name_taken(copy); ++n) {
    if (n > kMaxBackupNumber) return std::unexpected(fmt::format("백업 파일 이름을 만들지 못했습니다: {}", file_name));
    copy = backup_folder / fmt::format("{}({})-{}", stamp, n, file_name);
  }
  return copy;
}

std::expected<std::optional<fs::path>, std::string> backup_existing_file(const fs::path& folder,
                                                                       std::string_view file_name,
                                                                       std::string_view kind) {
  const fs::path source = folder / file_name;
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return std::nullopt;

  const fs::path backup_folder = folder / "backups" / kind;
  fs::create_directories(backup_folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  const fs::path copy = TRY(free_backup_name(backup_folder, timestamp_text(), file_name));
  if (auto copied = copy_file_replacing(source, copy); !copied) {
    // A half-written copy would later pass for a whole backup.
    fs::remove(copy, ec);
    return std::unexpected(copied.error());
  }
  return copy;
}

}  // namespace storage
