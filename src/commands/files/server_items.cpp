/*
 * Reaches items below a held server folder by walking from handle to handle instead of opening a
 * joined path. server_item_folder picks the base handle and opens or makes the rest below it;
 * server_item_info uses it to find an item's parent. read_server_item works on a folder the caller
 * already holds.
 */
#include "commands/files/server_items.h"

#include "commands/models/stored_file.h"
#include "commands/storage/beneath.h"
#include "common/try.h"

namespace files {
namespace fs = std::filesystem;
using platform::FolderHandle;

std::expected<std::optional<FolderHandle>, std::string> server_item_folder(const FolderHandle& server,
                                                                           const fs::path& relative_folder, bool make) {
  fs::path rest;
  std::optional<FolderHandle> base;
  auto part = relative_folder.begin();
  // "config/a/b" takes "config" as the base and leaves "a/b"; "world/data" keeps the server folder
  // as the base and the whole path as the rest. For "plugins" alone the rest stays empty.
  if (part != relative_folder.end() && storage::is_linkable_folder(part->native())) {
    if (make) {
      base = TRY(storage::make_linkable_folder(server, part->native()));
    } else {
      base = TRY(storage::open_linkable_folder(server, part->native()));
      if (!base) return std::nullopt;
    }
    for (++part; part != relative_folder.end(); ++part) rest /= *part;
  } else {
    base = TRY(storage::open_folder(server, {}));
    rest = relative_folder;
  }
  if (make) return std::optional<FolderHandle>(TRY(storage::make_folder(*base, rest)));
  const platform::ItemInfo info = TRY(storage::item_info(*base, rest));
  // Only an absent item counts as nothing; whatever else stands there goes to open_folder, whose
  // failure is returned as an error.
  if (info.type == platform::ItemType::none) return std::nullopt;
  return std::optional<FolderHandle>(TRY(storage::open_folder(*base, rest)));
}

std::expected<std::optional<std::string>, std::string> read_server_item(const FolderHandle& folder, const fs::path& name,
                                                                       const fs::path& shown, std::uint64_t limit) {
  auto bytes = folder.read(name, limit);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // These three refusals are reported to the user; any other read failure falls through to the
  // empty result.
  for (auto refusal : {platform::Refusal::link, platform::Refusal::special, platform::Refusal::too_large}) {
    if (platform::is_refusal(bytes.error(), refusal)) {
      return std::unexpected(stored_file::read_error_text(bytes.error(), shown, limit));
    }
  }
  return std::nullopt;
}

std::expected<platform::ItemInfo, std::string> server_item_info(const FolderHandle& server, const fs::path& relative) {
  // Only the parent is opened and the last component is looked up by name, so a link there is
  // reported rather than followed.
  const auto folder = TRY(server_item_folder(server, relative.parent_path(), false));
  if (!folder) return platform::ItemInfo{};
  return storage::item_info(*folder, relative.filename());
}

}  // namespace files
