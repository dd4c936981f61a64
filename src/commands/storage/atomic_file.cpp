#include "commands/storage/atomic_file.h"

#include <string>
#include <system_error>

#include "commands/storage/beneath.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
using platform::ItemType;
namespace {

std::unexpected<ReplaceFailure> failed(ReplaceStep step, std::error_code ec) {
  return std::unexpected(ReplaceFailure{step, ec});
}

fs::path with_extension(const fs::path& target, const char* extension) {
  fs::path out = target;
  out.replace_extension(extension);
  return out;
}

ItemType type_at(const platform::FolderHandle& folder, const fs::path& item, std::error_code& ec) {
  auto info = folder.info(item);
  if (!info) {
    ec = info.error();
    return ItemType::none;
  }
  return info->type;
}

// A copy of the current file beside it, where no second name can be made: a link as the link.
std::error_code copy_beside(const platform::FolderHandle& folder, const fs::path& target, const fs::path& copy,
                            ItemType type) {
  if (type != ItemType::link) return folder.copy_file(target, folder, copy);
  auto points_to = folder.read_link(target);
  if (!points_to) return points_to.error();
  return folder.make_link(copy, *points_to);
}

}  // namespace

fs::path temporary_copy_path(const fs::path& target) { return with_extension(target, "json.tmp"); }

fs::path previous_copy_path(const fs::path& target) { return with_extension(target, "json.previous"); }

ReplaceSiblings json_store_siblings(const fs::path& target) {
  return {temporary_copy_path(target), previous_copy_path(target)};
}

ReplaceSiblings named_siblings(const fs::path& target, std::string_view prefix, std::string_view temporary_suffix,
                               std::string_view previous_suffix) {
  const std::string name = target.filename().string();
  auto sibling = [&](std::string_view suffix) {
    return target.parent_path() / (std::string(prefix) + name + std::string(suffix));
  };
  return {sibling(temporary_suffix), sibling(previous_suffix)};
}

std::expected<void, ReplaceFailure> replace_file_atomically(const platform::FolderHandle& folder, const fs::path& target,
                                                            std::string_view bytes, const ReplaceSiblings& siblings,
                                                            const ReplaceOptions& options) {
  const fs::path& temporary = siblings.temporary;
  const fs::path& previous = siblings.previous;
  std::error_code ec;
  // A leftover at the temporary name goes first, and the copy is made afresh: a link standing
  // there (an adopted folder may hold one) would otherwise have the bytes written to its target.
  // A folder there is no leftover of ours: it stays, and the write fails.
  const ItemType leftover = type_at(folder, temporary, ec);
  if (ec) return failed(ReplaceStep::CreateTemporary, ec);
  if (leftover == ItemType::folder) return failed(ReplaceStep::CreateTemporary, std::make_error_code(std::errc::is_a_directory));
  if (leftover != ItemType::none) {
    if ((ec = folder.remove(temporary))) return failed(ReplaceStep::CreateTemporary, ec);
  }
  bool created = false;
  if ((ec = folder.create(temporary, bytes, created))) {
    return failed(created ? ReplaceStep::WriteTemporary : ReplaceStep::CreateTemporary, ec);
  }
  if (options.permissions) {
    if ((ec = folder.set_mode(temporary, static_cast<unsigned>(*options.permissions)))) {
      return failed(ReplaceStep::WriteTemporary, ec);
    }
  }

  // A link at the target counts as the current file: the rename replaces the link itself, and its
  // previous copy is the link, never what it points to.
  const ItemType current = type_at(folder, target, ec);
  if (ec) return failed(ReplaceStep::KeepPrevious, ec);
  const bool had_target = current != ItemType::none;
  if (had_target) {
    if (type_at(folder, previous, ec) != ItemType::none) {
      if ((ec = folder.remove(previous))) return failed(ReplaceStep::RemoveOldPrevious, ec);
    }
    // The previous copy is made beside the current file, never by moving it away, so the target
    // name always holds a complete file.
    if (folder.hard_link(target, folder, previous)) {
      if ((ec = copy_beside(folder, target, previous, current))) {
        (void)folder.remove(previous);
        return failed(ReplaceStep::KeepPrevious, ec);
      }
    }
  }

  if ((ec = folder.rename(temporary, folder, target, platform::RenameMode::replace))) {
    if (had_target) (void)folder.remove(previous);  // the target still holds the old contents
    return failed(ReplaceStep::MoveIntoPlace, ec);
  }
  // Best effort: some file systems cannot flush a folder; the rename itself has happened.
  if (auto parent = folder.folder(target.parent_path())) (void)parent->sync();

  ec.clear();
  if (had_target || (options.remove_previous_without_target && type_at(folder, previous, ec) != ItemType::none)) {
    if ((ec = folder.remove(previous))) return failed(ReplaceStep::RemovePrevious, ec);
  }
  return {};
}

std::expected<void, ReplaceFailure> replace_store_atomically(const fs::path& target, std::string_view bytes,
                                                            const ReplaceSiblings& siblings,
                                                            const ReplaceOptions& options) {
  // The path's folders are the caller's own; the steps take place in the folder that holds it.
  auto folder = platform::FolderHandle::open_holding(target);
  if (!folder) return failed(ReplaceStep::CreateTemporary, folder.error());
  return replace_file_atomically(*folder, target.filename(), bytes,
                                 {siblings.temporary.filename(), siblings.previous.filename()}, options);
}

std::expected<void, std::string> replace_server_file(const platform::FolderHandle& folder, const fs::path& target,
                                                     std::string_view bytes, const ReplaceOptions& options) {
  // A folder standing at the name is never replaced; it is answered as writing into it would be.
  const platform::ItemInfo current = TRY(item_info(folder, target));
  if (current.type == ItemType::folder) {
    return std::unexpected(common::error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  auto replaced = replace_file_atomically(folder, target, bytes, server_file_siblings(target), options);
  if (!replaced) return std::unexpected(step_error_text(replaced.error().error, folder.path_of(target)));
  return {};
}

std::expected<void, ReplaceFailure> replace_store_atomically(const fs::path& target, std::string_view bytes) {
  return replace_store_atomically(target, bytes, json_store_siblings(target));
}

ReplaceSiblings server_file_siblings(const fs::path& target) {
  return named_siblings(target, ".", ".quellorin.tmp", ".quellorin.previous");
}

}  // namespace storage
