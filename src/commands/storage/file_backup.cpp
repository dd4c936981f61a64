#include "commands/storage/file_backup.h"

#include <fmt/format.h>

#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/timestamps.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

// The first of the candidate names that `taken` passes over.
template <class Taken>
std::expected<std::string, std::string> first_free_name(Taken taken, std::string_view stamp, std::string_view file_name) {
  std::string name = fmt::format("{}-{}", stamp, file_name);
  for (unsigned n = 1; taken(name); ++n) {
    if (n > kMaxBackupNumber) return std::unexpected(fmt::format("백업 파일 이름을 만들지 못했습니다: {}", file_name));
    name = fmt::format("{}({})-{}", stamp, n, file_name);
  }
  return name;
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> backup_existing_file(const platform::FolderHandle& server,
                                                                       std::string_view file_name,
                                                                       std::string_view kind) {
  const platform::ItemInfo source = TRY(item_info(server, file_name));
  if (source.type == platform::ItemType::none) return std::nullopt;
  const fs::path holder_name = fs::path("backups") / kind;
  const platform::FolderHandle holder = TRY(make_folder(server, holder_name));
  auto taken = [&](const std::string& name) {
    auto info = holder.info(name);
    return !info || info->type != platform::ItemType::none;
  };
  const std::string copy = TRY(first_free_name(taken, timestamp_text(), file_name));
  // The file as it stands: a link is kept as the link, never read through.
  if (auto copied = copy_item(server, file_name, holder, copy); !copied) {
    // A half-written copy would later pass for a whole backup.
    (void)holder.remove(copy);
    return std::unexpected(copied.error());
  }
  return holder.path_of(copy);
}

}  // namespace storage
