#include "commands/storage/file_backup.h"

#include <fmt/format.h>

#include "commands/storage/file_tree.h"
#include "commands/storage/timestamps.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, std::string> backup_existing_file(const fs::path& folder,
                                                                       std::string_view file_name,
                                                                       std::string_view kind) {
  const fs::path source = folder / file_name;
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return std::nullopt;

  const fs::path backup_folder = folder / "backups" / kind;
  fs::create_directories(backup_folder, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path copy = backup_folder / fmt::format("{}-{}", timestamp_text(), file_name);
  TRY(copy_file_replacing(source, copy));
  return copy;
}

}  // namespace storage
